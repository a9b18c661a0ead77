#pragma once

#include <camclock/Export.h>
#include <camclock/TimePoint.h>

#include <cstdint>
#include <string>

namespace camclock {

/// What time is it on the host? The one clock of the process that every part of the library reads; beside it,
/// two helpers that take a stream's URL apart.
///
/// The clock advances with the system's high-resolution counter, so a step of the system clock
/// does not move it. Until the application anchors it, it counts from a base that means nothing:
/// call `AnchorToSystemClock` first.
///
/// Owned by the library, one for the process. Every operation may be called from any thread, until the
/// process ends: the destructors of static objects may read it too.
///
///     auto& clock = camclock::Utilities::getInstance();
///     clock.AnchorToSystemClock();
///     const camclock::TimePoint now = clock.GetTime();
class CAMCLOCK_API Utilities {
public:
    /// The single instance, made on first use.
    static Utilities& getInstance();

    Utilities(const Utilities&) = delete;
    Utilities& operator=(const Utilities&) = delete;

    /// The host's time now, in whole milliseconds after the anchor (rounded to the nearest, halves up).
    TimePoint GetTime();

    /// Anchors the clock: at the instant when `GetCounter()` read `reference`, the time was `base`.
    void ResetTime(TimePoint base, std::int64_t reference);

    /// Anchors the clock to the system clock's present time.
    void AnchorToSystemClock();

    /// The high-resolution counter that `GetTime` reads: monotonic, in counts
    /// of 1 / `GetCounterFrequency()` s.
    static std::int64_t GetCounter();

    /// Counts per second of `GetCounter`; constant while the process runs.
    static std::int64_t GetCounterFrequency();

    /// Takes `scheme://user:password@host:port/path?query` apart. Scheme and host come in lower case and are
    /// APPENDED to `protocol` and `host` (pass empty texts); `path` (with its slash) and `query` are
    /// replaced. User information and port are dropped. Without "://" the whole text goes to `protocol`, the
    /// others stay untouched.
    ///
    /// Deliberate: the at sign and the colon are looked for in the whole rest of the URL, so one that stands
    /// in the path is taken for the end of the user information or of the host.
    static void SplitURL(std::string url, std::string& protocol, std::string& host, std::string& path,
                         std::string& query);

    /// The host of a URL, in lower case; empty without "://". It follows `SplitURL`.
    static std::string GetHostFromUrl(std::string url);

private:
    struct Clock;

    Utilities();
    static Clock& _TheClock();

    Clock& clock_;
};

}  // namespace camclock
