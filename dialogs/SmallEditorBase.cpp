/*
 * Keeps the editor's result: Cancel and reject set 2, CloseWithOk sets 1, each closing the dialog;
 * RunModal returns the result after exec.
 */
#include "dialogs/SmallEditorBase.h"

namespace dialogs {

SmallEditorBase::SmallEditorBase(QWidget* parent) : QDialog(parent) {}

void SmallEditorBase::CancelButton_Click() {
    result_ = kCancel;
    done(QDialog::Rejected);
}

void SmallEditorBase::CloseWithOk() {
    result_ = kOk;
    done(QDialog::Accepted);
}

int SmallEditorBase::RunModal() {
    exec();
    return result_;
}

void SmallEditorBase::reject() { CancelButton_Click(); }

}  // namespace dialogs
