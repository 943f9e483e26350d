/*
 * Asks the user for a line of text and returns it, or nothing when the box is cancelled or the
 * program is closing. InputBox checks Prompt::Closing before and after the box, and an InputBoxFn
 * set through SetInputBox is used instead of the QInputDialog.
 */
#include "platform/InputBox.h"

#include <QInputDialog>
#include <QPointer>

#include <utility>

#include "core/util/Prompt.h"

namespace platform {
namespace {

InputBoxFn& installed() {
    static InputBoxFn box;
    return box;
}

std::optional<QString> realBox(const InputRequest& r, QWidget* parent) {
    // The QPointer shows whether the dialog was destroyed during exec (by its parent going away,
    // say); then nothing is returned and the dialog is not deleted a second time.
    QPointer<QInputDialog> dialog = new QInputDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowTitle(r.title);
    dialog->setLabelText(r.prompt);
    dialog->setTextValue(r.defaultText);
    const int result = dialog->exec();
    if (!dialog) return std::nullopt;
    std::optional<QString> text;
    if (result == QDialog::Accepted && !Prompt::Closing()) text = dialog->textValue();
    delete dialog.data();
    return text;
}

}  // namespace

std::optional<QString> InputBox(const InputRequest& request, QWidget* parent) {
    if (Prompt::Closing()) return std::nullopt;
    const std::optional<QString> answer = installed() ? installed()(request, parent) : realBox(request, parent);
    if (Prompt::Closing()) return std::nullopt;
    return answer;
}

void SetInputBox(InputBoxFn box) { installed() = std::move(box); }

}  // namespace platform
