#pragma once
// How many registration replies the approval service lets through in an hour, so that
// it cannot be used to send mail in bulk.
//
// - Always: at most kPerPair replies for one sender and account.
// - Without the installation's key (anyone can make a link for any sender and account):
//   also at most kPerAccount replies to one account, and kTotal in all.
//
// A reply counts from the moment it is queued (so that a burst cannot outrun the
// limits while its sends are on their way) until an hour after it went out; a send
// that failed gives its place back at once. The tables hold only replies that are on
// their way or went out in the last hour: at most kTotal plus what the send queue
// holds without a key, and with a key at most what got through in an hour. A request
// that is refused leaves nothing behind, so made-up senders cannot fill the tables
// and never take a genuine sender's place.

#include <QtGlobal>

#include <deque>
#include <string>
#include <unordered_map>

namespace approval {

class ReplyLimits {
public:
    static constexpr int kPerPair = 3;
    static constexpr int kPerAccount = 10;
    static constexpr int kTotal = 500;
    static constexpr qint64 kWindowSeconds = 3600;

    enum class Verdict { Allowed, PairLimit, AccountLimit, TotalLimit };

    explicit ReplyLimits(bool perAccountAndTotal) : wide_(perAccountAndTotal) {}

    // Takes a place for a reply from the sender to the account (bare, lower case) when
    // the limits allow it; the place is then kept until done() says how it went.
    Verdict reserve(const std::string& sender, const std::string& account, qint64 now);
    // The send of a reserved place ended: a sent reply keeps its place for the hour,
    // a failed one gives it back.
    void done(const std::string& sender, const std::string& account, bool sent, qint64 now);

    // What the tables hold (tests).
    std::size_t trackedKeys() const { return pairs_.size() + accounts_.size(); }

private:
    struct Sent {
        qint64 time;
        std::string pair;
        std::string account;
    };
    void expire(qint64 now);
    static void drop(std::unordered_map<std::string, int>& counts, const std::string& key);

    bool wide_;
    std::deque<Sent> sent_;  // in the order they went out
    int pending_ = 0;
    std::unordered_map<std::string, int> pairs_;     // sent in the hour or on the way
    std::unordered_map<std::string, int> accounts_;  // the same, without a key only
};

}  // namespace approval
