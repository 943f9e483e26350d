#pragma once
// POP3ServerForm: the local POP3 server that hands the admitted mail (each account's
// InBox) to the user's own mail program, one mailbox per account (RFC 1939; the
// protocol itself is Pop3ServerSession).
//
// The form owns the sockets and only carries bytes: item 0 of `POP3Server` listens
// on 127.0.0.1; items 1 to 255 each carry one session, in the slot found by searching
// onward from the slot taken last. Only a client whose address is the local address
// of its connection is served.
//
// Bounds: the form reads from a socket only what the session can hold (InputRoom) and
// only while the output still queued for that client is below kSendLowWater, so a
// client that sends without reading holds no more than that much of our memory; a
// message goes out piece by piece as the queue drains. A session that neither
// completes a command line nor takes any of its output for [options] ServerTimeOuts
// minutes (15 when blank) is closed, however slowly it sends the bytes of a line. Every session ends
// exactly once, through CloseSession, which pairs the BeginBusy of its acceptance with
// one EndBusy.
//
// Who is served: only the user's own processes. Before the greeting, the owner of
// the client's end of the connection is looked up in the kernel's socket table
// (platform/PeerOwner.h); a client of another user, or one the table does not list,
// is closed without a byte and logged (LogLevel 0 at most once a minute, with the
// count). Other users cannot even try a password.
//
// Logins: the LoginThrottle lets at most about one password a second be checked over
// all connections and refuses the others at once, unchecked; a wrong password that was
// checked is answered kLoginFailureDelayMs after it came, a right one at once. The
// delay is each session's own: nobody's answer waits for another connection's
// guesses, so the user's mail program is never held up behind a guesser for longer
// than the guessing lasts. The waits run on timLogin: nothing blocks the event thread,
// and a session that ends meanwhile (the client left, the form unloaded) is simply not
// answered; its wrong password has used up its share of the rate all the same.
//
// Loading reads the session time-out (ProgramSettings::ServerTimeoutSeconds); the port text is the one start-up read from
// [options] POP3ServerPort (blank means 3110), so a changed port takes effect at the
// next start. A port that cannot be had is told in a message box, and the server then
// does not listen until it is loaded again.

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/program/ProgramSettings.h"
#include "core/util/CountedReport.h"
#include "platform/SocketArray.h"
#include "platform/TimerControl.h"

class CMessages;
namespace protocol {
class LoginThrottle;
class Pop3ServerSession;
}

class POP3ServerForm : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultPort = 3110;
    static constexpr int kDefaultTimeOutMinutes = SettingDefaults::kServerTimeoutMinutes;
    // Output queued for one client above which the form stops producing for it.
    static constexpr qint64 kSendLowWater = 256 * 1024;
    static constexpr int kIdleCheckMs = 1000;
    // dovecot's auth_failure_delay.
    static constexpr int kLoginFailureDelayMs = 2000;

    // What the main window may want to hear; either may be left empty.
    struct Hooks {
        std::function<void(int slot)> SessionStarted;
        // account is "" for a session that never logged in; removed counts the
        // messages its QUIT deleted.
        std::function<void(int slot, const std::string& account, std::size_t removed)> SessionEnded;
    };

    explicit POP3ServerForm(CMessages& messages, QObject* parent = nullptr);
    ~POP3ServerForm() override;

    // Starts listening on the port text; false (after the message box) when the port
    // cannot be had.
    bool Form_Load(std::string_view portText);
    // Ends every session (none of them deletes anything) and stops listening.
    void Form_Unload();

    platform::SocketArray& POP3Server() { return sockets_; }
    // Read-only, for the connection monitor.
    const platform::SocketArray& POP3Server() const { return sockets_; }
    platform::TimerControl& timIdle() { return idleTimer_; }
    // Answers the logins whose delay is over; armed while one waits.
    platform::TimerControl& timLogin() { return loginTimer_; }
    bool Listening() const;
    quint16 Port() const;
    int TimeOutSeconds() const { return timeOutSeconds_; }
    int SessionCount() const;
    const protocol::Pop3ServerSession* Session(int slot) const;
    const protocol::LoginThrottle& LoginThrottle() const { return *throttle_; }

    // Ends the session of the slot (no UPDATE state); nothing when the slot is free.
    void CloseSession(int slot);
    // The next free slot from the one taken last, or -1 (logged) when all are taken.
    int FindFreeSession();

    Hooks hooks;

private:
    struct Slot {
        std::shared_ptr<protocol::Pop3ServerSession> session;
        qint64 lastActivity = 0;
        qint64 loginDue = -1;  // when the login waiting is answered; -1: none waits
        bool driving = false;
        bool again = false;
    };

    void POP3Server_ConnectionRequest(int index, int requestId);
    void POP3Server_DataArrival(int index);
    void POP3Server_Close(int index);
    void POP3Server_Error(int index, int number, const QString& description);
    void POP3Server_SendProgress(int index);
    void timIdle_Timer();
    void timLogin_Timer();

    void drive(int slot);
    bool step(int slot, protocol::Pop3ServerSession& session);
    void flush(int slot, protocol::Pop3ServerSession& session);
    // Answers the session's judged PASS when its time has come (true), else makes
    // sure the login timer will come back for it.
    bool answerLoginWhenDue(Slot& s, protocol::Pop3ServerSession& session);
    qint64 loginDueFor(bool failed) const;
    // False (the client closed and logged) when the client is not the user's own.
    bool admitPeer(int slot);
    void armLoginTimer();
    static int ReadTimeOutSeconds();
    std::string title() const;

    CMessages& messages_;
    platform::SocketArray sockets_;
    platform::TimerControl idleTimer_;
    platform::TimerControl loginTimer_;
    std::unique_ptr<protocol::LoginThrottle> throttle_;
    logs::CountedReport foreignPeers_{60 * 1000};
    std::array<Slot, platform::SocketArray::kMaxSessions + 1> slots_{};
    int timeOutSeconds_ = kDefaultTimeOutMinutes * 60;
    // The buffer a session's output was last taken into; flush hands it back.
    std::string spareOutput_;
    bool loaded_ = false;
};
