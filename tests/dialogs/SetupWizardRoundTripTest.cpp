// The whole road of a mail program's accounts: detected from the registry stand-in,
// tested against dovecot and aiosmtpd on loopback, saved with their undo files and
// rewritten, then given back by the clean-up tool; also through a stand-in behind a
// link, and the box of a test whose SMTP server shows a certificate nobody trusts.
#include "SetupWizardFixture.h"

#include <QSslError>

#include <filesystem>

#include "clear_tool/ClearTool.h"
#include "core/formats/RegistryStore.h"
#include "core/mailclients/MailClientFiles.h"
#include "protocol/SmtpClientSession.h"
#include "support/Peers.h"
#include "support/TlsCertificates.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

TEST_F(SetupWizardTest, RoundTripFromDetectionToTheCleanUpTool) {
    DovecotPeer pop(QList<QPair<QString, QString>>{{"alice", "alice-pw"}, {"bob", "bob-pw"}});
    ASSERT_TRUE(pop.start()) << pop.error().toStdString();
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    seed("127.0.0.1", pop.port(), "127.0.0.1", smtp.port());
    const std::string aliceBefore = Registry::Store().ExportText(kAliceKey);
    const std::string bobBefore = Registry::Store().ExportText(kBobKey);
    const std::string daveBefore = Registry::Store().ExportText(kDaveKey);

    auto& w = make(true);
    toAccounts("oOutlookExpress");
    ASSERT_EQ(w.Accounts().size(), 2u);
    const char* passwords[] = {"alice-pw", "bob-pw"};
    for (int i = 0; i < 2; ++i) {
        selectAccount(i);
        fillAccount(QString::fromLatin1(passwords[i]));
        button("bTest")->click();
        ASSERT_EQ(w.Accounts()[i].AccountTested, 1) << (prompts_.empty() ? std::string() : prompts_.back().text) << programLog();
    }
    EXPECT_TRUE(smtp.waitForTransactions(2));
    w.NextClicked();
    child<QLineEdit>("tAliasEmailAddress")->setText(QStringLiteral("*@example.org"));
    button("AddButton")->click();
    w.NextClicked();
    ASSERT_EQ(w.Page(), 5);
    EXPECT_TRUE(prompts_.empty()) << prompts_.front().text;

    // The undo files, byte for byte: each export with the record of its registry file.
    const auto withRecord = [](const std::string& exported) {
        return exported.substr(0, 10) + UndoFiles::RecordLine(std::filesystem::weakly_canonical(Registry::RegistryFile())) +
               exported.substr(10);
    };
    EXPECT_EQ(ReadFile(dir() / "Account0.reg"), withRecord(aliceBefore));
    EXPECT_EQ(ReadFile(dir() / "Account1.reg"), withRecord(bobBefore));
    EXPECT_EQ(ReadFile(dir() / "clracc0.reg"), "REGEDIT4\r\n[-" + kAliceKey + "]\r\n");
    EXPECT_EQ(ReadFile(dir() / "clracc1.reg"), "REGEDIT4\r\n[-" + kBobKey + "]\r\n");
    // The mail program now goes through the local servers.
    const Registry::RegistryValues bob = Registry::EnumRegistryValues(kBobKey);
    EXPECT_EQ(bob.Find("POP3 Server")->text, "localhost");
    EXPECT_EQ(bob.Find("POP3 Port")->number, 3110u);
    EXPECT_EQ(bob.Find("SMTP Port")->number, 3025u);
    EXPECT_EQ(bob.Find("POP3 User Name")->text, "bob@example.com");
    EXPECT_EQ(accounts_.AllSectionsArray(), (std::vector<std::string>{"alice@example.com", "bob@example.com"}));
    EXPECT_EQ(accounts_.Value("bob@example.com", "POP3ServerPort"), std::to_string(pop.port()));
    EXPECT_EQ(accounts_.Value("bob@example.com", "RegFileNo"), "1");
    EXPECT_EQ(accounts_.Value("bob@example.com", "AccountTested"), "1");
    EXPECT_EQ(aliases_.AllSectionKeysArray("Aliases"), std::vector<std::string>{"*@example.org"});
    EXPECT_EQ(Registry::Store().ExportText(kDaveKey), daveBefore);

    w.NextClicked();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_TRUE(w.OpenImportAfterSetup());

    // The clean-up tool gives the mail program its own settings back.
    answers_ = {Prompt::Answer::Yes};
    EXPECT_EQ(modClear::Main(dir()), modClear::kRestored);
    EXPECT_EQ(Registry::Store().ExportText(kAliceKey), aliceBefore);
    EXPECT_EQ(Registry::Store().ExportText(kBobKey), bobBefore);
    for (const char* f : {"Account0.reg", "Account1.reg", "clracc0.reg", "clracc1.reg"})
        EXPECT_FALSE(fs::exists(dir() / f)) << f;
}

// The wizard's box for an account whose SMTP server shows a certificate that no trusted
// authority signed: the reason last, how to trust such an authority, and nothing of
// the server's yes to STARTTLS.
TEST_F(SetupWizardTest, TheTestOfAnAccountOverTlsNamesARefusedCertificateLast) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot, PeerProgram::Aiosmtpd, PeerProgram::Openssl);
    TestCertificates certificates;
    ASSERT_TRUE(certificates.makeTrusted()) << certificates.error().toStdString();
    DovecotPeer pop(QList<QPair<QString, QString>>{{"alice", "alice-pw"}});
    ASSERT_TRUE(pop.start()) << pop.error().toStdString();
    SmtpPeer smtp({.tls = certificates.untrusted(), .starttls = true});
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    seed("127.0.0.1", pop.port(), "127.0.0.1", smtp.port());
    auto& w = make(true);
    toAccounts("oOutlookExpress");
    selectAccount(0);
    child<QComboBox>("cbSMTPSecurity")->setCurrentIndex(1);  // STARTTLS, which proposes port 25
    child<QSpinBox>("tSMTPServerPort")->setValue(smtp.port());
    fillAccount("alice-pw");
    button("bTest")->click();
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0].text, "Account test failed!!\r\nUnable to connect to SMTP server securely: the certificate of "
                                "127.0.0.1 was refused: " +
                                    QSslError(QSslError::SelfSignedCertificate).errorString().toStdString() + "\r\n" +
                                    std::string(protocol::SmtpClientSession::kTrustHint) + "\r\n");
    EXPECT_EQ(w.Accounts()[0].AccountTested, 0);
}

// The stand-in kept in a dotfiles folder and reached through a link: the wizard writes
// through the link, the undo files name the file it leads to, and the clean-up tool
// puts every value back into that file; the link stays a link throughout.
TEST_F(SetupWizardTest, RoundTripThroughAStandInBehindALink) {
    DovecotPeer pop(QList<QPair<QString, QString>>{{"alice", "alice-pw"}, {"bob", "bob-pw"}});
    ASSERT_TRUE(pop.start()) << pop.error().toStdString();
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    const fs::path real = dir() / "dotfiles" / "registry.reg";
    const fs::path link = dir() / "config" / "glimmerpost" / "registry.reg";
    fs::create_directories(real.parent_path());
    fs::create_directories(link.parent_path());
    fs::create_symlink("../../dotfiles/registry.reg", link);
    Registry::SetRegistryFile(link);
    ASSERT_TRUE(Registry::Store().ImportText(MailClientsFixture("127.0.0.1", pop.port(), "127.0.0.1", smtp.port())));
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(real)));
    const auto valuesOf = [](const std::string& key) {
        std::vector<std::string> out;
        std::vector<RegFile::RegValue> values;
        EXPECT_TRUE(Registry::Store().ListValues(key, values)) << key;
        for (const RegFile::RegValue& v : values) out.push_back(v.name + "=" + std::to_string(v.type) + ":" + v.data);
        return out;
    };
    const std::vector<std::string> aliceBefore = valuesOf(kAliceKey), bobBefore = valuesOf(kBobKey),
                                   daveBefore = valuesOf(kDaveKey);

    auto& w = make(true);
    toAccounts("oOutlookExpress");
    ASSERT_EQ(w.Accounts().size(), 2u);
    const char* passwords[] = {"alice-pw", "bob-pw"};
    for (int i = 0; i < 2; ++i) {
        selectAccount(i);
        fillAccount(QString::fromLatin1(passwords[i]));
        button("bTest")->click();
        ASSERT_EQ(w.Accounts()[i].AccountTested, 1) << (prompts_.empty() ? std::string() : prompts_.back().text);
    }
    toSaved();
    ASSERT_EQ(w.Page(), 5);
    EXPECT_TRUE(prompts_.empty()) << prompts_.front().text;

    // The file the link leads to points the mail program at the local servers.
    EXPECT_TRUE(fs::is_symlink(link));
    for (const std::string& key : {kAliceKey, kBobKey}) {
        EXPECT_EQ(RegistryStore(real).ExportText(key), Registry::Store().ExportText(key));
        EXPECT_EQ(Registry::EnumRegistryValues(key).Find("POP3 Server")->text, "localhost");
    }
    EXPECT_EQ(valuesOf(kDaveKey), daveBefore);
    for (const char* f : {"Account0.reg", "Account1.reg"})
        EXPECT_EQ(UndoFiles::RecordedRegistry(ReadFile(dir() / f)), fs::canonical(real)) << f;
    w.NextClicked();

    answers_ = {Prompt::Answer::Yes};
    EXPECT_EQ(modClear::Main(dir()), modClear::kRestored);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "../../dotfiles/registry.reg");
    Registry::SetRegistryFile(real);  // read by its own name: the values are in the file itself
    EXPECT_EQ(valuesOf(kAliceKey), aliceBefore);
    EXPECT_EQ(valuesOf(kBobKey), bobBefore);
    EXPECT_EQ(valuesOf(kDaveKey), daveBefore);
    for (const char* f : {"Account0.reg", "Account1.reg", "clracc0.reg", "clracc1.reg"})
        EXPECT_FALSE(fs::exists(dir() / f)) << f;
}

}  // namespace
