/*
 * Keeps the busy state in file-level globals: a nesting count and whether the override cursor is
 * pushed. Begin and End change the count. showBusyCursor pushes or pops the cursor only when the
 * shown state flips, so this file never has more than one entry on the cursor stack. The rest
 * places forms on top, installs event filters and sets menu-item icons by position.
 */
#include "platform/WindowHelpers.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <limits>

namespace {

std::int32_t g_busyCounter = 0;
bool g_cursorShown = false;
QPointer<QWidget> g_busyCursorForm;

// Without a QGuiApplication the cursor calls are skipped and the shown flag stays as it was.
bool haveGuiApplication() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

// The override cursor is a stack: push it once when the busy state begins and pop it
// once when it ends, however often the sections nest.
void showBusyCursor(bool busy) {
    if (busy == g_cursorShown || !haveGuiApplication()) return;
    if (busy) QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    else QGuiApplication::restoreOverrideCursor();
    g_cursorShown = busy;
}

QMenuBar* menuBarOf(QWidget* window) {
    if (auto* main = qobject_cast<QMainWindow*>(window))
        if (auto* bar = qobject_cast<QMenuBar*>(main->menuWidget())) return bar;
    // For windows that are not a QMainWindow, any child QMenuBar is used.
    return window->findChild<QMenuBar*>();
}

QAction* actionAt(const QList<QAction*>& actions, int position) {
    // Negative or too-large positions give nullptr, which stops the lookup chain below.
    return position >= 0 && position < actions.size() ? actions[position] : nullptr;
}

}  // namespace

namespace MiscFuncs {

void BeginBusy() {
    // The count stops at the int32 maximum instead of wrapping to a negative value.
    if (g_busyCounter < std::numeric_limits<std::int32_t>::max()) ++g_busyCounter;
    showBusyCursor(true);
}

void EndBusy() {
    // Example: Begin, Begin, End leaves 1 and returns; the next End reaches 0 and pops the cursor.
    // An End without a Begin goes to -1 and is reset to 0 below.
    --g_busyCounter;
    if (g_busyCounter >= 1) return;
    showBusyCursor(false);
    g_busyCounter = 0;
}

void ResetBusyCursor() {
    showBusyCursor(false);
    g_busyCounter = 0;
}

void HookWindow(QWidget* window, QObject* procedure) {
    if (window && procedure) window->installEventFilter(procedure);
}

void UnhookWindow(QWidget*) {}

void SetFormTopmost(QWidget* form, bool topmost) {
    if (!form) return;
    const QRect geometry = form->geometry();
    const Qt::WindowFlags flags = form->windowFlags();
    // Changing the flags re-creates the native window (and hides it): only when needed.
    if (flags.testFlag(Qt::WindowStaysOnTopHint) != topmost)
        form->setWindowFlags(flags ^ Qt::WindowStaysOnTopHint);
    // The attribute is saved and restored, so the show below does not activate the form without
    // changing how it shows later.
    const bool quiet = form->testAttribute(Qt::WA_ShowWithoutActivating);
    form->setAttribute(Qt::WA_ShowWithoutActivating, true);
    // The geometry read before the flag change puts the re-created window back where it was.
    form->setGeometry(geometry);
    form->show();
    form->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
}

bool SetMenuItemBitmap(QWidget* window, int menuPosition, int itemPosition, const QPixmap& unchecked,
                       const QPixmap& checked) {
    QMenuBar* bar = window ? menuBarOf(window) : nullptr;
    QAction* menuAction = bar ? actionAt(bar->actions(), menuPosition) : nullptr;
    QMenu* menu = menuAction ? menuAction->menu() : nullptr;
    QAction* item = menu ? actionAt(menu->actions(), itemPosition) : nullptr;
    if (!item || item->isSeparator()) return false;
    QIcon icon;
    // Null pixmaps are skipped; with both null the empty icon removes the item's picture.
    if (!unchecked.isNull()) icon.addPixmap(unchecked, QIcon::Normal, QIcon::Off);
    if (!checked.isNull()) icon.addPixmap(checked, QIcon::Normal, QIcon::On);
    item->setIcon(icon);
    return true;
}

}  // namespace MiscFuncs

namespace platform {

std::int32_t BusyCounter() { return g_busyCounter; }
bool BusyCursorShown() { return g_cursorShown; }

QWidget* BusyCursorForm() { return g_busyCursorForm.data(); }
// Held as a QPointer, so BusyCursorForm returns nullptr once that form is destroyed.
void SetBusyCursorForm(QWidget* form) { g_busyCursorForm = form; }

}  // namespace platform
