#pragma once
// A warning that can come in floods (a program guessing passwords, another user
// knocking at the local servers): the first one is written at once, the later ones
// at most once an interval, as one line with their count, so a flood is seen in the
// log without filling it.

#include <cstddef>
#include <cstdint>

namespace logs {

class CountedReport {
public:
    explicit CountedReport(std::int64_t intervalMs) : intervalMs_(intervalMs) {}

    // Counts one event at nowMs; returns how many to report now (this one and those
    // held back), or 0 while the interval since the last report runs.
    std::size_t Count(std::int64_t nowMs) {
        ++held_;
        return Due(nowMs);
    }
    // The events held back, once the interval since the last report is over (0 before,
    // or when there are none); they count as reported.
    std::size_t Due(std::int64_t nowMs) {
        if (held_ == 0 || (reported_ && nowMs - lastMs_ < intervalMs_)) return 0;
        const std::size_t count = held_;
        held_ = 0;
        reported_ = true;
        lastMs_ = nowMs;
        return count;
    }

    // Events are held back, waiting for the interval to end.
    bool Holding() const { return held_ != 0; }

private:
    std::int64_t intervalMs_;
    std::int64_t lastMs_ = 0;
    bool reported_ = false;
    std::size_t held_ = 0;
};

}  // namespace logs
