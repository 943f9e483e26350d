/*
 * Keeps the program's one tray icon in a guarded pointer that the add, modify and remove calls
 * share. Add and Modify both go through fill, which sets the tip as cut by TrayTipText and the
 * picture. The pointer clears itself when the icon is destroyed, so TrayIcon() then returns
 * nullptr and a later Add builds a new icon.
 */
#include "platform/TrayIcon.h"

#include <QPointer>

#include "platform/Text8.h"

namespace {

QPointer<QSystemTrayIcon> g_tray;

void fill(QSystemTrayIcon* tray, std::string_view tip, const QIcon& icon) {
    tray->setToolTip(platform::FromText8(platform::TrayTipText(tip)));
    tray->setIcon(icon);
    // Showing without a picture or without a notification area only draws warnings.
    if (!icon.isNull() && QSystemTrayIcon::isSystemTrayAvailable()) tray->show();
}

}  // namespace

namespace MiscFuncs {

void AddTrayIcon(QWidget* form, std::string_view tip, const QIcon& icon) {
    // A later Add reuses the icon and moves it to the new form; a null form leaves its parent as
    // it was.
    if (!g_tray) g_tray = new QSystemTrayIcon(form);
    else if (form && g_tray->parent() != form) g_tray->setParent(form);
    fill(g_tray, tip, icon);
}

void ModifyTrayIcon(QWidget*, std::string_view tip, const QIcon& icon) {
    if (g_tray) fill(g_tray, tip, icon);
}

void RemoveTrayIcon() {
    if (!g_tray) return;
    g_tray->hide();
    // Deleting through the QPointer nulls it, so a second Remove returns at once.
    delete g_tray.data();
}

}  // namespace MiscFuncs

namespace platform {

std::string TrayTipText(std::string_view tip) {
    // Example: "abc\0def" gives "abc", and a 100-character tip keeps its first 63 characters.
    tip = tip.substr(0, tip.find('\0'));
    return std::string(tip.substr(0, kTrayTipLength));
}

QSystemTrayIcon* TrayIcon() { return g_tray.data(); }

}  // namespace platform
