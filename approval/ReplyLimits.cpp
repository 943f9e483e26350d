/*
 * Counts replies in three tables: sent_ holds sent replies in send order, and pairs_ and accounts_
 * count both sent and reserved replies, with pending_ as the number reserved but not yet done.
 * reserve() and done() both call expire() with the caller's time, so counts drop only as time
 * moves forward.
 */
#include "approval/ReplyLimits.h"

namespace approval {
namespace {

std::string pairKey(const std::string& sender, const std::string& account) { return sender + " " + account; }

}  // namespace

void ReplyLimits::drop(std::unordered_map<std::string, int>& counts, const std::string& key) {
    const auto it = counts.find(key);
    // A count that reaches zero is erased, so a key stays only while some reply holds it.
    if (it != counts.end() && --it->second <= 0) counts.erase(it);
}

void ReplyLimits::expire(qint64 now) {
    // Entries are in send order, so expiry stops at the first one still inside the window: with
    // now 7200, an entry at 3600 goes and one at 3601 stays.
    while (!sent_.empty() && sent_.front().time <= now - kWindowSeconds) {
        drop(pairs_, sent_.front().pair);
        if (wide_) drop(accounts_, sent_.front().account);
        sent_.pop_front();
    }
}

ReplyLimits::Verdict ReplyLimits::reserve(const std::string& sender, const std::string& account, qint64 now) {
    expire(now);
    const std::string pair = pairKey(sender, account);
    if (const auto it = pairs_.find(pair); it != pairs_.end() && it->second >= kPerPair) return Verdict::PairLimit;
    if (wide_) {
        if (const auto it = accounts_.find(account); it != accounts_.end() && it->second >= kPerAccount)
            return Verdict::AccountLimit;
        // Sent replies in the hour plus reservations not yet done are weighed together against
        // kTotal.
        if (static_cast<qint64>(sent_.size()) + pending_ >= kTotal) return Verdict::TotalLimit;
        ++accounts_[account];
    }
    ++pairs_[pair];
    ++pending_;
    return Verdict::Allowed;
}

void ReplyLimits::done(const std::string& sender, const std::string& account, bool sent, qint64 now) {
    --pending_;
    const std::string pair = pairKey(sender, account);
    if (!sent) {
        drop(pairs_, pair);
        if (wide_) drop(accounts_, account);
        return;
    }
    sent_.push_back({now, pair, account});
    expire(now);
}

}  // namespace approval
