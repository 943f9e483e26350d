/*
 * A gtest fixture for the main window, run in a temporary folder. SetUp installs replacements for
 * the message box, the tray-availability check and the web-page opener, and each one records into
 * a member that a test reads back. TearDown undoes them in reverse, after the form is destroyed.
 * countingHooks wires every form hook to a counter or a recorded value. makeForm builds a form
 * with a fixed identity, and startedForm takes it through the same start steps as the program.
 */
#pragma once
// A main window on a temporary program folder, with the message boxes, the tray's
// presence and the browser replaced, and every hook counted.

#include <gtest/gtest.h>

#include <QApplication>
#include <QUrl>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/formats/CIniFile.h"
#include "core/util/Prompt.h"
#include "core/TempFolder.h"
#include "mainwindow/GlimmerpostMainForm.h"
#include "mainwindow/TrayPresence.h"
#include "platform/EventWait.h"
#include "platform/TrayIcon.h"
#include "platform/WebPages.h"

namespace testing_support {

class MainFormTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // The TrayCloseMsgShow hooks read and write this file, and it outlives form_.reset(), so a
        // second form in the same test sees what the first one wrote.
        options_ = std::make_unique<CIniFile>((dir() / "glimmerpost.ini").string());
        // answer_ is read when the prompt is shown, not when it is installed, so a test may change
        // the answer between prompts.
        Prompt::SetPrompt([this](const Prompt::Request& r) {
            prompts_.push_back(r);
            return answer_;
        });
        mainwindow::SetTrayAvailable([this] { return trayAvailable_; });
        platform::SetWebPageOpener([this](const QUrl& url) {
            opened_.push_back(url.toString().toStdString());
            return true;
        });
    }
    void TearDown() override {
        // The form goes first, because its destruction may still reach the tray icon or the hooks
        // whose replacements are removed below.
        form_.reset();
        MiscFuncs::RemoveTrayIcon();
        Prompt::SetPrompt(nullptr);
        mainwindow::SetTrayAvailable(nullptr);
        platform::SetWebPageOpener(nullptr);
        TempFolderTest::TearDown();
    }

    // Each hook only counts its call or returns a test member. None of them shows a window, so a
    // test checks its effect through calls(), optionTabs_, waiting_ or options_.
    mainwindow::MainFormHooks countingHooks() {
        mainwindow::MainFormHooks h;
        h.checkForNewMail = [this] { ++calls_["checkForNewMail"]; };
        h.showOptions = [this](int tab) { optionTabs_.push_back(tab); };
        h.importAddressBook = [this] { ++calls_["importAddressBook"]; };
        h.showAbout = [this] { ++calls_["showAbout"]; };
        h.tellAFriend = [this] { ++calls_["tellAFriend"]; };
        h.sendFeedback = [this] { ++calls_["sendFeedback"]; };
        h.popupTrayMenu = [this](const QPoint&) { ++calls_["popupTrayMenu"]; };
        h.waitingSenders = [this] { return waiting_; };
        h.trayCloseMsgShown = [this] { return options_->Value("display", "TrayCloseMsgShow") == "1"; };
        h.setTrayCloseMsgShown = [this] { options_->Value("display", "TrayCloseMsgShow", "1"); };
        h.shutDown = [this] { ++calls_["shutDown"]; };
        h.quitApplication = [this] { ++calls_["quit"]; };
        return h;
    }

    mainwindow::GlimmerpostMainForm& makeForm(mainwindow::MainFormHooks hooks) {
        mainwindow::MainFormIdentity identity;
        // Tests compare prompt captions and opened addresses with these exact strings.
        identity.caption = "Glimmerpost 1.0.7";
        identity.productPage = "https://glimmerpost.example/";
        identity.helpPage = "https://glimmerpost.example/help";
        form_ = std::make_unique<mainwindow::GlimmerpostMainForm>(identity, std::move(hooks));
        return *form_;
    }
    mainwindow::GlimmerpostMainForm& makeForm() { return makeForm(countingHooks()); }

    // Shown, started as the program does, with the tray icon.
    mainwindow::GlimmerpostMainForm& startedForm() {
        auto& f = makeForm();
        // ShowAtStart(false), then MarkLoaded, then AddTrayIcon, as the program does. Before
        // MarkLoaded, a close goes through unasked, and without the icon there is nothing to hide
        // into.
        f.ShowAtStart(false);
        f.MarkLoaded();
        f.AddTrayIcon();
        platform::PumpEvents();
        return f;
    }

    // A hook that was never called has no entry, so this gives 0 rather than inserting one.
    int calls(const std::string& hook) const {
        const auto it = calls_.find(hook);
        return it == calls_.end() ? 0 : it->second;
    }

    std::unique_ptr<CIniFile> options_;
    std::unique_ptr<mainwindow::GlimmerpostMainForm> form_;
    std::vector<Prompt::Request> prompts_;
    // Yes by default, so an exit question proceeds unless a test sets No.
    Prompt::Answer answer_ = Prompt::Answer::Yes;
    bool trayAvailable_ = true;
    std::vector<std::string> opened_;
    std::map<std::string, int> calls_;
    std::vector<int> optionTabs_;
    // This is the count returned by the waitingSenders hook. Any non-zero value makes mOpen_Click
    // switch to the waiting tab.
    int waiting_ = 0;
};

}  // namespace testing_support
