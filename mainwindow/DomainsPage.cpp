/*
 * Builds the domains page: a tab strip whose body holds an icon-only toolbar above a grid. Each
 * toolbar picture is painted at run time as a globe with a small mark over its lower right corner,
 * chosen by the button's key. Every button emits buttonClicked with its key, and that key is also
 * the action's object name, so button() can find the action again. The grid takes its pictures
 * from the tab pictures.
 */
#include "mainwindow/DomainsPage.h"

#include <QAction>
#include <QToolBar>
#include <QVBoxLayout>

#include <functional>

#include "mainwindow/MainPictures.h"
#include "mainwindow/PictureKit.h"
#include "platform/GridControl.h"

namespace mainwindow {

namespace {

namespace pk = pictures;

// Side in pixels of the canvas each button picture is painted on; the constructor sets the same
// value as the toolbar's icon size.
constexpr int kButtonPictureSize = 24;

const QColor kGreen(40, 150, 70);
const QColor kBlue(40, 100, 190);
const QColor kRed(200, 40, 40);
const QColor kGrey(130, 130, 130);

// Hands the callback an antialiased painter on a fresh canvas and the canvas side; the painter is
// ended before the pixmap becomes an icon.
QIcon buttonPicture(const std::function<void(QPainter&, double)>& paint) {
    QPixmap canvas = pk::Canvas(kButtonPictureSize);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, kButtonPictureSize);
    p.end();
    return QIcon(canvas);
}

// The stroke is 22% of the box width: the 12-pixel mark of a 24-pixel picture gives a stroke of
// about 2.6 pixels, and the round caps reach half a stroke past the box.
void plus(QPainter& p, const QRectF& box, const QColor& color) {
    p.setPen(QPen(color, box.width() * 0.22, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(box.center().x(), box.top()), QPointF(box.center().x(), box.bottom()));
    p.drawLine(QPointF(box.left(), box.center().y()), QPointF(box.right(), box.center().y()));
}

QIcon pictureOf(std::string_view key) {
    // For s = 24 the mark spans 11.52 to 23.52 on both axes and the globe spans 0 to 18.72, so the
    // mark overlaps the globe's lower right.
    const auto mark = [](double s) { return QRectF(s * 0.48, s * 0.48, s * 0.5, s * 0.5); };
    const auto globe = [](double s) { return QRectF(0, 0, s * 0.78, s * 0.78); };
    if (key == "Ok")
        return buttonPicture([=](QPainter& p, double s) {
            pk::Globe(p, globe(s), kGreen);
            pk::Check(p, mark(s), kBlue);
        });
    if (key == "Block")
        return buttonPicture([=](QPainter& p, double s) {
            pk::Globe(p, globe(s), kGrey);
            pk::Cross(p, mark(s), kRed);
        });
    if (key == "DomainAdd")
        return buttonPicture([=](QPainter& p, double s) {
            pk::Globe(p, globe(s), kBlue);
            plus(p, mark(s), kGreen);
        });
    // Any other key, DomainDelete among them, gets a blue globe with a red horizontal bar.
    return buttonPicture([=](QPainter& p, double s) {
        pk::Globe(p, globe(s), kBlue);
        p.setPen(QPen(kRed, s * 0.11, Qt::SolidLine, Qt::RoundCap));
        const QRectF m = mark(s);
        p.drawLine(QPointF(m.left(), m.center().y()), QPointF(m.right(), m.center().y()));
    });
}

}  // namespace

// Members initialise in declaration order, with strip_ first; the toolbar and grid need it because
// both are parented to its body.
DomainsPage::DomainsPage(QWidget* parent)
    : QWidget(parent),
      strip_(new TabStrip("tsDomains",
                          {
                              {"Permitted", "Ok", "This list contains permitted domains"},
                              {"Blocked", "Blocked",
                               "All messages from these (blocked) domains will be deleted from server"},
                          },
                          this)),
      toolBar_(new QToolBar(strip_->body())),
      grid_(new platform::GridControl(strip_->body())) {
    setObjectName("MainFormPages(2)");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(strip_);

    toolBar_->setObjectName("DomainsToolBar");
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolBar_->setIconSize(QSize(kButtonPictureSize, kButtonPictureSize));
    // Each key is the action's object name, the value the click emits and the key button() looks
    // up. Text and tooltip stay empty, so only the picture shows.
    for (const char* key : {"Ok", "Block", "DomainAdd", "DomainDelete"}) {
        QAction* action = toolBar_->addAction(pictureOf(key), QString());
        action->setObjectName(key);
        action->setToolTip(QString());
        connect(action, &QAction::triggered, this, [this, key] { emit buttonClicked(QString::fromLatin1(key)); });
    }
    grid_->setObjectName("fgDomains");
    grid_->Model().SetPictureSource([](std::string_view key) { return QIcon(TabPicture(key)); });
    auto* inBody = new QVBoxLayout(strip_->body());
    inBody->setContentsMargins(2, 2, 2, 2);
    inBody->setSpacing(2);
    inBody->addWidget(toolBar_);
    inBody->addWidget(grid_, 1);
}

// Linear search comparing object names; only the four keys of the constructor can match.
QAction* DomainsPage::button(std::string_view key) const {
    for (QAction* action : toolBar_->actions())
        if (action->objectName().toStdString() == key) return action;
    return nullptr;
}

}  // namespace mainwindow
