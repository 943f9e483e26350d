/*
 * Builds the "New sender" editor and checks the address on OK. Edit resets the form through
 * StartEdit, returns Result() at once when Prompt::Closing() is true, moves the form under the
 * given owner, fills both fields and runs modally. OkButton_Click trims the address before
 * checking it and only then stores the trimmed name and address and closes. A refused address
 * shows a box, which runs events, so the form is checked for survival before it is touched again.
 */
#include "dialogs/AddUserForm.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/model/Address.h"
#include "core/util/MiscUtils.h"
#include "core/util/Prompt.h"
#include "platform/AliveGuard.h"
#include "platform/Text8.h"

namespace dialogs {
namespace {

// Longer than any address or display name a settings line takes.
constexpr int kFieldCap = 1024;

// Both fields share the same cap and minimum width; the object name lets the field be found by
// name.
QLineEdit* field(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(kFieldCap);
    edit->setMinimumWidth(280);
    return edit;
}

// Returns the field as UTF-8 bytes, the 8-bit form in which the name and address are kept.
std::string text8(const QLineEdit* edit) { return edit->text().toUtf8().toStdString(); }

}  // namespace

AddUserForm::AddUserForm(QWidget* parent) : SmallEditorBase(parent) {
    setObjectName(QStringLiteral("AddUserForm"));
    setWindowTitle(QStringLiteral("New sender"));
    setModal(true);
    tDisplayName = field(this, "tDisplayName");
    tEmail = field(this, "tEmail");
    auto* box = new QDialogButtonBox(this);
    OkButton = box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    CancelButton = box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    connect(OkButton, &QPushButton::clicked, this, &AddUserForm::OkButton_Click);
    connect(CancelButton, &QPushButton::clicked, this, &AddUserForm::CancelButton_Click);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Name:"), tDisplayName);
    form->addRow(QStringLiteral("E-mail:"), tEmail);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(box);
    // The dialog takes the layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

AddUserForm::~AddUserForm() = default;

int AddUserForm::Edit(const std::string& name, const std::string& address, QWidget* owner) {
    StartEdit();
    if (Prompt::Closing()) return Result();
    // Passing the current window flags keeps the form a separate dialog window; setParent with a
    // parent alone resets the flags and would embed the form in its owner.
    if (owner && parentWidget() != owner) setParent(owner, windowFlags());
    tDisplayName->setText(platform::FromText8(name));
    tEmail->setText(platform::FromText8(address));
    tDisplayName->setFocus();
    return RunModal();
}

void AddUserForm::OkButton_Click() {
    const std::string address(text::TrimBlanks(text8(tEmail)));
    if (!MiscFuncs::IsValidEmail(address)) {
        // While the box is open, events can destroy the form; the guard then reports it gone and
        // the focus calls are skipped.
        const platform::AliveGuard alive(this);
        Prompt::Ask("Entered email address is invalid!", {}, Prompt::Buttons::OK, Prompt::Kind::Exclamation);
        if (!alive) return;
        tEmail->setFocus();
        tEmail->selectAll();
        return;
    }
    // The display name is only trimmed, never checked, so an empty name is accepted.
    name_ = std::string(text::TrimBlanks(text8(tDisplayName)));
    address_ = address;
    CloseWithOk();
}

}  // namespace dialogs
