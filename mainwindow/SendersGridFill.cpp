/*
 * Computes what the senders page's grid and menus show without touching widgets. FillSendersRows
 * picks the message index or the sender lists by tab, filters the entries through a
 * case-insensitive search, and returns the rows, count, column count, placeholder, count line and
 * button states in one SendersFill. The other functions derive, from plain inputs, the picture
 * keys, the sort after a header click, the header captions, the column widths, the right-button
 * menu's item states and the quick search's text after a key.
 */
#include "mainwindow/SendersGridFill.h"

#include <cmath>

#include "core/util/MiscUtils.h"
#include "platform/Text8.h"

namespace mainwindow {

namespace {

constexpr std::string_view kNoMessages = "There are no messages in any of the accounts";
constexpr std::string_view kNoMessageFound = "No messages meet your search criteria";
constexpr std::string_view kNoSenders = "You have no senders in any of lists";
constexpr std::string_view kNoSenderFound = "No senders meet your search criteria";

// Lowers ASCII letters only; every other byte passes unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isAscii(std::string_view text) {
    // Empty text counts as ASCII too, so an empty entry takes the byte path.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Finds the typed search text in an entry as the grid shows it: each field decoded
// as its cell is (platform::FromText8: UTF-8, else Latin-1), letter case ignored by
// Unicode case folding. An entry of ASCII bytes only, nearly every one, is searched
// as bytes.
class CaselessFinder {
public:
    // The search is the box's text in UTF-8.
    explicit CaselessFinder(std::string_view search) : folded_(QString::fromUtf8(search.data(), static_cast<qsizetype>(search.size())).toCaseFolded()) {
        // The search is folded once. It can be matched as bytes only when its folded UTF-8 is all
        // ASCII.
        const QByteArray utf8 = folded_.toUtf8();
        asciiNeedle_ = isAscii(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
        if (asciiNeedle_) needle_.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    }
    bool In(std::string_view text) {
        // An empty search matches every entry.
        if (folded_.isEmpty()) return true;
        if (isAscii(text)) {
            // Folding keeps ASCII text ASCII: a needle with other letters is not in it.
            if (!asciiNeedle_) return false;
            // Lowering the bytes of an ASCII entry gives what case folding would; buffer_ is
            // reused from entry to entry.
            buffer_.resize(text.size());
            for (std::size_t i = 0; i < text.size(); ++i) buffer_[i] = lower(text[i]);
            return buffer_.find(needle_) != std::string::npos;
        }
        QString shown;
        // Each tab-separated field is decoded on its own, as its cell would be, then rejoined with
        // tabs before folding.
        for (std::size_t start = 0;;) {
            const std::size_t tab = text.find('\t', start);
            // For the last field tab is npos, and substr then runs to the end.
            shown += platform::FromText8(text.substr(start, tab == std::string_view::npos ? tab : tab - start));
            if (tab == std::string_view::npos) break;
            shown += QLatin1Char('\t');
            start = tab + 1;
        }
        return shown.toCaseFolded().contains(folded_);
    }

private:
    QString folded_;
    bool asciiNeedle_ = true;
    std::string needle_, buffer_;
};

// The entry without its last field (the minutes), which the search never sees.
std::string_view searchable(std::string_view text) {
    // Example: "a@b\tHi\t42" gives "a@b\tHi"; an entry with no tab is searched whole.
    const std::size_t tab = text.rfind('\t');
    return tab == std::string_view::npos ? text : text.substr(0, tab);
}

// The placeholder text for a single-status tab whose list is empty; unknown statuses give none.
std::string_view statusPlaceholder(int status) {
    switch (status) {
    case 0: return "There are no blocked senders";
    case 1: return "There are no unknown e-mail addresses";
    case 2: return "There are no senders waiting your approval";
    case 3: return "There are no registered senders";
    default: return {};
    }
}

// Any tab not named here, such as All, gets the total line.
std::string countLine(int tab, int count) {
    const std::string n = std::to_string(count);
    switch (tab) {
    case SendersTab::Messages: return "There are total of " + n + " messages";
    case SendersTab::Blocked: return "There are " + n + " blocked senders";
    case SendersTab::Unknown: return "There are " + n + " unknown senders";
    case SendersTab::WaitingAuth: return "There are " + n + " senders waiting your approval";
    case SendersTab::Registered: return "There are " + n + " registered senders";
    default: return "There is a total of " + n + " senders";
    }
}

// The statuses a sender tab shows, first to last.
std::pair<int, int> statusRange(int tab) {
    // Example: the All tab, by the default case, walks statuses 0 to 3, so its rows come blocked
    // first, then unknown, waiting and registered.
    switch (tab) {
    case SendersTab::Unknown: return {1, 1};
    case SendersTab::WaitingAuth: return {2, 2};
    case SendersTab::Registered: return {3, 3};
    case SendersTab::Blocked: return {0, 0};
    default: return {0, 3};
    }
}

// On the Messages tab OK and Block are always on. A missing or empty index gives the no-messages
// text without blocking the quick search.
void fillMessages(SendersFill& f, bool searching, CaselessFinder& finder, const CMessages::Index* messages) {
    f.buttons.ok = f.buttons.block = true;
    if (!messages || messages->Empty()) {
        f.placeholder = kNoMessages;
        return;
    }
    // Reserves room for every message even though the search may drop some.
    f.rows.Reserve(messages->Count());
    for (const auto& item : *messages) {
        const std::string_view text = item.value.Text();
        if (searching && !finder.In(searchable(text))) continue;
        // The picture follows the message's key path; a key under none of the three folders gets
        // an empty picture key.
        f.rows.AddFields(Col(SendersColumn::Sender), text, MessageImageKey(item.value.Key()));
        ++f.count;
    }
    // Reached only with a non-empty index, so no rows here means the search dropped them all.
    if (f.count == 0) {
        f.placeholder = kNoMessageFound;
        f.quickSearchBlocked = true;
    }
}

void fillSenders(SendersFill& f, int tab, bool searching, CaselessFinder& finder, const SenderLists* lists) {
    // Buttons start by tab: OK is off on Registered, Block is off on Blocked, and user add is on
    // for those two tabs only.
    f.buttons.ok = tab != SendersTab::Registered;
    f.buttons.block = tab != SendersTab::Blocked;
    f.buttons.userAdd = tab == SendersTab::Registered || tab == SendersTab::Blocked;
    const auto [first, last] = statusRange(tab);
    bool anyListed = false;
    for (int status = first; status <= last; ++status) {
        // A null lists pointer is treated as every list being empty.
        const SenderList* list = lists ? &(*lists)[static_cast<std::size_t>(status)] : nullptr;
        if (!list || list->Empty()) {
            // Only a single-status tab takes a status placeholder; All gets its text after the
            // loop.
            if (first == last) f.placeholder = statusPlaceholder(status);
            continue;
        }
        anyListed = true;
        // Reserve grows list by list, so the All tab ends with room for all four.
        f.rows.Reserve(f.rows.Count() + list->Count());
        const std::string_view picture = SenderImageKey(status);
        for (const auto& item : *list) {
            const std::string_view text = item.value.Text;
            if (searching && !finder.In(searchable(text))) continue;
            f.rows.AddFields(Col(SendersColumn::Sender), text, picture);
            ++f.count;
        }
    }
    // Any listed row turns delete on and keeps the tab's OK and Block settings.
    if (f.count > 0) {
        f.buttons.userDelete = true;
        return;
    }
    // With no rows every action button goes off. All with four empty lists gets the no-senders
    // text. A single tab with an empty list keeps its status placeholder unless a search ran. Any
    // search that matched nothing shows the not-found text and blocks the quick search.
    f.buttons.ok = f.buttons.block = f.buttons.userDelete = false;
    if (tab == SendersTab::All && !anyListed) {
        f.placeholder = kNoSenders;
        f.quickSearchBlocked = true;
    } else if (searching) {
        f.placeholder = kNoSenderFound;
        f.quickSearchBlocked = true;
    }
}

}  // namespace

std::string_view SenderImageKey(int status) {
    switch (status) {
    case 0: return "UserBlocked";
    case 1: return "UserUnknown";
    case 2: return "UserWaitingAuth";
    case 3: return "UserOk";
    default: return {};
    }
}

std::string_view MessageImageKey(std::string_view text) {
    // The first match wins, in the order WaitingAuth, InBox, Recycled; each is sought as a path
    // fragment anywhere in the text.
    if (text.find("\\MailDir\\WaitingAuth\\") != std::string_view::npos) return "MessageUnknown";
    if (text.find("\\MailDir\\InBox\\") != std::string_view::npos) return "MessageOk";
    if (text.find("\\MailDir\\Recycled\\") != std::string_view::npos) return "MessageDeleted";
    return {};
}

SendersFill FillSendersRows(int tab, std::string_view search, const SenderLists* lists,
                            const CMessages::Index* messages) {
    SendersFill f;
    // A text of blanks is a search too.
    const bool searching = !search.empty();
    // The finder is built even without a search; In is then never called.
    CaselessFinder finder(search);
    if (tab == SendersTab::Messages) fillMessages(f, searching, finder, messages);
    else fillSenders(f, tab, searching, finder, lists);
    // Columns and the count line depend only on whether rows were listed; a placeholder grid gets
    // the narrower column count and no count line.
    f.buttons.preview = f.count > 0;
    f.columns = f.count > 0 ? kSendersColumns : kSendersPlaceholderColumns;
    if (f.count > 0) f.countLine = countLine(tab, f.count);
    return f;
}

SendersColumn SortGridColumn(const SendersSort& sort) {
    // A Date sort is carried out on the Minutes column; every other column sorts on itself.
    return sort.column == SendersColumn::Date ? SendersColumn::Minutes : sort.column;
}

// The new mode flips the current one whatever column it was on: with Sender ascending, a click on
// Subject sorts Subject descending. A Date click goes descending unless already numeric
// descending, and clicks on any other column change nothing.
SendersSort SortAfterHeaderClick(SendersSort sort, SendersColumn column) {
    using platform::GridSort;
    if (column == SendersColumn::Picture || column == SendersColumn::Sender || column == SendersColumn::Subject) {
        sort.column = column;
        sort.mode = sort.mode == GridSort::TextAscending ? GridSort::TextDescending : GridSort::TextAscending;
    } else if (column == SendersColumn::Date) {
        sort.column = column;
        // The first click shows the newest first.
        sort.mode = sort.mode == GridSort::NumericDescending ? GridSort::NumericAscending : GridSort::NumericDescending;
    }
    return sort;
}

QStringList SendersHeaderCaptions(int columns, const SendersSort& sort) {
    // Placeholder grids show two captions with no sort mark.
    if (columns != kSendersColumns) return {"   ", "Sender"};
    QStringList captions{"   ", "Sender", "Subject/Comment", "Date", "", ""};
    // Only columns from Sender through Date, in the enum's order, can carry the mark.
    if (sort.column >= SendersColumn::Sender && sort.column <= SendersColumn::Date) {
        const bool ascending =
            sort.mode == platform::GridSort::NumericAscending || sort.mode == platform::GridSort::TextAscending;
        captions[Col(sort.column)] += ascending ? " (Asending)" : " (Descending)";
    }
    return captions;
}

SendersWidths SendersColumnWidths(int columns, int gridWidthTwips) {
    SendersWidths w;
    // Example: a width of 5540 twips leaves 5000 usable, so Sender and Subject get 2000 each and
    // Date gets 1000; the other columns keep SendersWidths' starting values.
    const double usable = gridWidthTwips - 540.0;
    if (columns == kSendersColumns) {
        w.col[Col(SendersColumn::Sender)] = w.col[Col(SendersColumn::Subject)] =
            static_cast<int>(std::floor(usable / 5 * 2));
        w.col[Col(SendersColumn::Date)] = static_cast<int>(std::floor(usable / 5));
    } else {
        w.col[Col(SendersColumn::Sender)] = static_cast<int>(std::lround(usable));
    }
    // A grid narrower than 540 twips would give negative widths, so they are clamped to 0.
    for (int& c : w.col)
        if (c < 0) c = 0;
    return w;
}

// --- the right-button menu ---------------------------------------------------------

namespace {

// The items in menu order with their captions as designed.
const std::vector<MenuItemState>& designed() {
    // Built once and copied into each menu, so callers change their copy and never this list.
    static const std::vector<MenuItemState> items = {
        {"mPreviewMessages", "Sender's messages"},
        {"mAcceptMessages2", "Accept message(s)"},
        {"mRemoveMessages", "Delete message(s)"},
        {"mApproveSender", "Approve sender"},
        {"mDenySender", "Block sender"},
        {"mDiv3", ""},
        {"mAcceptMessages", "Accept these messages (do not approve sender yet)"},
        {"mDiv2", ""},
        {"mAddSender", "Add sender"},
        {"mDeleteSender", "Delete sender"},
        {"mDiv4", ""},
        {"mApproveSendersDomain", "Approve sender's domain"},
        {"mBlockMessagesFromThisDomain", "Block sender's domain"},
    };
    return items;
}

class Items {
public:
    explicit Items(std::vector<MenuItemState>& items) : items_(items) {}
    // An unknown name returns one shared spare item, so a mistyped name changes no real item.
    MenuItemState& operator[](const std::string& name) {
        for (MenuItemState& i : items_)
            if (i.name == name) return i;
        static MenuItemState none;
        return none;
    }
    void hide(std::initializer_list<const char*> names) {
        for (const char* n : names) (*this)[n].visible = false;
    }
    void enable(std::initializer_list<const char*> names, bool on) {
        for (const char* n : names) (*this)[n].enabled = on;
    }

private:
    std::vector<MenuItemState>& items_;
};

void senderTab(const IndividualsMenuInput& in, Items& m) {
    m.hide({"mAcceptMessages2", "mRemoveMessages"});
    // With no rows every sender action is disabled, and the function returns before the
    // per-selection captions are set.
    if (!in.listsRows) {
        m.enable({"mApproveSender", "mDeleteSender", "mDenySender", "mApproveSendersDomain",
                  "mBlockMessagesFromThisDomain", "mPreviewMessages", "mAcceptMessages"},
                 false);
        m["mPreviewMessages"].caption = "No messages from this sender";
        return;
    }
    // With several rows selected, Approve and Block are judged by the tab; with a single row, by
    // that sender's own status.
    if (in.several) {
        m["mApproveSender"].enabled = in.tab != SendersTab::Registered;
        m["mApproveSender"].caption = "Approve selected senders and accept all their messages";
        m["mDeleteSender"].caption = "Delete selected senders";
        m["mDenySender"].enabled = in.tab != SendersTab::Blocked;
        m["mDenySender"].caption = "Block selected senders";
        m["mBlockMessagesFromThisDomain"].caption = "Block domains of selected senders";
        m["mApproveSendersDomain"].caption = "Approve domains of selected senders";
    } else {
        m["mApproveSender"].enabled = in.status != SenderStatus::Approved;
        m["mApproveSender"].caption = "Approve " + in.address + " and accept messages";
        m["mDeleteSender"].caption = "Delete " + in.address;
        m["mDenySender"].enabled = in.status != SenderStatus::Blocked;
        m["mDenySender"].caption = "Block " + in.address;
        m["mBlockMessagesFromThisDomain"].caption = "Block domain " + in.domain;
        m["mApproveSendersDomain"].caption = "Approve domain " + in.domain;
    }
    // Below 1 stored message, both message items are disabled whatever the selection.
    if (in.storedMessages < 1) {
        m["mPreviewMessages"].caption = "No messages from this sender";
        m.enable({"mPreviewMessages", "mAcceptMessages"}, false);
    } else {
        m["mPreviewMessages"].caption = "View " + std::to_string(in.storedMessages) + " message(s) from this sender";
    }
}

void messagesTab(const IndividualsMenuInput& in, Items& m) {
    m.hide({"mDiv2", "mDiv3", "mDiv4", "mAcceptMessages", "mDeleteSender", "mApproveSendersDomain",
            "mBlockMessagesFromThisDomain", "mAddSender"});
    if (in.several) {
        m["mApproveSender"].caption = "Approve senders of these messages";
        m["mDenySender"].caption = "Block senders of these messages";
    } else {
        // Accepting is offered only for a message not already in the InBox.
        m["mAcceptMessages2"].enabled = !in.messageInInBox;
        m["mApproveSender"].enabled = in.status != SenderStatus::Approved;
        m["mApproveSender"].caption = "Approve " + in.address;
        m["mDenySender"].enabled = in.status != SenderStatus::Blocked;
        m["mDenySender"].caption = "Block " + in.address;
    }
    m["mPreviewMessages"].caption = "Preview message(s)";
    m["mAcceptMessages"].enabled = false;
}

}  // namespace

const MenuItemState* IndividualsMenu::find(const std::string& name) const {
    for (const MenuItemState& i : items)
        if (i.name == name) return &i;
    return nullptr;
}

// Add sender is set before the tabs branch, and the domain items are hidden whenever domainItems
// is false. On the Messages tab with no rows the menu returns before popup is set to true.
IndividualsMenu IndividualsMenuState(const IndividualsMenuInput& in) {
    IndividualsMenu menu;
    menu.items = designed();
    Items m(menu.items);
    // "Add sender" stores a sender on the Registered and Blocked tabs only.
    const bool adds = in.tab == SendersTab::Registered || in.tab == SendersTab::Blocked;
    m["mAddSender"].visible = adds;
    m["mAddSender"].enabled = adds;
    if (!in.domainItems) m.hide({"mDiv4", "mApproveSendersDomain", "mBlockMessagesFromThisDomain"});
    if (in.tab == SendersTab::Messages) {
        if (!in.listsRows) return menu;
        messagesTab(in, m);
    } else {
        senderTab(in, m);
    }
    menu.popup = true;
    return menu;
}

// --- the quick search --------------------------------------------------------------

SearchKeyResult ApplySearchKey(const QString& text, QChar key, bool listsRows, bool quickSearchBlocked) {
    // The result starts as the unchanged text, with no beep.
    SearchKeyResult r{text, false, false};
    // Backspace drops the last character and Escape clears the text; both work even while typing
    // is blocked.
    if (key == QChar(8)) {
        if (!text.isEmpty()) r.text.chop(1);
    } else if (key == QChar(27)) {
        r.text.clear();
    } else if (!key.isPrint()) {
        return r;
    } else if (listsRows && !quickSearchBlocked) {
        r.text += key;
    } else {
        r.beep = true;
    }
    // Example: a backspace on empty text, or a beep, gives changed false.
    r.changed = r.text != text;
    return r;
}

// A text of blanks hides the box, although FillSendersRows still treats it as a search.
bool SearchBoxShown(const QString& text) { return !text.trimmed().isEmpty(); }

}  // namespace mainwindow
