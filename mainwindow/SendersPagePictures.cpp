// The senders page's pictures, drawn once per key.
#include "mainwindow/SendersPage.h"

#include <functional>
#include <map>
#include <string>

#include "mainwindow/PictureKit.h"

namespace mainwindow {

namespace pk = pictures;

namespace {

using pk::Painter;

// The palette shared by every picture below, both row icons and toolbar buttons.
const QColor kBlue(52, 120, 205);
const QColor kGreen(60, 160, 90);
const QColor kOrange(240, 170, 40);
const QColor kPurple(140, 95, 185);
const QColor kRed(215, 50, 45);
const QColor kGrey(130, 130, 130);

// The lower-right quarter of an s-by-s square, where each status mark is drawn. For s = 16 it is
// the 8-by-8 square starting at (8, 8).
QRectF corner(double s) { return QRectF(s * 0.5, s * 0.5, s * 0.5, s * 0.5); }

// Gives a painter that draws a person over most of the square's left side and then the mark over
// it. The mark may be null, as it is for "UserUnknown", and then only the person is drawn.
Painter person(const QColor& color, std::function<void(QPainter&, double)> mark) {
    return [=](QPainter& p, double s) {
        pk::Person(p, QRectF(s * 0.02, s * 0.02, s * 0.72, s * 0.92), color);
        if (mark) mark(p, s);
    };
}

// Gives a painter like person's, but with an envelope lying across the middle band, from 0.18 to
// 0.78 of the height.
Painter envelope(const QColor& color, std::function<void(QPainter&, double)> mark) {
    return [=](QPainter& p, double s) {
        pk::Envelope(p, QRectF(s * 0.02, s * 0.18, s * 0.8, s * 0.6), color);
        if (mark) mark(p, s);
    };
}

const pk::PainterMap& painters() {
    // One map serves both sizes. The row icons and the toolbar buttons differ only in the size
    // their list draws at, and "Ok" and "Block" share their figures with "UserOk" and
    // "UserBlocked". The static is built on first use.
    static const pk::PainterMap m = {
        {"UserOk", person(kBlue, [](QPainter& p, double s) { pk::Check(p, corner(s), kGreen); })},
        {"UserUnknown", person(kGrey, nullptr)},
        {"UserWaitingAuth", person(kOrange, [](QPainter& p, double s) { pk::Clock(p, corner(s), kPurple); })},
        {"UserBlocked", person(kGrey, [](QPainter& p, double s) { pk::Cross(p, corner(s), kRed); })},
        {"MessageOk", envelope(kBlue, [](QPainter& p, double s) { pk::Check(p, corner(s), kGreen); })},
        {"MessageUnknown", envelope(kOrange, [](QPainter& p, double s) { pk::Clock(p, corner(s), kPurple); })},
        {"MessageDeleted", envelope(kGrey, [](QPainter& p, double s) { pk::Cross(p, corner(s), kRed); })},
        {"Ok", person(kBlue, [](QPainter& p, double s) { pk::Check(p, corner(s), kGreen); })},
        {"Block", person(kGrey, [](QPainter& p, double s) { pk::Cross(p, corner(s), kRed); })},
        {"UserAdd", person(kGreen, [](QPainter& p, double s) { pk::Badge(p, QPointF(s * 0.78, s * 0.78), s * 0.2, kGreen); })},
        {"UserDelete", person(kPurple, [](QPainter& p, double s) { pk::Badge(p, QPointF(s * 0.78, s * 0.78), s * 0.2, kRed); })},
        {"PreviewMessages", envelope(kBlue, [](QPainter& p, double s) { pk::ListLines(p, corner(s), kPurple); })},
    };
    return m;
}

}  // namespace

QPixmap SendersRowPicture(std::string_view key) {
    // Kept to the end of the program: pixmaps must not outlive the application object.
    static auto* list = new pk::PictureList(kSendersRowPictureSize, painters());
    return list->get(key);
}

QPixmap SendersButtonPicture(std::string_view key) {
    // A second list drawn at kSendersButtonSize, kept to the program's end like the row list. The
    // same key yields a larger pixmap here than from SendersRowPicture.
    static auto* list = new pk::PictureList(kSendersButtonSize, painters());
    return list->get(key);
}

}  // namespace mainwindow
