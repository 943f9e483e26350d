#include "dialogs/AccountTest.h"

#include "core/util/MiscUtils.h"
#include "engines/CEsmtp.h"
#include "protocol/SmtpClientAuth.h"
#include "platform/SocketControl.h"

namespace dialogs {

struct AccountTest::State {
    platform::SocketControl TestSocket;
    std::unique_ptr<CEsmtp> esmtp;  // the client of the running test
    bool running = false;
    bool abandoned = false;
};

std::optional<MissingField> FirstMissingField(const MailAccount& a) {
    struct Check {
        const std::string& text;
        AccountField field;
        const char* message;
    };
    const Check checks[] = {
        {a.EMailAddress, AccountField::Address, "E-mail address not specified!"},
        {a.POP3UserName, AccountField::POP3UserName, "POP3 username not specified!"},
        {a.POP3Password, AccountField::POP3Password,
         "You must enter your email password.  It was given to you at the time you setup your email!"},
        {a.POP3Server, AccountField::POP3Server, "POP3 server not specified!"},
        {a.POP3ServerPort, AccountField::POP3ServerPort, "POP3 server port not specified!"},
        {a.SMTPServer, AccountField::SMTPServer, "SMTP server not specified!"},
        {a.SMTPServerPort, AccountField::SMTPServerPort, "SMTP server port not specified!"},
    };
    for (const Check& c : checks)
        if (text::TrimBlanks(c.text).empty()) return MissingField{c.field, c.message};
    return std::nullopt;
}

// Exactly the AUTH of the account's real sends: POP3 before SMTP (type 1) sends none,
// so the POP3 password never goes to the SMTP server, whatever it offers.
SmtpLogin TestLoginOf(const MailAccount& a) {
    const protocol::SmtpAccountAuth auth = protocol::SmtpAccountAuthOf(a);
    return {auth.authUser, auth.authPassword};
}

AccountTest::AccountTest() : state_(std::make_shared<State>()) {}

AccountTest::~AccountTest() {
    if (!state_->running) return;
    // Run still holds the state: the socket stays until the client lets go of it.
    // Releasing the client makes its call return at once without touching it again.
    state_->abandoned = true;
    state_->esmtp.reset();
}

bool AccountTest::Running() const { return state_->running; }

AccountTestOutcome AccountTest::Run(const MailAccount& a) {
    AccountTestOutcome out;
    if (state_->running) {
        out.lastError = "An account test is running already\r\n";
        return out;
    }
    const std::shared_ptr<State> state = state_;  // outlives this object if need be
    state->running = true;
    const SmtpLogin login = TestLoginOf(a);
    state->esmtp = std::make_unique<CEsmtp>();
    state->esmtp->SetTestSecurity(a.POP3Security, a.SMTPSecurity);
    state->esmtp->TestAccount(text::TrimBlanks(a.EMailAddress), text::TrimBlanks(a.SMTPServer),
                      text::TrimBlanks(a.SMTPServerPort), a.SMTPRequiresAuth, a.SMTPAuthType, login.user,
                      login.password, text::TrimBlanks(a.POP3Server), text::TrimBlanks(a.POP3ServerPort),
                      text::TrimBlanks(a.POP3UserName), a.POP3Password, state->TestSocket);
    state->running = false;
    const std::unique_ptr<CEsmtp> esmtp = std::move(state->esmtp);
    out.abandoned = state->abandoned || !esmtp;
    if (out.abandoned) return out;
    out.pop3Passed = esmtp->Pop3Passed;
    out.smtpPassed = esmtp->SmtpPassed;
    out.lastError = esmtp->LastError;
    return out;
}

}  // namespace dialogs
