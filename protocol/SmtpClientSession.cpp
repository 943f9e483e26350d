/*
 * Carries out one mail send as a state machine driven by the caller's events (start, connected,
 * received, tlsStarted, tlsFailed, closed, sendFailed, timedOut), each of which returns the
 * actions it caused (Connect, Send, StartTls, Close, Progress), gathered in actions_ and handed
 * out by take. When a POP3 host is set, a POP-before-SMTP login on its own connection comes first;
 * its failures are noted in the error text but always lead on to startSmtp. Replies are assembled
 * by reader_ and dispatched by handlePop or handleSmtp, which walk greeting, EHLO or HELO,
 * optional STARTTLS, AUTH through auth_, MAIL, RCPT, DATA, the message and QUIT. outcome_ collects
 * the error text, the last command and reply, and the sent and passed flags.
 */
#include "protocol/SmtpClientSession.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "core/util/Log.h"
#include "core/util/MiscUtils.h"
#include "protocol/SmtpProxySessionText.h"
#include "protocol/SmtpText.h"

namespace protocol {
namespace {

// Error lines appended to outcome_.lastError, each on its own line.
constexpr std::string_view kNotPositive = "SMTP server did not reply positively to client's command";
constexpr std::string_view kRefused = "SMTP server refused to accept/relay email message";
constexpr std::string_view kDisconnected = "Remote host disconnected";
constexpr std::string_view kSendError = "Error sending data to remote host";
constexpr std::string_view kTooLong = "Server reply exceeds the length limit";
// Shown in the log and in lastCommand in place of a password or AUTH data.
constexpr std::string_view kMasked = "****";

// The first line of a command, up to its first CR, as the error text shows it.
std::string firstLine(std::string_view text) { return std::string(text.substr(0, text.find('\r'))); }

// A POP3 argument goes on one command line: CR, LF and NUL cannot be part of it.
std::string oneLine(std::string text) {
    // For example "bob\r\nDELE 1" becomes "bobDELE 1": the value stays inside its one USER or PASS
    // line.
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    return text;
}

}  // namespace

// auth_ is built from config_ after config_ has taken the moved-in value, which holds only because
// members initialise in declaration order, config_ before auth_.
SmtpClientSession::SmtpClientSession(SmtpSessionConfig config)
    : config_(std::move(config)), auth_(config_.authUser, config_.authPassword) {
    // Cleaned once here, so every USER and PASS line built later uses the cleaned values.
    config_.pop3User = oneLine(std::move(config_.pop3User));
    config_.pop3Password = oneLine(std::move(config_.pop3Password));
}

// Swapping leaves actions_ empty, so each action is handed out exactly once.
std::vector<SmtpAction> SmtpClientSession::take() {
    std::vector<SmtpAction> out;
    out.swap(actions_);
    return out;
}

const char* SmtpClientSession::stateName(State state) {
    static const char* const kNames[] = {
        "idle", "POP3 greeting", "STLS", "POP3 TLS handshake", "USER", "PASS", "STAT", "POP3 QUIT", "SMTP greeting",
        "EHLO", "HELO", "STARTTLS", "SMTP TLS handshake", "AUTH", "AUTH answer", "AUTH password", "AUTH cancel",
        "MAIL", "RCPT", "DATA", "message", "QUIT", "done",
    };
    // Names are indexed by State, so they must stay in the enum's order; a State added without a
    // name fails this check at compile time.
    static_assert(std::size(kNames) == static_cast<std::size_t>(State::Done) + 1);
    return kNames[static_cast<int>(state)];
}

void SmtpClientSession::enterState(State state) {
    if (logs::LogWanted(kTranscriptLogLevel) && state != state_) {
        MiscFuncs::WriteLog(kTranscriptLogLevel, "i",
                            std::string("SMTP client: ") + stateName(state_) + " -> " + stateName(state));
    }
    state_ = state;
}

// Both tests rely on the enum keeping the POP states and the AUTH states each in one unbroken
// range.
bool SmtpClientSession::inPop() const { return state_ >= State::PopGreeting && state_ <= State::PopQuit; }
bool SmtpClientSession::inAuth() const { return state_ >= State::AuthStart && state_ <= State::AuthCancel; }

// 0 means no timer is wanted; only the greeting wait uses kGreetingSeconds.
int SmtpClientSession::waitSeconds() const {
    if (state_ == State::Idle || state_ == State::Done) return 0;
    return state_ == State::SmtpGreeting ? kGreetingSeconds : kReplySeconds;
}

// The one writer of commands: what is logged and kept as the last command never
// holds a password or AUTH data.
void SmtpClientSession::send(std::string_view command, Secret secret) {
    // Example: "PASS secret\r\n" with Secret::Argument gives "PASS ****"; with Secret::Whole just
    // "****".
    std::string shown = firstLine(command);
    if (secret == Secret::Whole) shown = kMasked;
    if (secret == Secret::Argument) shown = shown.substr(0, shown.find(' ')) + " " + std::string(kMasked);
    outcome_.lastCommand = shown;
    note("sent", shown);
    actions_.push_back({SmtpAction::Kind::Send, std::string(command), 0});
}

void SmtpClientSession::note(std::string_view direction, std::string_view text) {
    if (!logs::LogWanted(kTranscriptLogLevel)) return;
    MiscFuncs::WriteLog(kTranscriptLogLevel, "i", std::string("SMTP client ") + std::string(direction) + ": " + std::string(text));
}

void SmtpClientSession::progress(int value, std::string_view text) {
    actions_.push_back({SmtpAction::Kind::Progress, std::string(text), value});
}

// Lines pile up across the whole send, so POP3 errors stay above later SMTP errors.
void SmtpClientSession::addError(std::string_view line) {
    outcome_.lastError.append(line).append("\r\n");
}

// Each new connection gets a fresh reader in its own mode, so nothing the previous server sent is
// read as this server's reply.
void SmtpClientSession::connectTo(const std::string& host, int port, ReplyReader::Mode mode, int security) {
    reader_.reset(mode);
    connected_ = false;
    actions_.push_back({SmtpAction::Kind::Connect, host, port, security});
}

// The plain stream ends with the server's yes: what the reader holds beyond it goes.
void SmtpClientSession::askUpgrade(State handshake, ReplyReader::Mode mode) {
    // Until tlsStarted, received ignores every byte (upgrading), so no plain-text byte reaches the
    // reader after the server's yes.
    reader_.reset(mode);
    enterState(handshake);
    actions_.push_back({SmtpAction::Kind::StartTls, {}, 0});
}

std::vector<SmtpAction> SmtpClientSession::tlsStarted() {
    if (state_ == State::PopTls) {
        sendPopUser();
    } else if (state_ == State::SmtpTls) {
        // RFC 3207 4.2: what the server offered before TLS is forgotten.
        smtpTlsDone_ = true;
        // A fresh exchange also clears next_, so every mechanism is tried again against the new
        // EHLO offers.
        auth_ = SmtpAuthExchange(config_.authUser, config_.authPassword);
        enterState(State::Ehlo);
        send("EHLO " + ehloName_ + "\r\n");
    }
    return take();
}

// A failed POP3 handshake only skips the POP3 login and goes on to SMTP; a failed SMTP handshake
// ends the send without quoting the last exchange.
std::vector<SmtpAction> SmtpClientSession::tlsFailed(std::string_view why, bool untrusted) {
    if (finished()) return {};
    connected_ = false;
    const bool pop = inPop();
    addError((pop ? "Unable to authorize POP server: " : "Unable to connect to SMTP server securely: ") +
             std::string(why));
    // std::exchange adds the trust hint once even when both the POP3 and the SMTP handshakes fail.
    if (untrusted && !std::exchange(trustHinted_, true)) addError(kTrustHint);
    if (pop) startSmtp();
    else fail({}, false);
    return take();
}

std::vector<SmtpAction> SmtpClientSession::start() {
    if (state_ != State::Idle) return {};
    progress(1, "Sending msg - Initialising..");
    // The recipient is checked first, so when both addresses are invalid the recipient error and
    // relayRefused are what result.
    if (!SmtpText::IsEnvelopeAddress(config_.rcptTo)) {
        // No server could ever take it: the queue counts it like a refused relay.
        outcome_.relayRefused = true;
        fail("Invalid recipient address");
    } else if (!SmtpText::IsEnvelopeAddress(config_.mailFrom)) {
        fail("Invalid sender address");
    } else if (!MiscFuncs::IsBlank(config_.pop3Host)) {
        enterState(State::PopGreeting);
        connectTo(config_.pop3Host, config_.pop3Port, ReplyReader::Mode::Pop3, config_.pop3Security);
    } else {
        startSmtp();
    }
    return take();
}

std::vector<SmtpAction> SmtpClientSession::connected(std::string_view localAddress) {
    if (finished()) return {};
    connected_ = true;
    // The EHLO name needs the local address of the SMTP connection, so it is worked out only there
    // and not for the POP3 connection.
    if (state_ == State::SmtpGreeting) ehloName_ = SmtpText::EhloDomain(config_.hostName, localAddress);
    return take();
}

std::vector<SmtpAction> SmtpClientSession::received(std::string_view bytes) {
    if (finished() || upgrading()) return {};
    reader_.feed(bytes);
    // One piece of bytes may hold several replies; handling one may finish the send or start a TLS
    // upgrade, so both are checked before each further reply.
    while (!finished() && !upgrading()) {
        std::optional<ServerReply> reply = reader_.next();
        if (!reply) break;
        handle(*reply);
    }
    return take();
}

std::vector<SmtpAction> SmtpClientSession::closed() {
    if (finished()) return {};
    // Read before clearing, so "Remote host disconnected" is added only when the connection had
    // been up.
    const bool wasConnected = connected_;
    connected_ = false;
    // popNegative ends in popQuit, which finds no connection and goes straight to startSmtp.
    if (state_ == State::PopUser || state_ == State::PopPass) {
        popNegative(true);
    } else if (inPop()) {
        if (state_ == State::PopGreeting) addError("Unable to connect to POP host for authorization");
        startSmtp();
    } else if (state_ == State::Quit) {
        finish();
    } else if (state_ == State::SmtpGreeting) {
        fail("Unable to connect to SMTP server");
    } else {
        if (wasConnected) addError(kDisconnected);
        // In AUTH no state line is added, only the disconnect line.
        fail(inAuth() ? std::string_view() : stateFailureLine());
    }
    return take();
}

std::vector<SmtpAction> SmtpClientSession::sendFailed() {
    if (finished()) return {};
    const std::string_view line = connected_ ? kSendError : kDisconnected;
    connected_ = false;
    if (inPop()) {
        addError(line);
        startSmtp();
    } else if (state_ == State::Quit) {
        finish();
    } else {
        fail(line);
    }
    return take();
}

std::vector<SmtpAction> SmtpClientSession::timedOut() {
    if (finished()) return {};
    // POP3 timeouts step towards SMTP and AUTH timeouts move on to the next mechanism; only the
    // other SMTP states fail the send.
    switch (state_) {
    case State::PopGreeting:
        addError("Unable to connect to POP host for authorization");
        startSmtp();
        break;
    case State::PopUser: case State::PopPass: popNegative(false); break;
    case State::PopStls: case State::PopStat: popQuit(); break;
    case State::PopTls: startSmtp(); break;
    case State::PopQuit: startSmtp(); break;
    case State::Quit: finish(); break;
    case State::AuthStart: case State::AuthStep1: case State::AuthStep2: case State::AuthCancel:
        nextMechanism();
        break;
    default: fail(stateFailureLine()); break;
    }
    return take();
}

void SmtpClientSession::handle(const ServerReply& reply) {
    for (const std::string& line : reply.lines) note("received", line);
    // Overwritten with every reply, so the error text quotes the latest one, cleaned and capped at
    // kMaxReplyReport.
    outcome_.lastReply = SmtpText::CleanServerText(reply.text(), kMaxReplyReport);
    if (inPop()) handlePop(reply);
    else handleSmtp(reply);
}

// ---------------------------------------------------------------- POP-before-SMTP

void SmtpClientSession::handlePop(const ServerReply& reply) {
    // A too-long reply counts as negative here; the reader has failed and yields nothing more on
    // this connection.
    if (reply.tooLong) addError(kTooLong);
    const bool positive = reply.positive && !reply.tooLong;
    switch (state_) {
    case State::PopGreeting:
        if (!positive) {
            addError("Unable to connect to POP host for authorization");
            return startSmtp();
        }
        progress(2, "Sending msg - Authenticating..");
        // Only security 1 asks for STLS before USER; any other value sends USER at once on this
        // connection.
        if (config_.pop3Security == 1) {
            enterState(State::PopStls);
            send("STLS\r\n");
            break;
        }
        sendPopUser();
        break;
    case State::PopStls:
        if (!positive) {
            MiscFuncs::WriteLog(0, "#", "POP3 server " + config_.pop3Host +
                                            " does not offer STLS, which the account asks for: no POP3 login before SMTP");
            addError("Unable to authorize POP server, server does not offer STLS");
            return popQuit();
        }
        askUpgrade(State::PopTls, ReplyReader::Mode::Pop3);
        break;
    case State::PopUser:
        if (!positive) return popNegative(false);
        enterState(State::PopPass);
        send("PASS " + config_.pop3Password + "\r\n", Secret::Argument);
        break;
    case State::PopPass:
        if (!positive) return popNegative(false);
        enterState(State::PopStat);
        send("STAT\r\n");
        break;
    case State::PopStat:
        // The STAT reply's content is not checked: any whole reply after an accepted PASS counts
        // as a passed login.
        outcome_.pop3Passed = !reply.tooLong;
        popQuit();
        break;
    // PopQuit lands here: its reply, positive or not, leads on to SMTP.
    default: startSmtp(); break;
    }
}

void SmtpClientSession::sendPopUser() {
    enterState(State::PopUser);
    send("USER " + config_.pop3User + "\r\n");
}

void SmtpClientSession::popNegative(bool disconnected) {
    if (disconnected) addError(kDisconnected);
    addError(state_ == State::PopUser ? "Unable to authorize POP server, server refused user"
                                      : "Unable to authorize POP server, server refused password");
    popQuit();
}

void SmtpClientSession::popQuit() {
    // With no connection there is no QUIT to send and no reply to wait for.
    if (!connected_) return startSmtp();
    enterState(State::PopQuit);
    send("QUIT\r\n");
}

// ---------------------------------------------------------------- SMTP

void SmtpClientSession::startSmtp() {
    // Closes the POP3 connection, or its pending connect, before connecting to the SMTP server; a
    // send with no POP3 host closes nothing here.
    if (connected_ || inPop()) actions_.push_back({SmtpAction::Kind::Close, {}, 0});
    // The error text names the SMTP server's last words, not the POP3 server's.
    outcome_.lastCommand.clear();
    outcome_.lastReply.clear();
    enterState(State::SmtpGreeting);
    connectTo(config_.smtpHost, config_.smtpPort, ReplyReader::Mode::Smtp, config_.smtpSecurity);
}

void SmtpClientSession::handleSmtp(const ServerReply& reply) {
    // Unlike POP3, a too-long SMTP reply ends the send.
    if (reply.tooLong) return fail(kTooLong);
    switch (state_) {
    case State::SmtpGreeting: greeted(reply); break;
    case State::Ehlo: case State::Helo: ehloAnswered(reply); break;
    case State::StartTls:
        if (reply.code != 220) return fail("SMTP server refused STARTTLS");
        askUpgrade(State::SmtpTls, ReplyReader::Mode::Smtp);
        break;
    case State::MailFrom:
        if (reply.code != 250) return fail(kNotPositive);
        enterState(State::RcptTo);
        send("RCPT TO:<" + config_.rcptTo + ">\r\n");
        break;
    case State::RcptTo:
        if (reply.code != 250 && reply.code != 251) {
            // Only a 5xx reply marks the recipient as refused for good; a 4xx leaves relayRefused
            // false.
            outcome_.relayRefused = reply.code >= 500 && reply.code <= 599;
            return fail(kRefused);
        }
        enterState(State::Data);
        send("DATA\r\n");
        break;
    case State::Data:
        if (reply.code != 354) return fail(kNotPositive);
        sendData();
        break;
    case State::DataEnd:
        if (reply.code != 250) return fail(kRefused);
        // Set before QUIT is answered: a close, send failure or timeout in Quit ends through
        // finish, so sent stays true.
        outcome_.sent = true;
        enterState(State::Quit);
        send("QUIT\r\n");
        outcome_.smtpPassed = true;
        break;
    case State::Quit: finish(); break;
    // The AUTH states reach this branch; their reply goes to the exchange.
    default: handleAuth(reply); break;
    }
}

void SmtpClientSession::greeted(const ServerReply& reply) {
    if (reply.code != 220) return fail("SMTP server is not functioning properly");
    enterState(State::Ehlo);
    send("EHLO " + ehloName_ + "\r\n");
}

void SmtpClientSession::ehloAnswered(const ServerReply& reply) {
    // 500, 502 or 554 to EHLO falls back to HELO once; a refused HELO fails.
    if (state_ == State::Ehlo && (reply.code == 500 || reply.code == 502 || reply.code == 554)) {
        enterState(State::Helo);
        send("HELO " + ehloName_ + "\r\n");
        return;
    }
    if (reply.code != 250) return fail(kNotPositive);
    if (config_.smtpSecurity == 1 && !smtpTlsDone_) {
        // No credential and no mail before the connection is encrypted.
        const std::vector<std::string> keywords = SmtpProxyText::EhloKeywords(reply.lines);
        // After HELO there are no keywords to look at, so an account that asks for STARTTLS fails
        // there too.
        if (state_ != State::Ehlo || std::find(keywords.begin(), keywords.end(), "STARTTLS") == keywords.end()) {
            // The user must act on it: logged at the default level too.
            MiscFuncs::WriteLog(0, "#", "SMTP server does not offer STARTTLS, which the account asks for: " +
                                            config_.smtpHost);
            return fail("SMTP server does not offer STARTTLS, which the account asks for");
        }
        enterState(State::StartTls);
        send("STARTTLS\r\n");
        return;
    }
    // After HELO nothing is offered, so Begin yields nothing and nextMechanism goes straight to
    // MAIL.
    if (state_ == State::Ehlo) parseEsmtp(reply);
    nextMechanism();
}

// The mechanisms of every "AUTH" line of the EHLO reply (its continuation lines
// and its last line alike).
void SmtpClientSession::parseEsmtp(const ServerReply& reply) { auth_.Offer(reply.lines); }

void SmtpClientSession::mailFrom() {
    progress(3, "Sending msg - Composing message..");
    enterState(State::MailFrom);
    send("MAIL FROM:<" + config_.mailFrom + ">\r\n");
}

void SmtpClientSession::sendData() {
    enterState(State::DataEnd);
    // The whole message with its final "." goes out as one Send action; the log shows only its
    // size.
    std::string data = SmtpText::DataBlock(config_.message);
    note("sent", "the message, " + std::to_string(data.size()) + " octets, and the final \".\"");
    // The error text quotes "." as the client's last words after the message.
    outcome_.lastCommand = ".";
    actions_.push_back({SmtpAction::Kind::Send, std::move(data), 0});
}

// ---------------------------------------------------------------- the end

std::string SmtpClientSession::stateFailureLine() const {
    // The line a close or a timeout adds for the current state.
    switch (state_) {
    case State::SmtpGreeting:
        return connected_ ? "SMTP server is not functioning properly" : "Unable to connect to SMTP server";
    case State::RcptTo: case State::DataEnd: return std::string(kRefused);
    default: return std::string(kNotPositive);
    }
}

void SmtpClientSession::fail(std::string_view line, bool quoteLastExchange) {
    if (!line.empty()) addError(line);
    // Quotes the last command and reply below the error lines, both already masked or cleaned.
    if (quoteLastExchange)
        outcome_.lastError += "\r\nClient sent: " + outcome_.lastCommand + "\r\nServer replied: " + outcome_.lastReply + "\r\n";
    // QUIT is sent without waiting for its reply; the Close from finish follows it at once.
    if (connected_) {
        note("sent", "QUIT");
        actions_.push_back({SmtpAction::Kind::Send, "QUIT\r\n", 0});
    }
    finish();
}

void SmtpClientSession::finish() {
    actions_.push_back({SmtpAction::Kind::Close, {}, 0});
    progress(4, "Sending msg - Completed");
    enterState(State::Done);
    connected_ = false;
}

// ---------------------------------------------------------------- AUTH (protocol/SmtpClientAuth.h)

void SmtpClientSession::nextMechanism() {
    // Begin yields nothing when no offered mechanism is left or there is no user name: MAIL then
    // goes ahead without authentication.
    if (const std::optional<std::string> command = auth_.Begin()) {
        enterState(State::AuthStart);
        return send(*command);
    }
    mailFrom();
}

void SmtpClientSession::handleAuth(const ServerReply& reply) {
    const SmtpAuthStep step = auth_.Answer(reply.code, reply.lastLineText());
    switch (step.kind) {
    case SmtpAuthStep::Kind::Send:
        // The session state follows the exchange's stage, so the log and inAuth cover every AUTH
        // step.
        switch (auth_.stage()) {
        case SmtpAuthExchange::Stage::Step1: enterState(State::AuthStep1); break;
        case SmtpAuthExchange::Stage::Step2: enterState(State::AuthStep2); break;
        case SmtpAuthExchange::Stage::Cancel: enterState(State::AuthCancel); break;
        default: break;
        }
        return send(step.bytes, step.secret ? Secret::Whole : Secret::None);
    case SmtpAuthStep::Kind::Authenticated: return mailFrom();
    case SmtpAuthStep::Kind::Refused:
        // Only a 535 brings an error line; after it the next mechanism is tried, and once none is
        // left MAIL goes ahead unauthenticated.
        if (!step.error.empty()) addError(step.error);
        return nextMechanism();
    }
}

}  // namespace protocol
