#pragma once

#include <optional>
#include <string>

namespace camclock::app {

/// A stream's URL, its credentials apart from the rest.
struct StreamUrl {
    std::string location;  ///< the URL without user information; may hold secrets in its query
    std::string user;
    std::string password;
    std::string label;  ///< to be printed: neither user information nor query

    /// Reads "rtsp://user:password@host:port/path?query" (also rtsps). An at sign in the password needs no
    /// escape, a slash does; escapes ("%2F") in user and password are resolved. Empty for anything else.
    static std::optional<StreamUrl> Parse(const std::string& text);
};

/// `text` without what may be a secret: all between "://" and the last at sign, and the query.
std::string WithoutSecrets(const std::string& text);

}  // namespace camclock::app
