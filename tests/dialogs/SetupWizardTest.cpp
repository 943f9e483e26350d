// The setup wizard's pages, checks and account list, with the account test played by
// the test.
#include "SetupWizardFixture.h"

#include <QComboBox>

#include <filesystem>

#include "core/util/Log.h"
#include "core/mailclients/MailClientFiles.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

TEST_F(SetupWizardTest, ManualConfigurationGivesOnePlaceholderAccountAndNeedsATest) {
    auto& w = make();
    // On the first page the Back button is disabled.
    EXPECT_FALSE(button("bBack")->isEnabled());
    // Choosing oManual leads straight to the accounts page (page 3). It holds one placeholder
    // account whose address is kManualAddress and whose ports are the standard POP3 and SMTP
    // defaults, 110 and 25.
    toAccounts("oManual");
    ASSERT_EQ(w.Page(), 3);
    ASSERT_EQ(w.Accounts().size(), 1u);
    EXPECT_EQ(w.Accounts()[0].EMailAddress, dialogs::SetupWizard::kManualAddress);
    EXPECT_EQ(child<QSpinBox>("tPOP3ServerPort")->value(), 110);
    EXPECT_EQ(child<QSpinBox>("tSMTPServerPort")->value(), 25);
    // The placeholder is untested. With only one account the delete button stays disabled.
    EXPECT_FALSE(testedShown());
    EXPECT_FALSE(button("bDeleteAcount")->isEnabled());

    // Next is refused while no account is tested, so the wizard stays on page 3 and shows exactly
    // one prompt.
    w.NextClicked();
    EXPECT_EQ(w.Page(), 3);
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0].text,
              "You have to configure atleast one POP3 account in order for Glimmerpost to operate correctly!");
    // Nothing was saved: either the test folder is still empty or accounts.ini was never written
    // to it.
    EXPECT_TRUE(fs::is_empty(dir()) || !fs::exists(ProgramFiles::AccountsIniPath()));
}

TEST_F(SetupWizardTest, TheTestFindsTheFirstBlankFieldAndAPassedTestMarksTheAccount) {
    // Log level 1 makes the wizard's account-test messages reach programLog, which the searches
    // below depend on.
    logs::SetLogLevel(1);
    auto& w = make();
    toAccounts("oOutlookExpress");
    ASSERT_EQ(w.Accounts().size(), 2u);
    // The first account (alice) has no password yet. TEST is refused with one critical box, and
    // the played test is never reached, so tested_ stays empty.
    button("bTest")->click();
    ASSERT_EQ(promptTexts(), std::vector<std::string>{
                                 "You must enter your email password.  It was given to you at the time you setup "
                                 "your email!"});
    EXPECT_EQ(prompts_[0].kind, Prompt::Kind::Critical);
    EXPECT_TRUE(tested_.empty());

    fillAccount("secret");
    // testPasses_ decides how the played test ends. Going by the expected box, false ends it with
    // the reply -ERR no. That reply shows in the box, AccountTested stays 0, and the failure is
    // logged with the address.
    testPasses_ = false;
    button("bTest")->click();
    EXPECT_EQ(prompts_.back().text, "Account test failed!!\r\nServer replied: -ERR no");
    EXPECT_EQ(w.Accounts()[0].AccountTested, 0);
    EXPECT_NE(programLog().find("Account test failedalice@example.comServer replied"), std::string::npos);

    testPasses_ = true;
    button("bTest")->click();
    // tested_ records every account handed to the played test: the failed run and this one. Index
    // 1 is the passed run, and it shows the port passed on as the string "110".
    ASSERT_EQ(tested_.size(), 2u);
    EXPECT_EQ(tested_[1].POP3Password, "secret");
    EXPECT_EQ(tested_[1].POP3ServerPort, "110");
    // A passed test sets AccountTested to 1 and shows the tested mark.
    EXPECT_EQ(w.Accounts()[0].AccountTested, 1);
    EXPECT_TRUE(testedShown());
    EXPECT_NE(programLog().find("Account alice@example.comhas been successfuly tested"), std::string::npos);
}

TEST_F(SetupWizardTest, SelectingKeepsTheTestAndEveryChangedSettingLosesIt) {
    auto& w = make();
    toAccounts("oOutlookExpress");
    authResult_ = Auth{0, "bob-smtp", ""};  // what bob already has: no change
    // Each entry changes one setting that the test depends on. The loop retests bob before each
    // change, so every change is checked against a freshly tested account.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"user name", [&] { type("tPOP3UserName", "other"); }},
        {"POP3 server", [&] { type("tPOP3Server", "pop2.example.com"); }},
        {"POP3 port", [&] { child<QSpinBox>("tPOP3ServerPort")->setValue(995); }},
        {"SMTP port", [&] { child<QSpinBox>("tSMTPServerPort")->setValue(587); }},
        {"SPA", [&] { child<QCheckBox>("cbPOP3UseSPA")->click(); }},
        {"requires auth", [&] { child<QCheckBox>("cbSMTPServerRequiresAuthentication")->click(); }},
        {"address", [&] { type("tEMailAddress", "robert@example.com"); }},
        {"authentication", [&] {
             // This result differs from bob's type 0 and bob-smtp, so OK in the authentication
             // dialog counts as a change.
             authResult_ = Auth{3, "someone", "pw"};
             child<QToolButton>("bSMTPAuthConfig")->click();
         }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        // Each round starts on bob (index 1), fills the password and turns SMTP authentication on,
        // so the toggle and the auth button both have something to change.
        selectAccount(1);
        fillAccount("pw");
        if (!child<QCheckBox>("cbSMTPServerRequiresAuthentication")->isChecked())
            child<QCheckBox>("cbSMTPServerRequiresAuthentication")->click();
        button("bTest")->click();
        ASSERT_EQ(w.Accounts()[1].AccountTested, 1);
        // Switching to alice and back is not a change, so the tested flag and mark survive.
        selectAccount(0);
        selectAccount(1);
        // authResult_ still equals what bob holds here, since it is only replaced inside the last
        // change.
        child<QToolButton>("bSMTPAuthConfig")->click();  // OK without a change
        EXPECT_EQ(w.Accounts()[1].AccountTested, 1);
        EXPECT_TRUE(testedShown());
        change();
        EXPECT_EQ(w.Accounts()[1].AccountTested, 0);
        EXPECT_FALSE(testedShown());
    }
    // After the last round bob keeps what the auth dialog returned: type 3 and user someone.
    EXPECT_EQ(w.Accounts()[1].SMTPAuthType, 3);
    EXPECT_EQ(w.Accounts()[1].SMTPAuthUserName, "someone");
}

// The literal is split as "b\xf6" "b" because a hex escape swallows every following hex digit, and
// b is one. The explicit lengths 3 and 15 keep the strings to exactly these bytes.
TEST_F(SetupWizardTest, FieldsThatAreNotUtf8KeepTheirBytesAsTheyAreEdited) {
    // A user name and server from the mail program in Latin-1, as many old settings are.
    const std::string user("b\xf6" "b", 3), server("p\xf6p.example.com", 15);
    // The keys are written before make(), so the wizard reads these bytes when it builds bob's
    // account.
    Registry::SetStringValue(kBobKey, "POP3 User Name", user);
    Registry::SetStringValue(kBobKey, "POP3 Server", server);
    auto& w = make();
    toAccounts("oOutlookExpress");
    selectAccount(1);
    QLineEdit* name = child<QLineEdit>("tPOP3UserName");
    // Moving the cursor to the end without selecting means the typed 2 is appended after the
    // existing bytes instead of replacing them.
    name->end(false);
    QTest::keyClicks(name, "2");
    emit child<QLineEdit>("tEMailAddress")->editingFinished();  // not edited: no box
    // No prompt at all: neither the untouched address nor the non-UTF-8 fields raised an error
    // box.
    EXPECT_TRUE(prompts_.empty()) << ::testing::PrintToString(promptTexts());
    // The edited name keeps its Latin-1 byte with 2 appended. The server, never edited, keeps its
    // bytes unchanged.
    EXPECT_EQ(w.Accounts()[1].POP3UserName, user + "2");
    EXPECT_EQ(w.Accounts()[1].POP3Server, server);
    EXPECT_EQ(w.Accounts()[1].EMailAddress, "bob@example.com");
}

TEST_F(SetupWizardTest, AddingAndEditingRefuseTheSameAddressInAnyLetterCase) {
    auto& w = make();
    toAccounts("oOutlookExpress");
    // answer is what the played input box returns, with nullopt standing for a cancelled box. box
    // is the single expected prompt text, with "-" meaning no prompt and no change.
    struct Case {
        std::optional<QString> answer;
        std::string box;  // "" = added
    };
    const std::vector<Case> cases = {
        {QStringLiteral("BOB@example.com"),
         "Found duplicate e-mail address BOB@example.com\r\nIt will not be added due to ambiguity"},
        {QStringLiteral("not an address"), "Entered e-mail address is not valid"},
        {QStringLiteral(""), "Entered e-mail address is not valid"},
        {std::nullopt, "-"},
        {QStringLiteral("  carol@example.com "), ""},
    };
    for (const Case& c : cases) {
        prompts_.clear();
        // inputAnswer_ is what the played input dialog returns for this click.
        inputAnswer_ = c.answer;
        const std::size_t before = w.Accounts().size();
        button("bAddAccount")->click();
        // Cancelled input: no box and no new account.
        if (c.box == "-") {
            EXPECT_TRUE(prompts_.empty());
            EXPECT_EQ(w.Accounts().size(), before);
        } else if (c.box.empty()) {
            EXPECT_TRUE(prompts_.empty());
            ASSERT_EQ(w.Accounts().size(), before + 1);
            EXPECT_EQ(w.Accounts().back().EMailAddress, "carol@example.com");
            // The new account becomes current, and its index equals the old count. For example,
            // with 2 accounts before, carol is index 2.
            EXPECT_EQ(w.CurrentAccount(), static_cast<int>(before));
            EXPECT_EQ(child<QComboBox>("cbAccounts")->currentText(), QStringLiteral("carol@example.com"));
        } else {
            ASSERT_EQ(promptTexts(), std::vector<std::string>{c.box});
            EXPECT_EQ(w.Accounts().size(), before);
        }
    }
    // The first input dialog was shown with this prompt and title.
    ASSERT_FALSE(inputs_.empty());
    EXPECT_EQ(inputs_[0].prompt, QStringLiteral("Enter new account e-mail address"));
    EXPECT_EQ(inputs_[0].title, QStringLiteral("Glimmerpost Setup Wizard"));

    prompts_.clear();
    setEmail(QStringLiteral("Alice@Example.com"));
    EXPECT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(w.Accounts().back().EMailAddress, "carol@example.com");
    EXPECT_EQ(child<QLineEdit>("tEMailAddress")->text(), QStringLiteral("carol@example.com"));
    // A refused address typed just before TEST stops the test.
    child<QLineEdit>("tEMailAddress")->setText(QStringLiteral("bob@EXAMPLE.com"));
    // TEST checks the typed address first. The refusal puts the stored address back in the field,
    // and the played test is never called.
    button("bTest")->click();
    EXPECT_TRUE(tested_.empty());
    EXPECT_EQ(child<QLineEdit>("tEMailAddress")->text(), QStringLiteral("carol@example.com"));
    // A distinct address is accepted, and the account list's entry follows it.
    setEmail(QStringLiteral("caroline@example.com"));
    EXPECT_EQ(w.Accounts().back().EMailAddress, "caroline@example.com");
    EXPECT_EQ(child<QComboBox>("cbAccounts")->currentText(), QStringLiteral("caroline@example.com"));
}

TEST_F(SetupWizardTest, DontConfigureRemovesOnlyAfterYesAndOnlyThenMovesOn) {
    auto& w = make();
    toAccounts("oOutlookExpress");
    fillAccount("pw");
    button("bTest")->click();
    selectAccount(1);
    fillAccount("pw");
    button("bTest")->click();
    selectAccount(0);

    // answers_ queues the replies to the next question boxes. No leaves both accounts in place and
    // the wizard on page 3.
    answers_ = {Prompt::Answer::No};
    button("bDeleteAcount")->click();
    EXPECT_EQ(prompts_.back().text, "Are you sure that you DO NOT want to protect alice@example.com by Glimmerpost?");
    // defaultButton 2 preselects the second button, No.
    EXPECT_EQ(prompts_.back().defaultButton, 2);
    EXPECT_EQ(w.Accounts().size(), 2u);
    EXPECT_EQ(w.Page(), 3);

    // With both accounts tested, Yes removes alice. With no untested account left, the wizard
    // moves on to page 4 by itself.
    answers_ = {Prompt::Answer::Yes};
    button("bDeleteAcount")->click();
    ASSERT_EQ(w.Accounts().size(), 1u);
    EXPECT_EQ(w.Accounts()[0].EMailAddress, "bob@example.com");
    // Only one account is left, so deleting is disabled again.
    EXPECT_FALSE(button("bDeleteAcount")->isEnabled());
    EXPECT_EQ(w.Page(), 4);
}

TEST_F(SetupWizardTest, UntestedAccountsAreNamedAndYesKeepsThePage) {
    auto& w = make();
    toAccounts("oOutlookExpress");
    fillAccount("pw");
    button("bTest")->click();
    // Only alice is tested, so Next names bob as not configured. Yes means keep configuring and
    // stays on page 3.
    answers_ = {Prompt::Answer::Yes};
    w.NextClicked();
    EXPECT_EQ(w.Page(), 3);
    EXPECT_EQ(prompts_.back().text, "The following account(s) have not been configured!\r\nbob@example.com\r\n"
                                    "Do you wish to continue configuring listed above account(s)?");
    answers_ = {Prompt::Answer::No};
    // No moves on to the aliases page (4) despite the untested account.
    w.NextClicked();
    EXPECT_EQ(w.Page(), 4);
}

TEST_F(SetupWizardTest, BackToTheMailProgramRebuildsTheList) {
    auto& w = make();
    toAccounts("oOutlookExpress");
    inputAnswer_ = QStringLiteral("carol@example.com");
    button("bAddAccount")->click();
    ASSERT_EQ(w.Accounts().size(), 3u);
    // Back from the accounts page drops every account, including the added carol, and empties the
    // combo box. The following Next rebuilds only the two read from the mail program's settings.
    w.BackClicked();
    EXPECT_EQ(w.Page(), 2);
    EXPECT_TRUE(w.Accounts().empty());
    EXPECT_EQ(child<QComboBox>("cbAccounts")->count(), 0);
    w.NextClicked();
    EXPECT_EQ(w.Accounts().size(), 2u);
}

TEST_F(SetupWizardTest, NothingFoundStaysOnTheMailProgramPage) {
    auto& w = make();
    // The first Next reaches the mail program page (2).
    w.NextClicked();
    child<QRadioButton>("oOutlook")->setChecked(true);
    // With kDaveKey deleted, the oOutlook choice finds no POP3 account, so Next shows one box and
    // stays on page 2.
    ASSERT_TRUE(Registry::Store().DeleteKey(kDaveKey));
    w.NextClicked();
    EXPECT_EQ(w.Page(), 2);
    ASSERT_EQ(prompts_.size(), 1u);
    // Only the first 57 characters, the length of the literal, are compared.
    EXPECT_EQ(prompts_[0].text.substr(0, 57), "You do not seem to have any POP3 accounts Microsoft Outlo");
}

TEST_F(SetupWizardTest, WhileATestRunsNothingElseMoves) {
    auto& w = make();
    toAccounts("oOutlookExpress");
    fillAccount("pw");
    bool checked = false;
    // onTest_ runs inside the played test while the wizard is still testing. Back, Next and Cancel
    // are disabled, the testing frame shows, and Next, Cancel and close all leave the wizard open
    // on page 3.
    onTest_ = [&] {
        checked = true;
        EXPECT_TRUE(w.Testing());
        for (const char* b : {"bBack", "bNext", "bCancel"}) EXPECT_FALSE(button(b)->isEnabled()) << b;
        EXPECT_TRUE(child<QLabel>("AccountTestingFrame")->isVisible());
        w.NextClicked();
        w.CancelClicked();
        w.close();
        // Pumping events lets any queued close take effect before the visibility check.
        platform::PumpEvents();
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.Page(), 3);
    };
    button("bTest")->click();
    // checked proves onTest_ ran. Afterwards Testing() is false, Next is enabled again and the
    // frame is hidden.
    EXPECT_TRUE(checked);
    EXPECT_TRUE(prompts_.empty());
    EXPECT_FALSE(w.Testing());
    EXPECT_TRUE(button("bNext")->isEnabled());
    EXPECT_FALSE(child<QLabel>("AccountTestingFrame")->isVisible());
}

TEST_F(SetupWizardTest, AWizardDestroyedDuringItsTestIsNotTouchedAgain) {
    make();
    toAccounts("oOutlookExpress");
    fillAccount("pw");
    // The played test destroys the wizard. The click must return without any box from the
    // destroyed wizard.
    onTest_ = [&] { wizard_.reset(); };
    QPushButton* test = button("bTest");
    test->click();
    EXPECT_EQ(wizard_, nullptr);
    EXPECT_TRUE(prompts_.empty());
}

TEST_F(SetupWizardTest, CancelAsksWithNoPreselectedAndTheCloseBoxCountsAsCancel) {
    auto& w = make();
    answers_ = {Prompt::Answer::No};
    // The close box asks the Cancel question. No keeps the wizard visible.
    w.close();
    EXPECT_TRUE(w.isVisible());
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0].text, "Are you sure you want to close setup wizard?\r\nApplication will not be able to function!");
    EXPECT_EQ(prompts_[0].kind, Prompt::Kind::Critical);
    EXPECT_EQ(prompts_[0].defaultButton, 2);

    // With an account already kept in accounts_, the Cancel question drops the line saying the
    // application cannot function.
    accounts_.Value("someone@example.com", "POP3UserName", "x");
    answers_ = {Prompt::Answer::Yes};
    // Yes closes the wizard rejected, and nothing is saved.
    button("bCancel")->click();
    EXPECT_EQ(prompts_.back().text, "Are you sure you want to close setup wizard?");
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Rejected);
    EXPECT_FALSE(w.Saved());
}

TEST_F(SetupWizardTest, WhileTheProgramClosesTheWizardClosesWithoutAsking) {
    auto& w = make();
    // While the program is marked as closing, close() neither asks nor stays open.
    Prompt::SetClosing(true);
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(prompts_.empty());
}

TEST_F(SetupWizardTest, AliasesAcceptAStarForTheMailbox) {
    auto& w = make();
    // The alias is written to aliases_ between two wizards, so the second make() loads it into
    // lbAliases.
    aliases_.Value("Aliases", "kept@example.org", "1");
    wizard_.reset();
    make();
    QListWidget* list = child<QListWidget>("lbAliases");
    ASSERT_EQ(list->count(), 1);  // the aliases already kept stay
    // A star may stand only for the mailbox. *@example.com passes, but a bare star, like me@, is
    // refused with one box.
    const struct {
        const char* text;
        bool ok;
    } cases[] = {{"*@example.com", true}, {"*", false}, {"me@example.com", true}, {"me@", false}};
    for (const auto& c : cases) {
        prompts_.clear();
        child<QLineEdit>("tAliasEmailAddress")->setText(QString::fromLatin1(c.text));
        button("AddButton")->click();
        EXPECT_EQ(prompts_.empty(), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(prompts_[0].text, "Entered e-mail address is invalid");
        }
    }
    ASSERT_EQ(list->count(), 3);
    // Delete asks under the caption Alias deletion. Yes removes the selected first row.
    list->setCurrentRow(0);
    answers_ = {Prompt::Answer::Yes};
    button("DeleteButton")->click();
    EXPECT_EQ(prompts_.back().caption, "Alias deletion");
    EXPECT_EQ(list->count(), 2);
    (void)w;
}

TEST_F(SetupWizardTest, AFailedSaveStaysOnTheAliasesPageAndChangesNoMailProgram) {
    auto& w = make();
    toAccounts("oOutlookExpress");
    fillAccount("pw");
    button("bTest")->click();
    // No at the untested-accounts question moves on to the aliases page with bob untested.
    answers_ = {Prompt::Answer::No};
    w.NextClicked();
    ASSERT_EQ(w.Page(), 4);
    // A folder where accounts.ini should be: no write can replace it, also for root.
    fs::create_directories(ProgramFiles::AccountsIniPath());
    // The registry text is captured so the check below can show the failed save left it unchanged.
    const std::string registry = Registry::Store().Text();
    prompts_.clear();
    // Next on the aliases page saves. The folder blocks the write, so the page stays 4, one
    // critical box shows, and PairNumbers finds no undo files in dir().
    w.NextClicked();
    EXPECT_EQ(w.Page(), 4);
    EXPECT_FALSE(w.Saved());
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0].kind, Prompt::Kind::Critical);
    EXPECT_EQ(Registry::Store().Text(), registry);
    EXPECT_TRUE(UndoFiles::PairNumbers(dir()).empty());
}

TEST_F(SetupWizardTest, TwoAccountsKeepTheirOwnAuthenticationSettings) {
    auto& w = make();
    toAccounts("oOutlookExpress");
    // Each account gets a different type, user and password, so any crossing of settings between
    // them would show in the saved file.
    const Auth auths[] = {{3, "alice-out", "a-pw"}, {0, "bob-out", "b-pw"}};
    for (int i = 0; i < 2; ++i) {
        selectAccount(i);
        fillAccount("pw");
        if (!child<QCheckBox>("cbSMTPServerRequiresAuthentication")->isChecked())
            child<QCheckBox>("cbSMTPServerRequiresAuthentication")->click();
        authResult_ = auths[i];
        // The auth dialog comes before the test, because an auth change clears the tested flag, as
        // the test of changed settings shows.
        child<QToolButton>("bSMTPAuthConfig")->click();
        button("bTest")->click();
    }
    // toSaved reaches page 5, after which accounts_ holds what was written.
    toSaved();
    ASSERT_EQ(w.Page(), 5);
    EXPECT_EQ(accounts_.Value("alice@example.com", "SMTPAuthType"), "3");
    EXPECT_EQ(accounts_.Value("alice@example.com", "SMTPAuthUserName"), "alice-out");
    EXPECT_EQ(accounts_.Value("bob@example.com", "SMTPAuthType"), "0");
    EXPECT_EQ(accounts_.Value("bob@example.com", "SMTPAuthUserName"), "bob-out");
    // The saved passwords are compared only as unequal, not against the plain texts.
    EXPECT_NE(accounts_.Value("alice@example.com", "SMTPAuthPassword"), accounts_.Value("bob@example.com", "SMTPAuthPassword"));
}

// The Security choice of each account: SSL/TLS proposes the TLS port in place of the
// plain default, the choice makes the account untested, and it is saved with it.
TEST_F(SetupWizardTest, TheSecurityChoiceProposesTheTlsPortAndIsSaved) {
    auto& w = make();
    toAccounts("oOutlookExpress");
    selectAccount(0);
    fillAccount("pw");
    button("bTest")->click();
    ASSERT_TRUE(testedShown());
    QComboBox* pop3 = child<QComboBox>("cbPOP3Security");
    QComboBox* smtp = child<QComboBox>("cbSMTPSecurity");
    EXPECT_EQ(pop3->currentIndex(), 0);
    // Index 2, SSL/TLS, moves the POP3 port from 110 to the standard TLS port 995 and clears the
    // tested mark.
    pop3->setCurrentIndex(2);
    EXPECT_EQ(child<QSpinBox>("tPOP3ServerPort")->value(), 995);
    EXPECT_FALSE(testedShown());
    smtp->setCurrentIndex(2);
    EXPECT_EQ(child<QSpinBox>("tSMTPServerPort")->value(), 465);
    // Going from index 2 to index 1 moves the SMTP port from 465 back to 25.
    smtp->setCurrentIndex(1);
    EXPECT_EQ(child<QSpinBox>("tSMTPServerPort")->value(), 25);
    // Another account and back: the page shows each account's own choice.
    selectAccount(1);
    // bob kept index 0; returning to alice shows her own choices again.
    EXPECT_EQ(pop3->currentIndex(), 0);
    selectAccount(0);
    EXPECT_EQ(pop3->currentIndex(), 2);
    EXPECT_EQ(smtp->currentIndex(), 1);
    // alice is retested after her changes, so both accounts are tested when toSaved saves.
    button("bTest")->click();
    selectAccount(1);
    fillAccount("pw");
    button("bTest")->click();
    toSaved();
    ASSERT_EQ(w.Page(), 5);
    // The choices are saved as their index numbers, along with the changed POP3 port.
    EXPECT_EQ(accounts_.Value("alice@example.com", "POP3Security"), "2");
    EXPECT_EQ(accounts_.Value("alice@example.com", "POP3ServerPort"), "995");
    EXPECT_EQ(accounts_.Value("alice@example.com", "SMTPSecurity"), "1");
    EXPECT_EQ(accounts_.Value("bob@example.com", "POP3Security"), "0");
}

TEST_F(SetupWizardTest, AnAccountWhoseSettingsCannotBeSavedIsKeptUnchangedAndTheUserIsTold) {
    auto& w = make();
    toAccounts("oOutlookExpress");
    for (int i = 0; i < 2; ++i) {
        selectAccount(i);
        fillAccount("pw");
        button("bTest")->click();
    }
    // The first Next reaches the aliases page (4); the second one saves.
    w.NextClicked();
    ASSERT_TRUE(Registry::Store().DeleteKey(kBobKey));  // gone before it could be saved
    prompts_.clear();
    // Saving still finishes for alice and reaches page 5, and one exclamation box names bob on a
    // line of its own.
    w.NextClicked();
    ASSERT_EQ(w.Page(), 5);
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0].kind, Prompt::Kind::Exclamation);
    EXPECT_NE(prompts_[0].text.find("\r\nbob@example.com\r\n"), std::string::npos) << prompts_[0].text;
    // alice gets RegFileNo 0 and undo pair 0. bob gets no RegFileNo but stays enabled in
    // accounts.ini.
    EXPECT_EQ(accounts_.Value("alice@example.com", "RegFileNo"), "0");
    EXPECT_FALSE(accounts_.FindValue("bob@example.com", "RegFileNo"));
    EXPECT_EQ(accounts_.Value("bob@example.com", "AccountEnabled"), "1");
    EXPECT_EQ(UndoFiles::PairNumbers(dir()), std::vector<int>{0});
}

}  // namespace

// The mails the program sends for an account show the user's name: the wizard asks for
// it, keeps it per account and saves it as DisplayName, without a new test.
TEST_F(SetupWizardTest, TheUsersNameIsAskedForAndSavedAsTheDisplayName) {
    auto& w = make();
    toAccounts("oOutlookExpress");
    for (int i = 0; i < 2; ++i) {
        selectAccount(i);
        fillAccount("pw");
        button("bTest")->click();
        // The name is typed after the test, and the tested mark stays.
        type("tDisplayName", i == 0 ? "Alice Example" : "Bob Example");
        EXPECT_TRUE(testedShown()) << "a name needs no new test";
    }
    // Returning to alice shows her own name, not the one typed for bob.
    selectAccount(0);
    EXPECT_EQ(child<QLineEdit>("tDisplayName")->text(), "Alice Example");
    toSaved();
    ASSERT_EQ(w.Page(), 5);
    EXPECT_EQ(accounts_.Value("alice@example.com", "DisplayName"), "Alice Example");
    EXPECT_EQ(accounts_.Value("bob@example.com", "DisplayName"), "Bob Example");
}
