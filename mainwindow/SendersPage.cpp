/*
 * Builds the Individuals page's widgets: the six-tab strip, the senders grid, an icon-only toolbar
 * of five buttons, a read-only count line and the quick-search box with its caption. Inside the
 * strip's body, one row holds the toolbar, count line, caption and box, and the grid sits below
 * it. Each widget gets an object name that other code can find it by. The grid turns a row's
 * picture key into an icon through SendersRowPicture. Buttons are found later by their place or
 * their key, and the destructor removes the controller before the widgets go.
 */
#include "mainwindow/SendersPage.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include "platform/GridControl.h"

namespace mainwindow {

namespace {

// One toolbar button: its key, which serves both as the action's object name and as its picture
// key, and its tool tip.
struct ButtonSpec {
    const char* key;
    const char* toolTip;
};
// The buttons in toolbar order. button(1) is the first entry here, so reordering them changes
// which action each index that SendersView connects and enables refers to.
constexpr ButtonSpec kButtons[] = {
    {"Ok", "Approve sender"},
    {"Block", "Block sender"},
    {"UserAdd", "Add new sender"},
    {"UserDelete", "Delete selected sender"},
    {"PreviewMessages", "Preview messages from this sender"},
};

}  // namespace

SendersPage::SendersPage(QWidget* parent)
    : QWidget(parent),
      strip_(new TabStrip(
          "tsSenders",
          {
              {"Unknown", "Unknown",
               "This list shows users that have sent you a message but have not yet registered"},
              {"Waiting approval", "WaitingAuth",
               "This list shows senders that have registered and are waiting your approval"},
              {"Registered", "Registered", "This list contains senders that were approved by you"},
              {"Blocked", "Blocked", "This list contains senders that are blocked by Glimmerpost"},
              {"All senders", "All", "This list contains all senders known to the application."},
              {"Messages", "Messages", ""},
          },
          this)),
      grid_(new platform::GridControl(strip_->body())),
      toolBar_(new QToolBar(strip_->body())),
      count_(new QLineEdit(strip_->body())),
      search_(new QLineEdit(strip_->body())),
      searchCaption_(new QLabel("Quick search:", strip_->body())) {
    setObjectName("MainFormPages(1)");
    grid_->setObjectName("fgSenders");
    // The Picture column holds keys such as "UserOk". The model turns each key into an icon drawn
    // at kSendersRowPictureSize.
    grid_->Model().SetPictureSource([](std::string_view key) { return QIcon(SendersRowPicture(key)); });
    toolBar_->setObjectName("IndividualsToolBar");
    count_->setObjectName("tSendersCount");
    search_->setObjectName("tSenderSearch");
    searchCaption_->setObjectName("tQuickSearch");

    toolBar_->setIconSize(QSize(kSendersButtonSize, kSendersButtonSize));
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Each action gets empty text, so with ToolButtonIconOnly only the picture shows. The key set
    // as the object name is what button(key) matches.
    for (const ButtonSpec& b : kButtons) {
        QAction* a = toolBar_->addAction(QIcon(SendersButtonPicture(b.key)), QString());
        a->setObjectName(b.key);
        a->setToolTip(b.toolTip);
    }

    count_->setReadOnly(true);
    count_->setFocusPolicy(Qt::NoFocus);
    count_->setFrame(false);
    searchCaption_->setTextFormat(Qt::PlainText);
    search_->setMaximumWidth(220);
    // The box and its caption start hidden. SearchBoxShown in SendersFill.h ties the box's showing
    // to text other than blanks.
    search_->hide();
    searchCaption_->hide();

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(toolBar_);
    // Stretch 1 lets the count line take whatever width the toolbar, caption and box leave.
    top->addWidget(count_, 1);
    top->addWidget(searchCaption_);
    top->addWidget(search_);
    auto* inner = new QVBoxLayout(strip_->body());
    inner->setContentsMargins(4, 4, 4, 4);
    inner->addLayout(top);
    inner->addWidget(grid_, 1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(strip_);
}

// The controller is deleted before QWidget's destructor deletes the children. If the controller is
// already gone, QPointer yields null and the delete does nothing.
SendersPage::~SendersPage() { delete controller_.data(); }

QAction* SendersPage::button(int index) const {
    const auto actions = toolBar_->actions();
    // Indices count from 1, so 1 is "Ok" and 5 is "PreviewMessages". 0, a negative index or one
    // past the last action gives null.
    return index >= 1 && index <= actions.size() ? actions[index - 1] : nullptr;
}

QAction* SendersPage::button(std::string_view key) const {
    for (QAction* a : toolBar_->actions())
        if (a->objectName() == QLatin1String(key.data(), static_cast<qsizetype>(key.size()))) return a;
    return nullptr;
}

}  // namespace mainwindow
