/*
 * Applies a form's captions and tool tips from an INI resource file to its Qt objects.
 * ApplyFormResources reads the section named after the form's objectName, finds each control by a
 * case-insensitive name among all the form's descendants, and sets its text according to the kind
 * of object, counting what it applied.
 */
#include "platform/FormResourcesApply.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>

#include "core/formats/CIniFile.h"
#include "core/program/FormResources.h"
#include "platform/Text8.h"

namespace MiscFuncs {
namespace {

QObject* findControl(QWidget* form, const std::string& name) {
    const QString wanted = platform::FromText8(name);
    const QList<QObject*> all = form->findChildren<QObject*>();
    for (QObject* o : all)
        if (o->objectName().compare(wanted, Qt::CaseInsensitive) == 0) return o;
    return nullptr;
}

// QMenu is tested before the generic QWidget case, which would otherwise set its window title; any
// other widget gets its window title.
void setCaption(QObject* control, const QString& text) {
    if (auto* a = qobject_cast<QAction*>(control)) a->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(control)) b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(control)) l->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(control)) g->setTitle(text);
    else if (auto* m = qobject_cast<QMenu*>(control)) m->setTitle(text);
    else if (auto* w = qobject_cast<QWidget*>(control)) w->setWindowTitle(text);
}

void setToolTip(QObject* control, const QString& text) {
    if (auto* a = qobject_cast<QAction*>(control)) a->setToolTip(text);
    else if (auto* w = qobject_cast<QWidget*>(control)) w->setToolTip(text);
}

}  // namespace

int ApplyFormResources(QWidget* form, const CIniFile& resources) {
    // A form without objectName has no section, so nothing is applied and 0 is returned.
    if (!form || form->objectName().isEmpty()) return 0;
    int applied = 0;
    for (const forms::FormResource& r : forms::FormResources(resources, form->objectName().toStdString())) {
        QObject* control = findControl(form, r.control);
        if (!control) break;
        const QString text = platform::FromText8(r.text);
        if (r.property == forms::kCaptionProperty) setCaption(control, text);
        else setToolTip(control, text);
        ++applied;
    }
    return applied;
}

}  // namespace MiscFuncs
