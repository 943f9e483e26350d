/*
 * Runs one POP3 collection as a state machine. Each input method (received, closed, socketError,
 * timedOut, tlsStarted, tlsFailed) updates state_ and queues Pop3Action entries in actions_, which
 * take() hands back to the caller. received() feeds bytes to reader_ and passes each complete
 * ServerReply to handle(), which dispatches on state_ to a handler for that command; the handler
 * picks the next command, and send() queues it and tells reader_ whether a data reply follows. The
 * first pass (startTops, topDone) fills decisions_ with one Classified per message in number
 * order, and the second pass (requestFrom, retrAnswered, deleAnswered) reads entry number minus
 * one. Every ending goes through finish(), which records outcome_.end and queues a single End
 * action.
 */
#include "protocol/Pop3ClientSession.h"

#include <unordered_map>

#include "core/util/Log.h"
#include "core/util/Numbers.h"

namespace protocol {
namespace {

// Appended by send() to every command; listing lines are split on LF alone, and a trailing CR is
// trimmed there.
constexpr std::string_view kEol = "\r\n";

// Names states for the transcript log only; the final "?" covers a value cast into the enum that
// no case names.
const char* stateName(Pop3ClientState state) {
    switch (state) {
        case Pop3ClientState::Greeting: return "greeting";
        case Pop3ClientState::UserSent: return "USER";
        case Pop3ClientState::PassSent: return "PASS";
        case Pop3ClientState::StatSent: return "STAT";
        case Pop3ClientState::TopSent: return "TOP";
        case Pop3ClientState::RetrSent: return "RETR";
        case Pop3ClientState::DeleSent: return "DELE";
        case Pop3ClientState::QuitSent: return "QUIT";
        case Pop3ClientState::Ended: return "ended";
        case Pop3ClientState::StlsSent: return "STLS";
        case Pop3ClientState::TlsHandshake: return "TLS handshake";
        case Pop3ClientState::SkipListSent: return "LIST n";
        case Pop3ClientState::SkipUidlSent: return "UIDL n";
        case Pop3ClientState::UidlSent: return "UIDL";
        case Pop3ClientState::ListSent: return "LIST";
    }
    return "?";
}

// A command argument from the settings: a line break in it would start a command of
// its own.
std::string argument(std::string_view text) {
    // Drops CR, LF and NUL and keeps everything else, so "ab\r\nQUIT" becomes "abQUIT", one
    // argument on the same line.
    std::string out;
    for (char c : text)
        if (c != '\r' && c != '\n' && c != '\0') out += c;
    return out;
}

// The message count of a STAT reply: the digits from its fifth character on.
bool statCount(std::string_view status, int& count) {
    // Shorter than "+OK n" cannot hold a count. For "+OK 3 1200" the digits are "3", so count is
    // 3; a count over kMaxMessagesPerSession is clamped to it, leaving the rest for later
    // sessions.
    if (status.size() < 5) return false;
    std::string_view digits = status.substr(4);
    digits = digits.substr(0, digits.find(' '));
    const auto value = numbers::DigitsNumber(digits);
    if (!value) return false;
    count = *value > Pop3ClientSession::kMaxMessagesPerSession ? Pop3ClientSession::kMaxMessagesPerSession
                                                                : static_cast<int>(*value);
    return true;
}

// A listing's caps: a line "n uid" (RFC 1939 7: a uid is at most 70 octets) or
// "n size", for as many messages as a session handles.
constexpr std::size_t kMaxListingLine = 512;
// 32767 lines of up to 96 octets each, so a listing may hold at most 3,145,632 octets of data.
constexpr std::size_t kMaxListingData = static_cast<std::size_t>(Pop3ClientSession::kMaxMessagesPerSession) * 96;

// The reason given for a message left because an earlier session could not take it.
constexpr std::string_view kKnownReason = "It cannot be collected";

// A unique-id as RFC 1939 7 allows it (1 to 70 octets 0x21 to 0x7E); "" for another.
std::string uniqueId(std::string_view text) {
    // An empty result also means "no unique-id", which is how UncollectableMessage records its
    // absence.
    if (text.empty() || text.size() > 70) return {};
    for (char c : text)
        if (c < 0x21 || c > 0x7E) return {};
    return std::string(text);
}

// "n rest" of a listing line or a "+OK n rest" status: the number and the rest.
bool numberAndRest(std::string_view line, int& number, std::string_view& rest) {
    // A line without a blank, such as "3", is rejected rather than read as a number with an empty
    // rest.
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return false;
    const auto value = numbers::DigitsNumber(line.substr(0, blank));
    // Values past INT_MAX are rejected so the cast to int below cannot wrap.
    if (!value || *value > 0x7fffffff) return false;
    number = static_cast<int>(*value);
    rest = line.substr(blank + 1);
    // Only the first word after the number is kept: "3 1200 extra" gives 3 and "1200".
    rest = rest.substr(0, rest.find(' '));
    return true;
}

// Calls each(number, rest) for every line of a listing's data.
template <typename Each>
void forEachListed(std::string_view data, Each each) {
    // The last line may lack an LF; lines that do not parse as "n rest" are skipped, not treated
    // as errors.
    while (!data.empty()) {
        const std::size_t lf = data.find('\n');
        std::string_view line = data.substr(0, lf);
        data = lf == std::string_view::npos ? std::string_view() : data.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        int number = 0;
        std::string_view rest;
        if (numberAndRest(line, number, rest)) each(number, rest);
    }
}

}  // namespace

// The reader starts in status-line mode; send() switches it to data mode only for commands whose
// reply carries data.
Pop3ClientSession::Pop3ClientSession(Pop3SessionConfig config, Pop3SessionHandler& handler)
    : config_(std::move(config)), handler_(handler) {
    // A status line's cap counts its CR, not its LF; replies come one at a time.
    reader_.reset(ReplyReader::Mode::Pop3, {kMaxStatusLine + 1, 0, 0});
}

// Swapping hands over every queued action and leaves actions_ empty for the next input, so no
// action is returned twice.
std::vector<Pop3Action> Pop3ClientSession::take() {
    std::vector<Pop3Action> out;
    out.swap(actions_);
    return out;
}

// Logs before assigning, because stateName(state_) must still name the old state.
void Pop3ClientSession::enterState(Pop3ClientState state) {
    if (logs::LogWanted(kTranscriptLogLevel))
        MiscFuncs::WriteLog(kTranscriptLogLevel, "i",
                            "POP3 " + config_.account + " state " + stateName(state_) + " -> " + stateName(state));
    state_ = state;
}

void Pop3ClientSession::note(std::string_view direction, std::string_view text) const {
    if (!logs::LogWanted(kTranscriptLogLevel)) return;
    MiscFuncs::WriteLog(kTranscriptLogLevel, "i",
                        "POP3 " + config_.account + " " + std::string(direction) + " " + std::string(text));
}

// secret masks everything after the first blank, so "PASS xyz" is logged as "PASS ********"; the
// bytes sent are unchanged.
void Pop3ClientSession::send(std::string_view command, Pop3ClientState next, bool secret) {
    // An owner's callback that let events run may have ended the session meanwhile.
    if (ended()) return;
    note(">", secret ? std::string(command.substr(0, command.find(' '))) + " ********" : std::string(command));
    actions_.push_back({Pop3Action::Kind::Send, std::string(command) + std::string(kEol)});
    // The data caps are armed before the state changes so the reply to this command is read as a
    // dot-terminated block; LIST n and UIDL n (the Skip states) get single-line replies and arm
    // nothing.
    if (next == Pop3ClientState::TopSent) reader_.expectData(kMaxHeaderData, kMaxHeaderLine);
    else if (next == Pop3ClientState::RetrSent) reader_.expectData(kMaxMessageData);
    else if (next == Pop3ClientState::UidlSent || next == Pop3ClientState::ListSent)
        reader_.expectData(kMaxListingData, kMaxListingLine);
    enterState(next);
}

void Pop3ClientSession::progressText(std::string_view text) {
    handler_.progress({Pop3Progress::Kind::Text, std::string(text), 0});
}

// Nothing is sent on connect; the first command follows the server's greeting in handle().
std::vector<Pop3Action> Pop3ClientSession::connected() { return take(); }

std::vector<Pop3Action> Pop3ClientSession::received(std::string_view bytes) {
    // Input after the end is ignored, and during the handshake nothing is even fed to the reader.
    if (ended()) return {};
    // Nothing the server says between its +OK to STLS and the end of the handshake
    // counts (RFC 2595 section 4; the command-injection faults of RFC 3207 4.2).
    if (state_ == Pop3ClientState::TlsHandshake) return {};
    reader_.feed(bytes);
    for (;;) {
        // handle() may have just entered TlsHandshake on the STLS +OK and reset the reader;
        // stopping here keeps any further plain-text reply from being taken.
        if (state_ == Pop3ClientState::TlsHandshake) break;
        std::optional<ServerReply> reply = reader_.next();
        if (!reply) break;
        // An over-long reply ends the session at once; bytes after it are never handled.
        if (reply->tooLong) {
            fail(Pop3End::TooLong, "Error in POP3Client::DataArrival() the server's reply passes its size limit",
                 "the server's reply passes its size limit");
            break;
        }
        handle(std::move(*reply));
        if (ended()) break;
    }
    return take();
}

std::vector<Pop3Action> Pop3ClientSession::closed() {
    if (!ended()) {
        // A close after QUIT is the normal end and sets no failure text; a close in any other
        // state is a failure reported to the user.
        if (state_ != Pop3ClientState::QuitSent) {
            MiscFuncs::WriteLog(2, "i", "POP3 Collector connection closed by the server for " + config_.account);
            outcome_.failure = "the server closed the connection";
        }
        finish(state_ == Pop3ClientState::QuitSent ? Pop3End::Quit : Pop3End::ServerClosed);
    }
    return take();
}

std::vector<Pop3Action> Pop3ClientSession::socketError(int number, std::string_view description) {
    // true makes the error line come before the session-end line in the log.
    if (!ended())
        fail(Pop3End::SocketError, "Winsock Error: #" + std::to_string(number) + "\t" + std::string(description),
             "the server could not be reached: " + logs::OneLineText(description, kMaxFailureText), true);
    return take();
}

std::vector<Pop3Action> Pop3ClientSession::timedOut(std::string_view why) {
    if (!ended())
        fail(Pop3End::TimedOut, "POP3 Error! User " + config_.account + ":" + std::string(why),
             "the server stopped answering (" + logs::OneLineText(why, kMaxFailureText) + ")");
    return take();
}

std::vector<Pop3Action> Pop3ClientSession::tlsStarted() {
    // Only valid while waiting for the upgrade, so a late or repeated call cannot send USER twice.
    if (state_ != Pop3ClientState::TlsHandshake) return {};
    MiscFuncs::WriteLog(2, "i", "POP3 Collector TLS started for " + config_.account);
    sendUser();
    return take();
}

std::vector<Pop3Action> Pop3ClientSession::tlsFailed(std::string_view why) {
    if (!ended())
        fail(Pop3End::TlsFailed, "POP3 Error! User " + config_.account + ": " + std::string(why),
             logs::OneLineText(why, kMaxFailureText), true);
    return take();
}

void Pop3ClientSession::sendUser() {
    send("USER " + argument(config_.user), Pop3ClientState::UserSent);
    progressText("Sending USER command..");
}

void Pop3ClientSession::handle(ServerReply reply) {
    note("<", reply.status());
    // In TOP and RETR a negative reply belongs to one message, and their handlers deal with it
    // without ending the session.
    const bool dataState = state_ == Pop3ClientState::TopSent || state_ == Pop3ClientState::RetrSent;
    // Tested before the generic negative path so a refused STLS gets its own level-0 log line and
    // user text, not "the server refused".
    if (state_ == Pop3ClientState::StlsSent && !reply.positive) {
        // The user must act on it: logged at the default level.
        MiscFuncs::WriteLog(0, "#", "POP3 Error! User " + config_.account +
                                        ": the server does not offer STLS, which the account asks for:" +
                                        std::string(reply.status()));
        return fail(Pop3End::Negative, "",
                    "the server does not offer STLS, which the account asks for: " +
                        logs::OneLineText(reply.status(), kMaxFailureText),
                    true);
    }
    // A refused DELE, and a refused listing (a server without UIDL), are the negative
    // replies the session survives outside the data.
    const bool mayRefuse = state_ == Pop3ClientState::DeleSent || state_ == Pop3ClientState::SkipListSent ||
                           state_ == Pop3ClientState::SkipUidlSent || state_ == Pop3ClientState::UidlSent ||
                           state_ == Pop3ClientState::ListSent;
    // Any other -ERR, for example to USER, PASS or STAT, ends the session as Negative without
    // QUIT.
    if (!reply.positive && !dataState && !mayRefuse) return negative(reply);
    switch (state_) {
        case Pop3ClientState::Greeting:
            if (config_.startTls) {
                send("STLS", Pop3ClientState::StlsSent);
                return progressText("Sending STLS command..");
            }
            return sendUser();
        case Pop3ClientState::StlsSent:
            // The plain stream ends here: what the reader holds beyond the +OK goes.
            reader_.reset(ReplyReader::Mode::Pop3, {kMaxStatusLine + 1, 0, 0});
            enterState(Pop3ClientState::TlsHandshake);
            actions_.push_back({Pop3Action::Kind::StartTls, {}});
            return;
        case Pop3ClientState::TlsHandshake: return;
        case Pop3ClientState::UserSent:
            send("PASS " + argument(config_.password), Pop3ClientState::PassSent, true);
            return progressText("Sending PASS command..");
        case Pop3ClientState::PassSent:
            send("STAT", Pop3ClientState::StatSent);
            return progressText("Sending STAT command..");
        case Pop3ClientState::StatSent: return statAnswered(reply);
        case Pop3ClientState::TopSent: return topAnswered(std::move(reply));
        case Pop3ClientState::RetrSent: return retrAnswered(std::move(reply));
        case Pop3ClientState::DeleSent: return deleAnswered(reply);
        case Pop3ClientState::SkipListSent: return skipListed(reply);
        case Pop3ClientState::SkipUidlSent: return skipDone(reply);
        case Pop3ClientState::UidlSent: return knownListed(reply, true);
        case Pop3ClientState::ListSent: return knownListed(reply, false);
        // Whether the reply to QUIT is +OK or -ERR, the session ends as Quit.
        case Pop3ClientState::QuitSent: return finish(Pop3End::Quit);
        case Pop3ClientState::Ended: return;
    }
}

void Pop3ClientSession::statAnswered(const ServerReply& reply) {
    // On success count_ is set; on failure the session ends before any message is touched.
    if (!statCount(reply.status(), count_))
        return fail(Pop3End::Failed, "Error in POP3Client::DataArrival() unreadable STAT reply: " + std::string(reply.status()),
                    "unreadable STAT reply: " + logs::OneLineText(reply.status(), kMaxFailureText));
    // Asked once per session, right after STAT; an empty list means no UIDL or LIST round trip.
    knownBad_ = handler_.knownUncollectable();
    if (count_ < 1) {
        // An empty mailbox holds none of them any more.
        if (!knownBad_.empty()) handler_.stillOnServer({});
        return quit();
    }
    if (!knownBad_.empty()) return lookForKnown();
    startTops();
}

void Pop3ClientSession::startTops() {
    handler_.progress({Pop3Progress::Kind::Maximum, {}, count_});
    // Invariant of the first pass: decisions_ gets exactly one entry per message, in number order,
    // so decisions_[n - 1] is the decision on message n.
    decisions_.reserve(static_cast<std::size_t>(count_));
    current_ = 1;
    // A known message gets its decision without a TOP, so the server is never asked for its
    // headers.
    if (known(current_)) {
        decisions_.push_back({FilterVerdict::LeaveOnServer, std::string(kKnownReason)});
        return topDone();
    }
    sendTop();
}

void Pop3ClientSession::sendTop() { send("TOP " + std::to_string(current_) + " 0", Pop3ClientState::TopSent); }

void Pop3ClientSession::topAnswered(ServerReply reply) {
    // An over-cap reply pushes no decision here; skipDone() pushes it after LIST n and UIDL n are
    // answered.
    if (reply.overCap) return overCap(reply);
    if (reply.positive) {
        // The header block is moved into the owner's classify(); the returned Classified is kept
        // for the second pass.
        decisions_.push_back(handler_.classify(current_, std::move(reply.data)));
    } else {
        refused(reply);
        decisions_.push_back({FilterVerdict::LeaveOnServer, "The server refused its headers"});
    }
    topDone();
}

// The decision on message current_ is made: the next TOP, or the second pass.
void Pop3ClientSession::topDone() {
    // Known messages are skipped in this loop. With count 3 and message 2 known: after TOP 1,
    // message 2 gets LeaveOnServer, TOP 3 is sent, and after its reply the loop ends and
    // requestFrom(1) starts the second pass.
    while (current_ < count_) {
        ++current_;
        if (known(current_)) {
            decisions_.push_back({FilterVerdict::LeaveOnServer, std::string(kKnownReason)});
            continue;
        }
        sendTop();
        progressText("Sending TOP " + std::to_string(current_) + " command..");
        handler_.progress({Pop3Progress::Kind::HeaderCounted, {}, current_});
        return;
    }
    requestFrom(1);
}

bool Pop3ClientSession::known(int number) const {
    // False for every number when no known messages were looked for, since knownNumbers_ is then
    // empty.
    return number >= 1 && static_cast<std::size_t>(number) < knownNumbers_.size() && knownNumbers_[number];
}

// The messages known to be uncollectable are found by their unique-ids, or by number
// and size when they have none.
void Pop3ClientSession::lookForKnown() {
    // Indexed by message number, so entry 0 is unused and the size is count_ + 1.
    knownNumbers_.assign(static_cast<std::size_t>(count_) + 1, false);
    // Parallel to knownBad_: one flag per known message.
    knownFound_.assign(knownBad_.size(), false);
    send("UIDL", Pop3ClientState::UidlSent);
    progressText("Sending UIDL command..");
}

// Message `number` is the known one at `index`, unless either was found already: a
// listing that repeats a unique-id or a number matches nothing twice, so what is kept
// never grows past what was known.
void Pop3ClientSession::foundKnown(int number, std::size_t index) {
    // Numbers outside 1..count_ from a listing are ignored, which also keeps the index into
    // knownNumbers_ in bounds.
    if (number < 1 || number > count_ || knownNumbers_[static_cast<std::size_t>(number)] || knownFound_[index]) return;
    knownNumbers_[static_cast<std::size_t>(number)] = true;
    knownFound_[index] = true;
    const UncollectableMessage& each = knownBad_[index];
    knownPresent_.push_back({number, each.size, each.uid});
}

void Pop3ClientSession::knownListed(const ServerReply& reply, bool byUid) {
    const bool listed = reply.positive && !reply.overCap;
    if (byUid) {
        uidlRefused_ = !listed;
        if (listed) {
            // Keys view the uid strings inside knownBad_, which outlive this call; emplace keeps
            // the first index when two known messages share a uid.
            std::unordered_map<std::string_view, std::size_t> byUidText;
            for (std::size_t i = 0; i < knownBad_.size(); ++i)
                if (!knownBad_[i].uid.empty()) byUidText.emplace(knownBad_[i].uid, i);
            forEachListed(reply.data, [&](int number, std::string_view uid) {
                const auto it = byUidText.find(uid);
                if (it != byUidText.end()) foundKnown(number, it->second);
            });
        }
        // LIST follows when UIDL failed or any known message has no uid; its reply returns here
        // with byUid false, and knownPresent_ keeps what UIDL already found.
        bool byNumber = uidlRefused_;
        for (const UncollectableMessage& each : knownBad_) byNumber = byNumber || each.uid.empty();
        if (byNumber) {
            send("LIST", Pop3ClientState::ListSent);
            return progressText("Sending LIST command..");
        }
    } else if (listed) {
        // Keyed by the number each message had in its earlier session; a match also needs the
        // listed size to equal the recorded size, so "2 1200" finds a known message 2 of 1200
        // octets only.
        std::unordered_multimap<int, std::size_t> byNumber;
        for (std::size_t i = 0; i < knownBad_.size(); ++i)
            if (uidlRefused_ || knownBad_[i].uid.empty()) byNumber.emplace(knownBad_[i].number, i);
        forEachListed(reply.data, [&](int number, std::string_view size) {
            const auto octets = numbers::DigitsNumber(size);
            if (!octets) return;
            const auto [first, last] = byNumber.equal_range(number);
            for (auto it = first; it != last; ++it)
                if (static_cast<unsigned long long>(*octets) == knownBad_[it->second].size) foundKnown(number, it->second);
        });
    }
    // A listing that could not be read forgets nothing.
    if (listed) handler_.stillOnServer(std::move(knownPresent_));
    // Cleared after the move so the next session starts with an empty list whatever the moved-from
    // vector holds.
    knownPresent_.clear();
    startTops();
}

// Message current_ cannot be collected: its size and unique-id are asked for, then it
// is left on the server.
void Pop3ClientSession::overCap(const ServerReply& reply) {
    // Records which pass met the message, because skipDone() continues that pass.
    skippingInTop_ = state_ == Pop3ClientState::TopSent;
    skipping_ = {current_, 0, {}};
    // Kept as the size to log when LIST n gives none.
    skipDropped_ = reply.dropped;
    skipReason_ = skippingInTop_ ? "its headers pass the size limit" : "it passes the size limit";
    send("LIST " + std::to_string(current_), Pop3ClientState::SkipListSent);
}

void Pop3ClientSession::skipListed(const ServerReply& reply) {
    int number = 0;
    std::string_view rest;
    // The status "+OK 3 1200" is read from its fifth character: number 3, size "1200". A refusal
    // or unreadable reply leaves size 0 and is no failure.
    if (reply.positive && numberAndRest(reply.status().substr(std::min<std::size_t>(4, reply.status().size())), number, rest))
        if (const auto size = numbers::DigitsNumber(rest)) skipping_.size = static_cast<unsigned long long>(*size);
    // UIDL n is sent whatever LIST n answered.
    send("UIDL " + std::to_string(current_), Pop3ClientState::SkipUidlSent);
}

void Pop3ClientSession::skipDone(const ServerReply& reply) {
    int number = 0;
    std::string_view rest;
    // "+OK 3 abc" gives uid "abc"; a refused reply or an invalid id leaves the uid empty.
    if (reply.positive && numberAndRest(reply.status().substr(std::min<std::size_t>(4, reply.status().size())), number, rest))
        skipping_.uid = uniqueId(rest);
    const unsigned long long size = skipping_.size != 0 ? skipping_.size : skipDropped_;
    const std::string what = "message " + std::to_string(current_) + " (" + std::to_string(size) + " octets)";
    // The user has to act on it (only the provider can remove it): the default level.
    MiscFuncs::WriteLog(0, "#", "POP3 Collector left " + what + " of " + config_.account +
                                    " on the server: it cannot be collected, " + skipReason_);
    handler_.uncollectable(skipping_);
    ++outcome_.uncollectable;
    // The first message gets a detailed text; from the second on the text only gives the count.
    outcome_.uncollectableText =
        outcome_.uncollectable == 1
            ? what + " cannot be collected and stays on the server: " + skipReason_
            : std::to_string(outcome_.uncollectable) + " messages cannot be collected and stay on the server";
    // In the second pass the message already has its decision, so the pass goes on with the next
    // number; in the first pass the decision is pushed now to keep one entry per message.
    if (!skippingInTop_) return requestFrom(current_ + 1);
    decisions_.push_back({FilterVerdict::LeaveOnServer, std::string(kKnownReason)});
    topDone();
}

void Pop3ClientSession::requestFrom(int number) {
    for (current_ = number; current_ <= count_; ++current_) {
        // Relies on the first pass having filled all count_ entries.
        switch (decisions_[static_cast<std::size_t>(current_ - 1)].verdict) {
            case FilterVerdict::LeaveOnServer: continue;
            case FilterVerdict::DeleteFromServer:
                // A message to delete unread gets DELE without RETR; deleAnswered() continues from
                // it.
                return send("DELE " + std::to_string(current_), Pop3ClientState::DeleSent);
            default: return send("RETR " + std::to_string(current_), Pop3ClientState::RetrSent);
        }
    }
    // The loop leaves current_ at count_ + 1; it is set back to the last message number before
    // QUIT.
    current_ = count_;
    quit();
}

void Pop3ClientSession::retrAnswered(ServerReply reply) {
    if (reply.overCap) return overCap(reply);
    if (!reply.positive) {
        refused(reply);
        return requestFrom(current_ + 1);
    }
    handler_.progress({Pop3Progress::Kind::MessageCounted, {}, current_});
    handler_.checkpoint("after-retr");
    const Classified& decision = decisions_[static_cast<std::size_t>(current_ - 1)];
    // A false store leaves the message on the server and goes on; DELE is sent only after a store
    // that succeeded.
    if (!handler_.store(current_, decision, std::move(reply.data))) {
        MiscFuncs::WriteLog(1, "#", "POP3 Collector left message " + std::to_string(current_) + " of " +
                                        config_.account + " on the server: it could not be stored");
        return requestFrom(current_ + 1);
    }
    handler_.checkpoint("after-save");
    send("DELE " + std::to_string(current_), Pop3ClientState::DeleSent);
    progressText("Sending DELE command..");
}

void Pop3ClientSession::deleAnswered(const ServerReply& reply) {
    if (reply.positive) handler_.checkpoint("after-dele");
    else refused(reply);
    // After the last message QUIT follows directly; otherwise requestFrom() sends the next command
    // or quits when nothing remains.
    if (current_ >= count_) return quit();
    requestFrom(current_ + 1);
}

void Pop3ClientSession::refused(const ServerReply& reply) {
    MiscFuncs::WriteLog(1, "#", "POP3 Error! User " + config_.account + ":" + std::string(reply.status()));
}

void Pop3ClientSession::quit() {
    // The commit comes before QUIT because the server deletes the marked messages only at QUIT; a
    // failed commit ends the session without QUIT, so nothing is deleted.
    if (!handler_.commit())
        return fail(Pop3End::Failed,
                    "Error in POP3Client::DataArrival() the stored messages could not be written to disk",
                    "the collected messages could not be written to disk");
    handler_.checkpoint("before-quit");
    send("QUIT", Pop3ClientState::QuitSent);
    // Set only once QUIT is queued; a commit failure leaves it false.
    outcome_.quitSent = true;
    progressText("Sending QUIT command..");
}

void Pop3ClientSession::negative(const ServerReply& reply) {
    fail(Pop3End::Negative, "POP3 Error! User " + config_.account + ":" + std::string(reply.status()),
         "the server refused: " + logs::OneLineText(reply.status(), kMaxFailureText));
}

// Each end except QUIT passes through here; errorLine may be "" (refused STLS), so that no second
// log line is written.
void Pop3ClientSession::fail(Pop3End end, std::string line, std::string failure, bool first) {
    outcome_.errorLine = std::move(line);
    outcome_.failure = std::move(failure);
    outcome_.errorFirst = first;
    finish(end);
}

void Pop3ClientSession::finish(Pop3End end) {
    // Idempotent: a second call changes nothing, so the outcome's end and the single End action
    // stay those of the first end.
    if (ended()) return;
    if (end == Pop3End::Quit) handler_.checkpoint("after-quit");
    outcome_.end = end;
    enterState(Pop3ClientState::Ended);
    actions_.push_back({Pop3Action::Kind::End, {}});
}

}  // namespace protocol
