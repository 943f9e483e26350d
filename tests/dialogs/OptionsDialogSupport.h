/*
 * Builds an options dialog over a running program in a temporary program folder and records what
 * the dialog does through its services. SetUp points the registry file into that folder and seeds
 * the options file. startProgram runs the program, either with the base fixture's engines or with
 * real ones attached before Start. openDialog then builds the dialog over program_, with its file
 * opener recorded and its auto-start writes kept inside the folder. The dialog holds a reference
 * to the program, so a test must call startProgram before openDialog, and TearDown destroys them
 * in the reverse order.
 */
#pragma once
// The options dialog over a running program on a temporary program folder: recording
// windows in the engines' slots (or the real engines), the message boxes answered and
// recorded, a registry stand-in of the test's own, and the dialog's services recorded.

#include <QTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/program/AutoStart.h"
#include "core/formats/CIniFile.h"
#include "core/program/ProgramFiles.h"
#include "core/formats/Registry.h"
#include "dialogs/AccountsOptionsDialog.h"
#include "mainwindow/ProgramEngines.h"
#include "mainwindow/ProgramTestSupport.h"

namespace testing_support {

class OptionsDialogTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // Auto-start writes reach this file, so no test touches a registry outside its temporary
        // folder.
        Registry::SetRegistryFile(dir() / "config" / "registry.reg");
        setValue("options", "LogLevel", "1");
    }
    void TearDown() override {
        // The dialog refers to *program_ and the engines are attached to the program, so each is
        // dropped before what it depends on; the registry file is cleared last so a later test
        // starts unset.
        dialog_.reset();
        program_.reset();
        engines_.reset();
        Registry::SetRegistryFile({});
        ProgramTest::TearDown();
    }

    // An account section written as the dialog would, tested and enabled as asked.
    void writeAccount(const std::string& address, bool enabled = false, bool folders = true) {
        CIniFile accounts(ProgramFiles::AccountsIniPath().string());
        accounts.Value(address, "DisplayName", "Owner of " + address);
        accounts.Value(address, "POP3CollectorInterval", "10");
        accounts.Value(address, "POP3Server", "pop.example.com");
        accounts.Value(address, "POP3UserName", "user");
        accounts.Value(address, "POP3ServerPort", "110");
        accounts.Value(address, "SMTPServer", "smtp.example.com");
        accounts.Value(address, "SMTPServerPort", "25");
        accounts.Value(address, "AccountTested", "1");
        accounts.Value(address, "AccountEnabled", enabled ? "1" : "0");
        // With folders false the account's MailDir is left missing, for tests of an account whose
        // folders were never made.
        if (!folders) return;
        for (const char* leaf : {"InBox", "OutBox", "WaitingAuth", "Recycled"})
            std::filesystem::create_directories(dir() / "accounts" / address / "MailDir" / leaf);
    }

    mainwindow::GlimmerpostProgram& startProgram(bool realEngines = false) {
        if (!realEngines) {
            EXPECT_EQ(start(), mainwindow::GlimmerpostProgram::StartResult::Running);
            return *program_;
        }
        // The engines are attached before Start, so the program starts them in place of the base
        // fixture's start() path.
        engines_ = std::make_unique<mainwindow::ProgramEngines>();
        auto& program = makeProgram(false);
        engines_->Attach(program);
        EXPECT_EQ(program.Start(), mainwindow::GlimmerpostProgram::StartResult::Running);
        // Lets the engines' queued start-up events run before the test acts on the program.
        platform::PumpEvents();
        return program;
    }

    dialogs::AccountsOptionsDialog& openDialog(int tab = 1) {
        // Only one dialog exists at a time; the old one goes before a new one is built over the
        // same program.
        dialog_.reset();
        dialogs::OptionsDialogServices services;
        services.openFile = [this](const std::filesystem::path& file) {
            opened_.push_back(file);
            // Every open is recorded and answered with openResult_, so a test sets openResult_
            // before clicking Preview to pick the outcome.
            return openResult_;
        };
        services.setAutoStart = [this](bool on) {
            // The desktop entry is written inside the temporary folder, where desktopFile() can
            // check it.
            return AutoStart::SetStartWithWindows(on, "/usr/bin/glimmerpost", desktopFile(), "");
        };
        // Left unset when wizard_ is empty, which the dialog shows as a disabled setup-wizard
        // button.
        if (wizard_) services.runSetupWizard = wizard_;
        // Read at construction, one-based: tab 2 shows the accounts page, whose index in the tab
        // strip is 1.
        dialogs::AccountsOptionsDialog::OptionsStartTab = tab;
        dialog_ = std::make_unique<dialogs::AccountsOptionsDialog>(*program_, services);
        return *dialog_;
    }

    std::filesystem::path desktopFile() const { return dir() / "autostart" / "glimmerpost.desktop"; }

    // One section of a settings file as its text, header included.
    static std::string sectionText(const std::filesystem::path& file, const std::string& name) {
        const std::string text = ReadFile(file);
        const std::size_t begin = text.find("[" + name + "]");
        if (begin == std::string::npos) return "";
        // The section ends at the CRLF before the next header, which is kept. For
        // "[a]\r\nk=1\r\n[b]", begin is 0, end is 8 and the length is 8 + 2 - 0 = 10, giving
        // "[a]\r\nk=1\r\n". A last section runs to the end of the file, and a missing one gives
        // "".
        const std::size_t end = text.find("\r\n[", begin);
        return text.substr(begin, end == std::string::npos ? std::string::npos : end + 2 - begin);
    }

    // The recorded prompts' texts alone, printed in failure messages.
    std::vector<std::string> promptTexts() const {
        std::vector<std::string> out;
        for (const Prompt::Request& r : prompts_) out.push_back(r.text);
        return out;
    }

    std::unique_ptr<mainwindow::ProgramEngines> engines_;
    std::unique_ptr<dialogs::AccountsOptionsDialog> dialog_;
    std::vector<std::filesystem::path> opened_;
    // What every openFile call returns until a test changes it.
    dialogs::OpenFileResult openResult_ = dialogs::OpenFileResult::Opened;
    std::function<void(QWidget*)> wizard_;
};

}  // namespace testing_support
