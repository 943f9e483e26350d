/*
 * Sends one of the program's own mails over a socket the caller supplies. SendMessage records the
 * account and recipient, and send then loads the account's settings, generates the bodies, refuses
 * unknown security and builds the message head. It runs an SmtpClientSession through
 * SmtpSocketDriver and copies the session's outcome into the public fields. For a test mail,
 * TestAccount sets the server fields first and readAccount leaves them alone. Exceptions are
 * logged and give false, and the send progress display is hidden again on every way out of send.
 */
#include "engines/CEsmtp.h"

#include <exception>

#include "core/model/Address.h"
#include "core/util/Digest.h"
#include "core/program/InstallationSecret.h"
#include "core/util/Log.h"
#include "core/program/MailAccount.h"
#include "core/util/MiscUtils.h"
#include "protocol/SmtpClientAuth.h"
#include "protocol/SmtpClientSession.h"
#include "engines/SmtpSocketDriver.h"
#include "protocol/SmtpText.h"
#include "platform/ProgressDisplay.h"
#include "platform/SocketControl.h"

namespace {

// An account's port; 0 (no connection can be made) when it is no port.
int portNumber(std::string_view text, int blankPort) { return Accounts::ServerPort(text, blankPort).value_or(0); }

// Keeps only what ParseAddress returns, so MAIL FROM and RCPT TO get the address without the
// display name it fills into name.
std::string bareAddress(std::string_view value) {
    std::string name;
    return MiscFuncs::ParseAddress(value, name);
}

}  // namespace

std::string CEsmtp::Base64EncodeString(std::string_view text) { return digest::Base64Encode(text); }

void CEsmtp::GenerateMessages(MessageType kind) {
    try {
        // A failure while generating is only logged; the send still goes on with whatever bodies
        // were set.
        OwnMails::Generate(kind, Recipient, AccountAddress, *this);
    } catch (const std::exception& e) {
        MiscFuncs::WriteLog(1, "#", std::string("Error in CESMTP::GenerateMessages ") + e.what());
    }
}

// For a test, only the display name is set, and it is the address itself; the server, port and
// login fields keep the values TestAccount put there.
void CEsmtp::readAccount(MessageType kind) {
    const MailAccount account = Accounts::LoadAccount(Accounts::ProgramAccounts(), AccountAddress);
    displayName_ = kind == MessageType::Test ? AccountAddress : account.DisplayName;
    if (kind == MessageType::Test) return;
    smtpServer_ = account.SMTPServer;
    smtpPort_ = portNumber(account.SMTPServerPort, Accounts::kSmtpPort);
    smtpSecurity_ = account.SMTPSecurity;
    const protocol::SmtpAccountAuth auth = protocol::SmtpAccountAuthOf(account);
    pop3Security_ = static_cast<std::int16_t>(auth.pop3Security);
    pop3Server_ = auth.pop3Server;
    authUser_ = auth.authUser;
    authPassword_ = auth.authPassword;
    // Without a POP3 server, the POP3 user, password and port keep their earlier values.
    if (MiscFuncs::IsBlank(auth.pop3Server)) return;
    pop3User_ = auth.pop3User;
    pop3Password_ = auth.pop3Password;
    pop3Port_ = portNumber(auth.pop3Port, Accounts::kPop3Port);
}

bool CEsmtp::SendMessage(MessageType kind, std::string_view account, std::string_view recipient,
                         std::string_view subject, platform::SocketControl& socket) {
    try {
        AccountAddress = account;
        Recipient = recipient;
        return send(kind, subject, socket);
    } catch (const std::exception& e) {
        MiscFuncs::WriteLog(1, "#", std::string("Error in CESMTP::SendMessage ") + e.what());
        modProgress::HideSendProgress();
        return false;
    }
}

bool CEsmtp::send(MessageType kind, std::string_view subject, platform::SocketControl& socket) {
    // These watches turn false if this object or the socket is destroyed while a wait lets events
    // run; after that, neither may be touched.
    const platform::AliveToken::Watch alive = alive_.watch();
    const platform::AliveGuard socketAlive(&socket);
    modProgress::ShowSendProgress();
    modProgress::SetSendProgressMax(4);
    // The results are cleared first so that values from an earlier send on the same object never
    // carry over.
    RelayRefused = false;
    SmtpPassed = false;
    Pop3Passed = false;
    LastError.clear();
    readAccount(kind);
    GenerateMessages(kind);
    // The warning about unreadable texts lets events run: the owner or the socket's
    // window may be gone.
    if (!alive || !socketAlive) {
        modProgress::HideSendProgress();
        return false;
    }
    if (socket.state() != platform::SocketControl::kClosed) socket.close();
    // A security nobody can tell the meaning of is not taken for plain text: no connection.
    if (pop3Security_ == Accounts::kUnknownSecurity || smtpSecurity_ == Accounts::kUnknownSecurity) {
        std::string fault = Accounts::SecurityFault(Accounts::ProgramAccounts(), AccountAddress);
        // Used when the stored account gives no text for the fault; LastError then holds this
        // single line and no connection is attempted.
        if (fault.empty()) fault = "the security of its servers is not None, STARTTLS or SSL/TLS";
        LastError = "Account " + AccountAddress + ": " + fault + "\r\n";
        MiscFuncs::WriteLog(0, "#", "SMTP Error! Account " + AccountAddress + ": " + fault);
        modProgress::HideSendProgress();
        return false;
    }

    OwnMails::MailHead head{kind, displayName_, AccountAddress, Recipient, std::string(subject),
                            MiscFuncs::NewGuidString(), {}, OwnMails::NewBoundary(), InstallationSecret::Key()};
    // messageIdDomain is filled after the head is built, from the local host name and the socket's
    // local IP.
    const std::string hostName = platform::SocketControl::localHostName();
    head.messageIdDomain = protocol::SmtpText::MessageIdDomain(hostName, socket.localIP());
    if (kind == MessageType::Test) {
        MiscFuncs::WriteLog(1, "i", "Testing smtp server " + smtpServer_ + " on port " + std::to_string(smtpPort_));
    }
    protocol::SmtpClientSession session({pop3Server_, pop3Port_, pop3User_, pop3Password_, smtpServer_, smtpPort_,
                                        authUser_, authPassword_, hostName, bareAddress(AccountAddress),
                                        bareAddress(Recipient), OwnMails::ComposeMessage(head, *this),
                                        pop3Security_, smtpSecurity_});
    // When run gives false, "Remote host disconnected" is appended and the send counts as failed,
    // whatever the session recorded.
    const bool ran = engines::SmtpSocketDriver(socket, session, alive).run();
    // The object is gone, so it returns at once without copying the outcome into its fields.
    if (!alive) {
        modProgress::HideSendProgress();
        return false;
    }
    const protocol::SmtpOutcome& outcome = session.outcome();
    SmtpPassed = outcome.smtpPassed;
    Pop3Passed = outcome.pop3Passed;
    RelayRefused = outcome.relayRefused;
    LastError = outcome.lastError;
    if (!ran) LastError += "Remote host disconnected\r\n";
    const bool sent = ran && outcome.sent;
    // A failure towards the provider is the user's to act on: the account and why.
    if (!sent) MiscFuncs::WriteLog(0, "#", "SMTP Error! Account " + AccountAddress + ": " + LastError);
    modProgress::HideSendProgress();
    // The socket is closed only after a run that completed, so the caller gets it back closed.
    if (ran && socket.state() != platform::SocketControl::kClosed) socket.close();
    return sent;
}

// Fills the server fields and then sends the test mail from the account to itself; readAccount
// skips loading for the Test kind, so these values are used. The security comes from
// SetTestSecurity or from an earlier call.
bool CEsmtp::TestAccount(std::string_view account, std::string_view smtpServer, std::string_view smtpPort,
                         std::int16_t /*requiresAuth*/, std::int16_t /*authType*/, std::string_view authUser,
                         std::string_view authPassword, std::string_view pop3Server, std::string_view pop3Port,
                         std::string_view pop3User, std::string_view pop3Password,
                         platform::SocketControl& socket) {
    try {
        smtpServer_ = smtpServer;
        smtpPort_ = portNumber(smtpPort, Accounts::kSmtpPort);
        authUser_ = authUser;
        authPassword_ = authPassword;
        pop3Server_ = pop3Server;
        // A blank port keeps the previous pop3Port_, which is 110 unless an earlier call changed
        // it.
        if (!MiscFuncs::IsBlank(pop3Port)) pop3Port_ = portNumber(pop3Port, Accounts::kPop3Port);
        pop3User_ = pop3User;
        pop3Password_ = pop3Password;
        return SendMessage(MessageType::Test, account, account, "Glimmerpost test message", socket);
    } catch (const std::exception& e) {
        MiscFuncs::WriteLog(1, "#", std::string("Error in CESMTP::AddNewMessage ") + e.what());
        return false;
    }
}
