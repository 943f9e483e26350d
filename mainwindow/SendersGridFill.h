#pragma once
// What the senders grid shows for one tab and search text: its rows (each an entry's
// five TAB-separated fields from the Sender column on and a picture key for the
// Picture column), or a placeholder; the count line; the toolbar's enabled states;
// the header captions and the column widths; the right-button menu's items for a
// selection; what a typed key does to the quick search. Pure functions of the lists,
// so they are tested without windows.
//
// Tabs, numbered from 1: Unknown, Waiting approval, Registered, Blocked, All senders,
// Messages. The grid has all its columns while it lists rows and two (Picture and
// Sender) while it shows a placeholder.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <QChar>
#include <QString>
#include <QStringList>

#include "core/model/CMessages.h"
#include "core/model/CSenders.h"
#include "platform/GridModel.h"

namespace mainwindow {

namespace SendersTab {
inline constexpr int Unknown = 1, WaitingAuth = 2, Registered = 3, Blocked = 4, All = 5, Messages = 6;
}

// The grid's columns, in order. Key holds the row's key (the sender's address; on the
// Messages tab the message's key), Minutes the date as a number, which sorts the Date
// column; both are hidden.
enum class SendersColumn : int { Picture = 0, Sender, Subject, Date, Key, Minutes };
constexpr int Col(SendersColumn c) { return static_cast<int>(c); }
// The column counts while the grid lists rows and while it shows a placeholder.
inline constexpr int kSendersColumns = Col(SendersColumn::Minutes) + 1;
inline constexpr int kSendersPlaceholderColumns = Col(SendersColumn::Sender) + 1;

// The column last chosen for sorting and its mode (letter case ignored in text modes).
struct SendersSort {
    SendersColumn column = SendersColumn::Picture;  // Picture to Date; Picture marks no column
    platform::GridSort mode = platform::GridSort::TextAscending;
};

struct SendersButtons {
    bool ok = false, block = false, userAdd = false, userDelete = false, preview = false;
    bool operator==(const SendersButtons&) const = default;
};

struct SendersFill {
    platform::GridRows rows;
    int columns = kSendersPlaceholderColumns;
    int count = 0;
    std::string placeholder;  // the text of the first row while it is the placeholder
    std::string countLine;
    bool quickSearchBlocked = false;
    SendersButtons buttons;
};

// "UserBlocked", "UserUnknown", "UserWaitingAuth", "UserOk"; "" for any other status.
std::string_view SenderImageKey(int status);
// "MessageUnknown", "MessageOk", "MessageDeleted" by the folder named in the text (an
// index entry or a key), "" when it names none.
std::string_view MessageImageKey(std::string_view text);

// The rows of a tab, filtered by the search text (the box's text in UTF-8): an entry
// matches when a field but its last (the minutes), read as the grid shows it (UTF-8,
// else Latin-1), holds the text, letter case ignored beyond ASCII too. A null list
// counts as empty.
SendersFill FillSendersRows(int tab, std::string_view search, const SenderLists* lists,
                            const CMessages::Index* messages);

// The grid column that sorts for the sort's column: the Minutes for the Date.
SendersColumn SortGridColumn(const SendersSort& sort);
// The sort after a click on a header column of a grid that lists rows.
SendersSort SortAfterHeaderClick(SendersSort sort, SendersColumn column);

QStringList SendersHeaderCaptions(int columns, const SendersSort& sort);
// Widths in twips of the columns from Sender on (0 for a column that has no width to
// set) for a grid this wide in twips.
struct SendersWidths {
    int col[kSendersColumns] = {};
    int operator[](SendersColumn c) const { return col[Col(c)]; }
};
SendersWidths SendersColumnWidths(int columns, int gridWidthTwips);

// The grid's right-button menu (mIndividuals of SystrayMenuForm) for what is
// selected when it pops up: for every item its caption, whether it shows and whether
// it is enabled. Applied to the menu by the page's controller.
struct IndividualsMenuInput {
    int tab = 1;                   // 1 to 6 (6: Messages)
    bool listsRows = false;        // the grid lists rows, not a placeholder
    bool several = false;          // more than one row is selected
    std::string address;           // single row: the row's sender
    std::string domain;            // the domain of that address
    SenderStatus status = SenderStatus::NotListed;  // of that address
    std::size_t storedMessages = 0;  // of the selection end's sender (sender tabs)
    bool messageInInBox = false;   // single message row lying in InBox
    bool domainItems = false;      // the domain items have targets
};

struct MenuItemState {
    std::string name;
    std::string caption;
    bool visible = true;
    bool enabled = true;
    bool operator==(const MenuItemState&) const = default;
};

struct IndividualsMenu {
    bool popup = false;  // false: no menu is shown
    std::vector<MenuItemState> items;  // every item of mIndividuals, in menu order
    const MenuItemState* find(const std::string& name) const;
};

IndividualsMenu IndividualsMenuState(const IndividualsMenuInput& in);

// The quick search: what a character typed in the grid or the search box does to the
// search text. Backspace removes the last character (a blank too), Escape empties the
// text; a printable character is appended while the grid lists rows and the search is
// not blocked, else it only beeps. Anything else (a control character) is ignored.
struct SearchKeyResult {
    QString text;
    bool beep = false;
    bool changed = false;
};

SearchKeyResult ApplySearchKey(const QString& text, QChar key, bool listsRows, bool quickSearchBlocked);

// The box shows only while the text has something other than blanks.
bool SearchBoxShown(const QString& text);

}  // namespace mainwindow
