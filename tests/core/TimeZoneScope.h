#pragma once
// The process's time zone set to a POSIX TZ rule (no zone database needed, e.g.
// "CET-1CEST,M3.5.0,M10.5.0/3") while the object lives; the old setting comes back after.

#include <stdlib.h>

#include <ctime>
#include <optional>
#include <string>

namespace testing_support {

class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* rule) {
        if (const char* old = ::getenv("TZ")) old_ = old;
        ::setenv("TZ", rule, 1);
        ::tzset();
    }
    ~TimeZoneScope() {
        if (old_) ::setenv("TZ", old_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    std::optional<std::string> old_;
};

}  // namespace testing_support
