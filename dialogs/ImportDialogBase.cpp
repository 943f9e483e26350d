/*
 * Shared base of the import dialogs. addImportRows appends three things to a subclass's column:
 * the hidden description label, the progress bar, and a row holding the default action button and
 * the close button. Closing is refused while an import runs unless the program is closing. Each
 * time the window becomes active it is handed to the busy-cursor helper.
 */
#include "dialogs/ImportDialogBase.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/util/Prompt.h"
#include "platform/WindowHelpers.h"

namespace dialogs {

ImportDialogBase::ImportDialogBase(QWidget* parent) : QDialog(parent) {}

// Returns the action button unconnected, so the subclass wires its click; the close button goes to
// reject().
QPushButton* ImportDialogBase::addImportRows(QVBoxLayout& column, const QString& action, const char* actionName,
                                             const QString& close) {
    description_ = new QLabel(this);
    description_->setObjectName("lDescription");
    description_->hide();
    progress_ = new QProgressBar(this);
    progress_->setObjectName("pbProgress");
    progress_->setValue(0);
    column.addWidget(description_);
    column.addWidget(progress_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* act = new QPushButton(action, this);
    act->setObjectName(actionName);
    act->setDefault(true);
    cancel_ = new QPushButton(close, this);
    cancel_->setObjectName("CancelButton");
    buttons->addWidget(act);
    buttons->addWidget(cancel_);
    column.addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &ImportDialogBase::reject);
    return act;
}

void ImportDialogBase::reject() {
    if (!importing_ || Prompt::Closing()) QDialog::reject();
}

void ImportDialogBase::changeEvent(QEvent* e) {
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) platform::SetBusyCursorForm(this);
    QDialog::changeEvent(e);
}

}  // namespace dialogs
