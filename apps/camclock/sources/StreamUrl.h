#pragma once

#include <optional>
#include <string>

namespace camclock::app {

/// A stream's URL, taken apart (RFC 3986, 3), its credentials apart from the rest.
struct StreamUrl {
    std::string scheme;    ///< "rtsp" or "rtsps"
    std::string host;      ///< a name or an address, without the brackets of IPv6
    bool ipv6 = false;     ///< the host is an IPv6 address
    int port = 0;          ///< 0: the scheme's own
    std::string location;  ///< the URL without user information; may hold secrets in its query
    std::string user;
    std::string password;
    std::string label;  ///< to be printed: neither user information nor query nor a password in the path

    /// Reads "rtsp://user:password@host:port/path?query" (also rtsps). An at sign in the password needs no
    /// escape, a slash does; escapes ("%2F") in user and password are resolved. A fragment is left out. Empty
    /// for anything else.
    static std::optional<StreamUrl> Parse(const std::string& text);

    /// The port to connect to: 554 or 322 (RFC 7826, 4.2) where the URL names none.
    int PortOrDefault() const;

    /// Scheme and host stay; what else may tell a secret goes. For a text that is no URL.
    static std::string WithoutSecrets(const std::string& text);
};

}  // namespace camclock::app
