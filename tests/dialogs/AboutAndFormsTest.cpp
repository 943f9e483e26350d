// The about box and the feedback and recommendation forms: what they show, the checks
// before sending, and the page addresses they open with every field escaped whole.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>

#include "DialogTestSupport.h"
#include "core/program/FormAddresses.h"
#include "core/program/ProductInfo.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/FeedbackForms.h"
#include "mainwindow/EngineSet.h"

namespace {

using testing_support::DialogTest;

class AboutAndFormsTest : public DialogTest {
protected:
    // Closes any feedback form a test left open before the base fixture's own teardown runs, so it
    // does not carry over into the next test.
    void TearDown() override {
        dialogs::CloseFeedback();
        DialogTest::TearDown();
    }
    // Copies kSiteAddress into a std::string so expected page addresses can be built with +.
    static std::string site() { return std::string(ProductInfo::kSiteAddress); }
};

TEST_F(AboutAndFormsTest, AboutBoxShowsTitleVersionAndAboutLine) {
    auto& program = started();
    bool shown = false;
    // Runs when the about box is shown modally; shown proves that it ran at all.
    whenModal<dialogs::AboutDialog>([&](dialogs::AboutDialog& about) {
        shown = true;
        EXPECT_EQ(about.windowTitle(), "About Glimmerpost");
        EXPECT_EQ(about.lblTitle()->text(), "Glimmerpost");
        EXPECT_EQ(about.lblVersion()->text(), QString::fromStdString("Version " + ProductInfo::FullVersionText()));
        EXPECT_EQ(about.lblVersion()->text(), "Version 1.0.0");
        EXPECT_EQ(about.lblDescription()->text().toStdString(), ProductInfo::AboutLine());
        // Clicking the system information button raises the single prompt checked below, with only
        // an OK button.
        about.cmdSysInfo()->click();
        about.cmdOK()->click();
    });
    program.MainForm()->MainToolBar_ButtonMenuClick("About");
    EXPECT_TRUE(shown);
    EXPECT_EQ(promptTexts(), std::vector<std::string>{"System Information Is Unavailable At This Time"});
    EXPECT_EQ(prompts_.back().buttons, Prompt::Buttons::OK);
}

TEST_F(AboutAndFormsTest, FeedbackSendsTheCommentAsTyped) {
    auto& program = started();
    program.MainForm()->cmdFeedback_Click();
    dialogs::frmFeedback* form = dialogs::FeedbackForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->cmdSend()->isEnabled());

    // A body of only spaces and line breaks counts as empty: the form asks for a comment and opens
    // no page.
    form->txtBody()->setPlainText("   \n ");
    form->cmdSend()->click();
    EXPECT_EQ(lastPrompt(), "Please enter a comment or question, then click Send Comment.  Thank you.");
    EXPECT_TRUE(opened_.empty());

    // The text holds characters that have a meaning in a URL, a line break and a non-ASCII letter
    // as two UTF-8 bytes, so that the escaping is exercised.
    form->txtBody()->setPlainText(QString::fromUtf8("Why? a&b=c #1 + 100%\nnext line \xC3\xA9"));
    form->txtEmail()->setText("me@x.com");
    form->cmdSend()->click();
    ASSERT_EQ(opened_.size(), 1u);
    // The sent body is a "V" and the version on the first line, then the comment with each \n
    // turned into \r\n, then a blank line and a line naming the browser.
    const std::string body = "V" + ProductInfo::FullVersionText() +
                             "\r\nWhy? a&b=c #1 + 100%\r\nnext line \xC3\xA9\r\n\r\nOther Browser: ...bin/firefox-esr";
    EXPECT_EQ(opened_[0], site() + "zshared/feedback.asp?prod=Glimmerpost&email=me%40x.com&body=" +
                              BrowserHelpers::UrlEscape(body));
    // Checks the escaping directly rather than only against UrlEscape itself: ? & = # + % and
    // space each become %XX, CRLF becomes %0D%0A, and the accented letter becomes its two UTF-8
    // bytes, %C3%A9.
    EXPECT_NE(opened_[0].find("Why%3F%20a%26b%3Dc%20%231%20%2B%20100%25%0D%0Anext%20line%20%C3%A9"),
              std::string::npos);
}

TEST_F(AboutAndFormsTest, FeedbackFailuresGetABox) {
    auto& program = started();
    const struct {
        std::string browser;
        bool opens;
        int length;
        std::string box;
    } cases[] = {
        {"/usr/bin/firefox-esr", false, 10, "Web Page not Opened"},
        {"/usr/bin/firefox-esr", true, 3000,
         "Web Page not Opened\r\n\r\nThe text is too long to be passed to the browser. Please shorten it and try "
         "again."},
        {"/bin/b", true, 10, "Could not find associated Browser"},
    };
    for (const auto& c : cases) {
        browser_ = c.browser;
        openerWorks_ = c.opens;
        program.MainForm()->cmdFeedback_Click();
        dialogs::frmFeedback* form = dialogs::FeedbackForm();
        form->cmdSend()->setEnabled(true);
        form->txtBody()->setPlainText(QString(c.length, 'x'));
        // Prompts and openings are cleared so each case is checked only against what its own send
        // produced.
        prompts_.clear();
        opened_.clear();
        form->cmdSend_Click();
        EXPECT_EQ(lastPrompt(), c.box);
        // Only the case whose browser fails to open records an opening attempt. A body that is too
        // long, or a browser that cannot be found, is refused before any page is opened.
        EXPECT_EQ(opened_.size(), c.opens ? 0u : 1u) << c.box;
    }
}

TEST_F(AboutAndFormsTest, WithoutABrowserBothFormsSayWhyAndCannotSend) {
    browser_.clear();
    auto& program = started();
    program.MainForm()->cmdFeedback_Click();
    EXPECT_FALSE(dialogs::FeedbackForm()->cmdSend()->isEnabled());
    // rfind with position 0 tests whether the prompt starts with this text.
    EXPECT_EQ(lastPrompt().rfind("We're sorry, but the Send Feedback function needs to open your browser", 0), 0u);
    program.MainForm()->cmdTell_Click();
    EXPECT_FALSE(dialogs::TellAFriendForm()->cmdSend()->isEnabled());
    EXPECT_TRUE(dialogs::TellAFriendForm()->txtBody()->toPlainText().isEmpty());
    EXPECT_EQ(lastPrompt().rfind("We're sorry, but the 'Tell a Friend' function needs to open your browser", 0), 0u);
}

// The box about the browser takes the focus and, closing, gives it back to the
// window that had it before, the main window: each form still ends up in front,
// active, also when it was open already.
TEST_F(AboutAndFormsTest, EachFormComesToTheFrontAfterTheBoxAboutTheBrowser) {
    browser_.clear();
    auto& program = started();
    QWidget* main = program.MainForm();
    main->show();
    bool mainHadTheFocus = false;
    // Runs when the box about the missing browser is answered. It activates the main window and
    // waits up to 2000 ms for it to become active, so the form has to take the focus back
    // afterwards.
    answerer_ = [&](const Prompt::Request& r) {
        main->activateWindow();
        mainHadTheFocus = platform::WaitUntil([&] { return QApplication::activeWindow() == main; }, 2000);
        return Prompt::DefaultAnswer(r);
    };
    const struct {
        const char* name;
        std::function<void()> open;
        std::function<QWidget*()> form;
    } cases[] = {
        {"feedback", [&] { program.MainForm()->cmdFeedback_Click(); }, [] { return dialogs::FeedbackForm(); }},
        {"tell a friend", [&] { program.MainForm()->cmdTell_Click(); }, [] { return dialogs::TellAFriendForm(); }},
    };
    // In the second round both forms are already open, so the test also covers bringing an open
    // form to the front.
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (round ? ", open already" : ""));
            mainHadTheFocus = false;
            c.open();
            EXPECT_TRUE(mainHadTheFocus);
            ASSERT_NE(c.form(), nullptr);
            EXPECT_TRUE(c.form()->isVisible());
            // Polls for up to 2000 ms because window activation happens after the call returns.
            EXPECT_TRUE(platform::WaitUntil([&] { return QApplication::activeWindow() == c.form(); }, 2000));
        }
}

// The program may end while the box about the browser is up: the form it closes is
// not brought to the front afterwards.
TEST_F(AboutAndFormsTest, AFormClosedWhileTheBoxAboutTheBrowserIsUpIsLeftAlone) {
    browser_.clear();
    auto& program = started();
    // While the box is up, it closes the feedback form and unloads Tell a Friend, as happens when
    // the program ends. Both accessors must then return nullptr.
    answerer_ = [&](const Prompt::Request& r) {
        dialogs::CloseFeedback();
        program.Engines().Unload(mainwindow::EngineSet::kTellAFriend);
        return Prompt::DefaultAnswer(r);
    };
    program.MainForm()->cmdFeedback_Click();
    EXPECT_EQ(dialogs::FeedbackForm(), nullptr);
    program.MainForm()->cmdTell_Click();
    EXPECT_EQ(dialogs::TellAFriendForm(), nullptr);
}

TEST_F(AboutAndFormsTest, TellAFriendChecksThenSends) {
    auto& program = started();
    EXPECT_EQ(dialogs::TellAFriendForm(), nullptr);
    program.MainForm()->cmdTell_Click();
    dialogs::frmTellAFriend* form = dialogs::TellAFriendForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(program.Engines().IsLoaded("frmTellAFriend"));
    // The body starts out filled with the product's recommendation text.
    EXPECT_EQ(form->txtBody()->toPlainText().toStdString(), BrowserHelpers::TellAFriendText("Glimmerpost"));

    // The checks come in this order: an empty message, then a missing first address, then an
    // address that is not valid. Both an address without '@' and one without a dot after it are
    // refused, and each refused address is quoted in the box.
    const struct {
        std::string message, first, box;
    } refusals[] = {
        {"", "a@x.com", "Please enter a message that can be sent to your friends, then click the 'Send' button  Thank you."},
        {"Hi", "", "Please supply one or more of your friends email addresses. Then click the 'Send' button  Thank you."},
        {"Hi", "ax.com", "The email address you supplied 'ax.com' does not appear to be valid. \r\n\r\nPlease supply "
                         "one or more valid email addresses, Then click the 'Send' button  Thank you."},
        {"Hi", "a@xcom", "The email address you supplied 'a@xcom' does not appear to be valid. \r\n\r\nPlease supply "
                         "one or more valid email addresses, Then click the 'Send' button  Thank you."},
    };
    for (const auto& r : refusals) {
        form->txtBody()->setPlainText(QString::fromStdString(r.message));
        form->txtEmail(1)->setText(QString::fromStdString(r.first));
        form->cmdSend_Click();
        EXPECT_EQ(lastPrompt(), r.box);
    }
    EXPECT_TRUE(opened_.empty());

    form->txtBody()->setPlainText("Try it?\nIt's good & free");
    form->txtEmail(1)->setText("a@x.com");
    form->txtFromName()->setText("Me + You");
    form->cmdSend_Click();
    ASSERT_EQ(opened_.size(), 1u);
    // The empty second and third addresses and the empty sender address are still sent as empty
    // fields. "Me + You" becomes Me%20%2B%20You. The body ends with a blank line and a lowercase
    // "v" and the version, unlike the feedback form's leading "V".
    EXPECT_EQ(opened_[0], site() + "zshared/tellafriend.asp?prod=Glimmerpost&email1=a%40x.com&email2=&email3=" +
                              "&fromemail=&fromname=Me%20%2B%20You&body=" +
                              BrowserHelpers::UrlEscape("Try it?\r\nIt's good & free\r\n\r\nv" +
                                                        ProductInfo::FullVersionText()));

    // Ending the program unloads the form, so the accessor returns nullptr.
    program.RequestShutDown();
    EXPECT_EQ(dialogs::TellAFriendForm(), nullptr) << "the program's end unloads it";
}

}  // namespace
