// What the senders grid shows per tab and search, its header, widths, search keys and
// right-button menu: pure functions over real lists.
#include "mainwindow/SendersGridFill.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/GridModel.h"

namespace {

using namespace mainwindow;

// Builds a sender entry with an empty second field, so the Sender column shows the bare address.
// The day number becomes the entry's date value, which the Minutes column holds. The date text is
// what the Date column shows and what the search sees.
SenderEntry entry(const std::string& address, const std::string& reason, const std::string& date, int day) {
    return SenderEntry::Make(address, "", reason, date, dates::DateValue(day));
}

// The fixture fills list 1 with two entries and list 3 with one, and leaves lists 0 and 2 empty.
// The index holds one message in WaitingAuth and one in Recycled. The tables below count from
// these: for example, tab 5 totals 2 + 1 = 3 senders, and tab 6 counts 2 messages.
class SendersGridFillTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lists are indexed by number. As the tables below show, list 1 lies behind tab 1
        // (unknown), list 2 behind tab 2 (waiting), list 3 behind tab 3 (registered) and list 0
        // behind tab 4 (blocked).
        lists_[1].Add(entry("ann@unknown.org", "Mail came", "12/01/26 10:00", 46000));
        lists_[1].Add(entry("bob@unknown.org", "Mail came", "12/02/26 10:00", 46001));
        lists_[3].Add(entry("cy@ok.org", "Manualy registered by user", "11/30/26 09:15", 45999));
        // The fourth field is the message key: account, MailDir, folder and file joined by
        // backslashes. The folder between backslashes picks the row's picture, and the whole key
        // can be searched.
        messages_.Add(MessageIndexEntry("ann@unknown.org", "Hello <b>there</b>", "12/01/26 10:00",
                                        "me@x.com\\MailDir\\WaitingAuth\\ann@unknown.org 1.eml", 14000000));
        messages_.Add(MessageIndexEntry("cy@ok.org", "Invoice", "11/30/26 09:15",
                                        "me@x.com\\MailDir\\Recycled\\cy@ok.org 2.eml", 14000001));
    }
    // With withLists false, both pointers are null. That yields the "no ... in any" placeholders
    // rather than the text for an empty list.
    SendersFill fill(int tab, const std::string& search = "", bool withLists = true) {
        return FillSendersRows(tab, search, withLists ? &lists_ : nullptr, withLists ? &messages_ : nullptr);
    }
    // The Sender column of every row, read back through a model.
    static std::vector<std::string> shown(SendersFill f) {
        // The placeholder text travels in the fill's placeholder field, not in its rows. So a fill
        // that matches nothing reads back here as an empty vector.
        platform::GridModel model;
        model.SetRows(f.columns, std::move(f.rows));
        std::vector<std::string> out;
        for (int r = 0; r < model.Rows(); ++r) out.emplace_back(model.Text(r, Col(SendersColumn::Sender)));
        return out;
    }
    // Indexed 0 to 3 by list number; tab 5 walks them in that order.
    SenderLists lists_;
    CMessages::Index messages_;
};

TEST_F(SendersGridFillTest, PlaceholdersCountLinesAndButtonsPerTab) {
    struct Case {
        int tab;
        bool withLists;
        std::string search;
        int columns;
        std::string placeholder, countLine;
        SendersButtons buttons;  // ok, block, userAdd, userDelete, preview
        bool blocked;
    };
    // The grid's two shapes.
    constexpr int kRows = kSendersColumns, kPlaceholder = kSendersPlaceholderColumns;
    // Tabs 2 and 4 get placeholders because lists 2 and 0 are empty, and with a placeholder the
    // count line is blank. A search that matches nothing takes precedence over the empty-list text
    // on tab 2 and sets quickSearchBlocked. Tab 3 and the blocked placeholder still offer userAdd.
    // The Messages tab keeps ok and block on even while it shows its placeholder.
    const std::vector<Case> cases = {
        {1, true, "", kRows, "", "There are 2 unknown senders", {true, true, false, true, true}, false},
        {2, true, "", kPlaceholder, "There are no senders waiting your approval", "", {false, false, false, false, false}, false},
        {3, true, "", kRows, "", "There are 1 registered senders", {false, true, true, true, true}, false},
        {4, true, "", kPlaceholder, "There are no blocked senders", "", {false, false, true, false, false}, false},
        {5, true, "", kRows, "", "There is a total of 3 senders", {true, true, false, true, true}, false},
        {6, true, "", kRows, "", "There are total of 2 messages", {true, true, false, false, true}, false},
        {1, false, "", kPlaceholder, "There are no unknown e-mail addresses", "", {false, false, false, false, false}, false},
        {3, false, "", kPlaceholder, "There are no registered senders", "", {false, false, true, false, false}, false},
        {5, false, "", kPlaceholder, "You have no senders in any of lists", "", {false, false, false, false, false}, true},
        {6, false, "", kPlaceholder, "There are no messages in any of the accounts", "", {true, true, false, false, false}, false},
        {1, true, "nobody", kPlaceholder, "No senders meet your search criteria", "", {false, false, false, false, false}, true},
        {2, true, "nobody", kPlaceholder, "No senders meet your search criteria", "", {false, false, false, false, false}, true},
        {5, true, "nobody", kPlaceholder, "No senders meet your search criteria", "", {false, false, false, false, false}, true},
        {6, true, "nobody", kPlaceholder, "No messages meet your search criteria", "", {true, true, false, false, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("tab " + std::to_string(c.tab) + " lists " + std::to_string(c.withLists) + " search '" +
                     c.search + "'");
        SendersFill f = fill(c.tab, c.search, c.withLists);
        EXPECT_EQ(f.columns, c.columns);
        EXPECT_EQ(f.placeholder, c.placeholder);
        EXPECT_EQ(f.countLine, c.countLine);
        EXPECT_EQ(f.buttons, c.buttons);
        EXPECT_EQ(f.quickSearchBlocked, c.blocked);
        // In every case, placeholders included, the number of rows equals the reported count.
        EXPECT_EQ(f.rows.Count(), static_cast<std::size_t>(f.count));
    }
}

TEST_F(SendersGridFillTest, RowsHoldTheFiveFieldsAndThePictureOfTheirList) {
    platform::GridModel model;
    const auto text = [&](int row, SendersColumn col) { return model.Text(row, Col(col)); };
    // Tab 5 gives three senders: ann and bob from list 1 come before cy from list 3.
    model.SetRows(kSendersColumns, fill(5).rows);
    ASSERT_EQ(model.Rows(), 3);
    // Lists 0 to 3 in that order.
    EXPECT_EQ(text(0, SendersColumn::Key), "ann@unknown.org");
    // The picture follows the list number, not any cell's text: list 1 maps to UserUnknown and
    // list 3 to UserOk, while the Picture cell itself stays empty.
    EXPECT_EQ(model.PictureKey(0), "UserUnknown");
    EXPECT_EQ(text(2, SendersColumn::Sender), "cy@ok.org");
    EXPECT_EQ(text(2, SendersColumn::Subject), "Manualy registered by user");
    EXPECT_EQ(text(2, SendersColumn::Date), "11/30/26 09:15");
    EXPECT_EQ(model.PictureKey(2), "UserOk");
    EXPECT_EQ(text(0, SendersColumn::Picture), "");

    // On tab 6 the Subject keeps its markup as plain text, and Minutes shows the message's number
    // in decimal. The picture comes from the folder in the key: WaitingAuth gives MessageUnknown
    // and Recycled gives MessageDeleted.
    model.SetRows(kSendersColumns, fill(6).rows);
    EXPECT_EQ(text(0, SendersColumn::Subject), "Hello <b>there</b>");
    EXPECT_EQ(text(0, SendersColumn::Minutes), "14000000");
    EXPECT_EQ(model.PictureKey(0), "MessageUnknown");
    EXPECT_EQ(model.PictureKey(1), "MessageDeleted");
}

TEST_F(SendersGridFillTest, SearchIgnoresCaseAndMatchesEveryFieldButTheMinutes) {
    struct Case {
        int tab;
        std::string search;
        std::vector<std::string> rows;
    };
    // Each field is matched on its own as a case-insensitive substring. On tab 6 the Key column is
    // the message path, so folder and account names match too.
    const std::vector<Case> cases = {
        {5, "ANN@", {"ann@unknown.org"}},
        {5, "registered BY", {"cy@ok.org"}},                            // the reason
        {5, "12/02/26", {"bob@unknown.org"}},                           // the date text
        {5, "46001", {}},                                               // the minutes never match
        {6, "recycled", {"cy@ok.org"}},                                 // the folder in the key
        {6, "me@x.com", {"ann@unknown.org", "cy@ok.org"}},              // the account in the key
        {6, "14000001", {}},                                            // the minutes never match
        {6, "<B>", {"ann@unknown.org"}},                                // the subject
        {5, "came 12/01", {}},                                          // a search never spans two fields
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("tab " + std::to_string(c.tab) + " search '" + c.search + "'");
        EXPECT_EQ(shown(fill(c.tab, c.search)), c.rows);
    }
}

// The grid shows an 8-bit field as UTF-8 when it is valid UTF-8, else as Latin-1: the
// search finds what is shown, whatever the letter case.
TEST_F(SendersGridFillTest, SearchMatchesTheTextAsShownIgnoringCaseBeyondAscii) {
    // The first entry's name and reason hold lone high bytes, which are not valid UTF-8 and so are
    // shown as Latin-1. The second entry holds accented letters as UTF-8 sequences.
    lists_[2].Add(SenderEntry::Make("jose@latin1.es", "Jos\xE9", "Caf\xE9 au lait", "12/03/26 10:00", 46002));
    lists_[2].Add(SenderEntry::Make("jose@utf8.es", "JOS\xC3\x89", "\xC3\x9C" "ber", "12/03/26 10:00", 46002));
    // The sender text here is a name plus an angle-bracketed address, with the name and the
    // subject in Latin-1. The whole sender text becomes the row's Sender cell.
    messages_.Add(MessageIndexEntry("Ren\xE9 <rene@x.fr>", "\xC0 bient\xF4t", "12/01/26 10:00",
                                    "me@x.com\\MailDir\\InBox\\rene@x.fr 3.eml", 14000002));
    struct Case {
        int tab;
        std::string search;  // as typed: UTF-8
        std::vector<std::string> rows;
    };
    // The Sender cell joins address and name as "address (name)". A typed lowercase accented
    // letter finds both the Latin-1 row and the UTF-8 row, so case is folded after decoding. A
    // letter with a different accent finds nothing, so accents are not dropped.
    const std::vector<Case> cases = {
        {2, "\xC3\xA9", {"jose@latin1.es (Jos\xE9)", "jose@utf8.es (JOS\xC3\x89)"}},  // é
        {2, "JOS\xC3\x89", {"jose@latin1.es (Jos\xE9)", "jose@utf8.es (JOS\xC3\x89)"}},  // JOSÉ
        {2, "CAF\xC3\x89", {"jose@latin1.es (Jos\xE9)"}},                                // CAFÉ
        {2, "\xC3\xBC", {"jose@utf8.es (JOS\xC3\x89)"}},                                 // ü
        {2, "jos", {"jose@latin1.es (Jos\xE9)", "jose@utf8.es (JOS\xC3\x89)"}},
        {2, "\xC3\xA8", {}},                                                              // è
        {6, "REN\xC3\x89", {"Ren\xE9 <rene@x.fr>"}},
        {6, "\xC3\xA0 BIENT\xC3\x94T", {"Ren\xE9 <rene@x.fr>"}},                           // à bientôt
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("tab " + std::to_string(c.tab) + " search '" + c.search + "'");
        EXPECT_EQ(shown(fill(c.tab, c.search)), c.rows);
    }
}

// Each list number from 0 to 3 has a picture, and any other number gives an empty key. The message
// folder is matched with exact case, and only when it sits between two backslashes.
TEST(SendersImageKeys, StatusAndFolderPictures) {
    EXPECT_EQ(SenderImageKey(0), "UserBlocked");
    EXPECT_EQ(SenderImageKey(1), "UserUnknown");
    EXPECT_EQ(SenderImageKey(2), "UserWaitingAuth");
    EXPECT_EQ(SenderImageKey(3), "UserOk");
    EXPECT_EQ(SenderImageKey(7), "");
    EXPECT_EQ(MessageImageKey("a\\MailDir\\WaitingAuth\\f.eml"), "MessageUnknown");
    EXPECT_EQ(MessageImageKey("a\\MailDir\\InBox\\f.eml"), "MessageOk");
    EXPECT_EQ(MessageImageKey("a\\MailDir\\Recycled\\f.eml"), "MessageDeleted");
    EXPECT_EQ(MessageImageKey("a\\MailDir\\inbox\\f.eml"), "") << "letter case counts";
    EXPECT_EQ(MessageImageKey("MailDir\\InBox"), "") << "the folder needs a backslash on both sides";
}

TEST(SendersHeader, ClicksToggleTheModeAndMarkTheColumn) {
    using C = SendersColumn;
    using platform::GridSort;
    struct Step {
        C click;
        C column;
        GridSort mode;
        std::vector<QString> captions;  // Sender, Subject, Date
    };
    // Each click sets the direction from the previous mode alone. From the default, Date goes
    // numeric descending, then numeric ascending. Sender then finds a mode other than text
    // ascending and goes text ascending. Subject, though newly clicked, finds text ascending and
    // goes descending. A click on a column without a header leaves the sort unchanged.
    const std::vector<Step> steps = {
        {C::Date, C::Date, GridSort::NumericDescending, {"Sender", "Subject/Comment", "Date (Descending)"}},  // newest first
        {C::Date, C::Date, GridSort::NumericAscending, {"Sender", "Subject/Comment", "Date (Asending)"}},
        {C::Sender, C::Sender, GridSort::TextAscending, {"Sender (Asending)", "Subject/Comment", "Date"}},
        // Looks at the mode only.
        {C::Subject, C::Subject, GridSort::TextDescending, {"Sender", "Subject/Comment (Descending)", "Date"}},
        {C::Subject, C::Subject, GridSort::TextAscending, {"Sender", "Subject/Comment (Asending)", "Date"}},
        {C::Picture, C::Picture, GridSort::TextDescending, {"Sender", "Subject/Comment", "Date"}},
        {C::Key, C::Picture, GridSort::TextDescending, {"Sender", "Subject/Comment", "Date"}},  // no such header
    };
    SendersSort sort;
    // Before any click no caption carries a direction mark, and the Key and Minutes columns have
    // empty captions.
    EXPECT_EQ(SendersHeaderCaptions(kSendersColumns, sort),
              (QStringList{"   ", "Sender", "Subject/Comment", "Date", "", ""}));
    for (const Step& s : steps) {
        sort = SortAfterHeaderClick(sort, s.click);
        SCOPED_TRACE("click " + std::to_string(Col(s.click)));
        EXPECT_EQ(sort.column, s.column);
        EXPECT_EQ(sort.mode, s.mode);
        const QStringList c = SendersHeaderCaptions(kSendersColumns, sort);
        EXPECT_EQ((std::vector<QString>{c[Col(C::Sender)], c[Col(C::Subject)], c[Col(C::Date)]}), s.captions);
    }
    // Date sorts by the hidden Minutes column, so dates order by their value rather than by their
    // "MM/DD/YY" text. Other columns sort on themselves.
    EXPECT_EQ(SortGridColumn(SendersSort{C::Date, GridSort::NumericDescending}), C::Minutes);
    EXPECT_EQ(SortGridColumn(SendersSort{C::Subject, GridSort::TextAscending}), C::Subject);
    // The placeholder shape has only two captions, and no mark is added even when Sender is the
    // sort column.
    EXPECT_EQ(SendersHeaderCaptions(kSendersPlaceholderColumns, SendersSort{C::Sender, GridSort::TextAscending}),
              (QStringList{"   ", "Sender"}));
}

TEST(SendersWidths, TwoFifthsTwoFifthsOneFifthOrAllForThePlaceholder) {
    using C = SendersColumn;
    // 540 of the width is held back before sharing: 10540 leaves 10000, which is split 4000, 4000
    // and 2000. Key and Minutes get no width.
    const SendersWidths six = SendersColumnWidths(kSendersColumns, 10540);
    EXPECT_EQ(six[C::Sender], 4000);
    EXPECT_EQ(six[C::Subject], 4000);
    EXPECT_EQ(six[C::Date], 2000);
    EXPECT_EQ(six[C::Key], 0);
    EXPECT_EQ(six[C::Minutes], 0);
    EXPECT_EQ(SendersColumnWidths(kSendersColumns, 1544)[C::Date], 200);  // 1004 / 5 rounded down
    // 1004 × 2 / 5 = 401.6, rounded down to 401.
    EXPECT_EQ(SendersColumnWidths(kSendersColumns, 1544)[C::Sender], 401);
    // With the placeholder shape, the Sender column takes the whole 1004.
    EXPECT_EQ(SendersColumnWidths(kSendersPlaceholderColumns, 1544)[C::Sender], 1004);
    // 100 − 540 would be negative, so the width is clamped to 0.
    EXPECT_EQ(SendersColumnWidths(kSendersColumns, 100)[C::Sender], 0) << "never negative";
}

TEST(SendersSearchKeys, WhatEachKeyDoesToTheText) {
    struct Case {
        QString text;
        QChar key;
        bool listsRows, blocked;
        QString after;
        bool beep;
    };
    // Printable characters, non-ASCII ones included, are appended only while rows are listed and
    // the search is not blocked; otherwise the key beeps. Backspace and Escape work in every
    // state. Other control characters are dropped without a beep.
    const std::vector<Case> cases = {
        {"ab", 'c', true, false, "abc", false},
        {"ab", 'c', false, false, "ab", true},     // a placeholder is shown
        {"ab", 'c', true, true, "ab", true},       // the search found nothing
        {"a ", QChar(8), true, false, "a", false},  // Backspace removes a blank too
        {" ", QChar(8), true, true, "", false},     // also while blocked
        {"", QChar(8), true, false, "", false},
        {"abc", QChar(27), true, true, "", false},  // Escape empties
        {"ab", QChar(9), true, false, "ab", false},  // no control characters
        {"ab", QChar(0x7f), true, false, "ab", false},
        {"ab", QChar(0xe9), true, false, QString("ab") + QChar(0xe9), false},
    };
    for (const Case& c : cases) {
        const SearchKeyResult r = ApplySearchKey(c.text, c.key, c.listsRows, c.blocked);
        SCOPED_TRACE(c.text.toStdString() + " key " + std::to_string(c.key.unicode()));
        EXPECT_EQ(r.text, c.after);
        EXPECT_EQ(r.beep, c.beep);
        // changed is true exactly when the text differs, so a beep or an ignored key never reports
        // a change.
        EXPECT_EQ(r.changed, c.after != c.text);
    }
    // A search made only of blanks keeps the box hidden; any other character shows it.
    EXPECT_FALSE(SearchBoxShown("  "));
    EXPECT_TRUE(SearchBoxShown(" a"));
}

}  // namespace

// The senders grid's right-button menu for each kind of selection, as one table:
// per situation, the items that are shown, with their caption and enabled state.
namespace {

using namespace mainwindow;

// "name|caption|enabled" for every shown item, in menu order; separators as "-".
std::vector<std::string> shownItems(const IndividualsMenu& menu) {
    std::vector<std::string> out;
    for (const MenuItemState& i : menu.items) {
        if (!i.visible) continue;
        // rfind at position 0 tests for a prefix, so every item whose name starts with mDiv counts
        // as a separator, whatever its caption or enabled state.
        if (i.name.rfind("mDiv", 0) == 0) out.push_back("-");
        else out.push_back(i.name + "|" + i.caption + "|" + (i.enabled ? "on" : "off"));
    }
    return out;
}

// One selected sender row on the given tab. storedMessages feeds the count in the preview caption,
// and at 0 it turns preview and accept off.
IndividualsMenuInput single(int tab, SenderStatus status, std::size_t stored) {
    IndividualsMenuInput in;
    in.tab = tab;
    in.listsRows = true;
    in.address = "ann@x.org";
    in.domain = "x.org";
    in.status = status;
    in.storedMessages = stored;
    return in;
}

TEST(IndividualsMenuStateTable, EverySituation) {
    struct Case {
        std::string name;
        IndividualsMenuInput in;
        bool popup;
        std::vector<std::string> items;
    };
    IndividualsMenuInput severalRegistered = single(3, SenderStatus::Approved, 2);
    severalRegistered.several = true;
    IndividualsMenuInput severalBlocked = single(4, SenderStatus::Blocked, 0);
    severalBlocked.several = true;
    // domainItems adds the two domain items after a separator. With several rows selected their
    // captions speak of the selected senders' domains; with one row they name the domain itself.
    severalBlocked.domainItems = true;
    IndividualsMenuInput message = single(6, SenderStatus::Unknown, 0);
    IndividualsMenuInput inboxMessage = single(6, SenderStatus::Approved, 0);
    // For a single message in InBox from an approved sender, Accept and Approve are off. Several
    // messages keep both on.
    inboxMessage.messageInInBox = true;
    IndividualsMenuInput severalMessages = inboxMessage;
    severalMessages.several = true;
    // Default inputs with only the tab set stand for a placeholder row.
    IndividualsMenuInput placeholder;
    placeholder.tab = 2;
    IndividualsMenuInput messagesPlaceholder;
    messagesPlaceholder.tab = 6;
    IndividualsMenuInput withDomains = single(1, SenderStatus::Unknown, 1);
    withDomains.domainItems = true;

    // Add sender appears on the Registered and Blocked tabs but not for waiting or unknown
    // senders. The Messages tab shows its own five items with no separators. A placeholder on a
    // sender tab shows generic captions, all off, while on tab 6 nothing pops up.
    const std::vector<Case> cases = {
        {"waiting sender with 3 messages",
         single(2, SenderStatus::WaitingAuth, 3),
         true,
         {"mPreviewMessages|View 3 message(s) from this sender|on", "mApproveSender|Approve ann@x.org and accept messages|on",
          "mDenySender|Block ann@x.org|on", "-", "mAcceptMessages|Accept these messages (do not approve sender yet)|on", "-",
          "mDeleteSender|Delete ann@x.org|on"}},
        {"registered sender without messages",
         single(3, SenderStatus::Approved, 0),
         true,
         {"mPreviewMessages|No messages from this sender|off", "mApproveSender|Approve ann@x.org and accept messages|off",
          "mDenySender|Block ann@x.org|on", "-", "mAcceptMessages|Accept these messages (do not approve sender yet)|off",
          "-", "mAddSender|Add sender|on", "mDeleteSender|Delete ann@x.org|on"}},
        {"blocked sender",
         single(4, SenderStatus::Blocked, 1),
         true,
         {"mPreviewMessages|View 1 message(s) from this sender|on", "mApproveSender|Approve ann@x.org and accept messages|on",
          "mDenySender|Block ann@x.org|off", "-", "mAcceptMessages|Accept these messages (do not approve sender yet)|on", "-",
          "mAddSender|Add sender|on", "mDeleteSender|Delete ann@x.org|on"}},
        {"several on Registered: approve off whatever the rows",
         severalRegistered,
         true,
         {"mPreviewMessages|View 2 message(s) from this sender|on",
          "mApproveSender|Approve selected senders and accept all their messages|off",
          "mDenySender|Block selected senders|on", "-", "mAcceptMessages|Accept these messages (do not approve sender yet)|on",
          "-", "mAddSender|Add sender|on", "mDeleteSender|Delete selected senders|on"}},
        {"several on Blocked, with the domain items live",
         severalBlocked,
         true,
         {"mPreviewMessages|No messages from this sender|off",
          "mApproveSender|Approve selected senders and accept all their messages|on",
          "mDenySender|Block selected senders|off", "-", "mAcceptMessages|Accept these messages (do not approve sender yet)|off",
          "-", "mAddSender|Add sender|on", "mDeleteSender|Delete selected senders|on", "-",
          "mApproveSendersDomain|Approve domains of selected senders|on",
          "mBlockMessagesFromThisDomain|Block domains of selected senders|on"}},
        {"one sender, domain items live",
         withDomains,
         true,
         {"mPreviewMessages|View 1 message(s) from this sender|on", "mApproveSender|Approve ann@x.org and accept messages|on",
          "mDenySender|Block ann@x.org|on", "-", "mAcceptMessages|Accept these messages (do not approve sender yet)|on", "-",
          "mDeleteSender|Delete ann@x.org|on", "-", "mApproveSendersDomain|Approve domain x.org|on",
          "mBlockMessagesFromThisDomain|Block domain x.org|on"}},
        {"one held message",
         message,
         true,
         {"mPreviewMessages|Preview message(s)|on", "mAcceptMessages2|Accept message(s)|on",
          "mRemoveMessages|Delete message(s)|on", "mApproveSender|Approve ann@x.org|on", "mDenySender|Block ann@x.org|on"}},
        {"one message in InBox from an approved sender",
         inboxMessage,
         true,
         {"mPreviewMessages|Preview message(s)|on", "mAcceptMessages2|Accept message(s)|off",
          "mRemoveMessages|Delete message(s)|on", "mApproveSender|Approve ann@x.org|off", "mDenySender|Block ann@x.org|on"}},
        {"several messages, one in InBox",
         severalMessages,
         true,
         {"mPreviewMessages|Preview message(s)|on", "mAcceptMessages2|Accept message(s)|on",
          "mRemoveMessages|Delete message(s)|on", "mApproveSender|Approve senders of these messages|on",
          "mDenySender|Block senders of these messages|on"}},
        {"placeholder on a sender tab",
         placeholder,
         true,
         {"mPreviewMessages|No messages from this sender|off", "mApproveSender|Approve sender|off",
          "mDenySender|Block sender|off", "-", "mAcceptMessages|Accept these messages (do not approve sender yet)|off", "-",
          "mDeleteSender|Delete sender|off"}},
        {"placeholder on the Messages tab", messagesPlaceholder, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IndividualsMenu menu = IndividualsMenuState(c.in);
        EXPECT_EQ(menu.popup, c.popup);
        if (c.popup) {
            EXPECT_EQ(shownItems(menu), c.items);
        }
        // The menu always carries all 13 items, hidden ones included, so which items are shown
        // depends on visibility alone.
        ASSERT_EQ(menu.items.size(), 13u) << "every item of the menu, shown or not";
    }
}

}  // namespace
