/*
 * Builds the "Domain properties" editor and checks its domain when OK is pressed. The constructor
 * lays out two length-capped fields over an OK/Cancel box. Edit fills the fields, centres the
 * dialog over its owner and runs it modally. OkButton_Click stores the trimmed values and closes
 * only when the domain passes DomainAccepted. Fill clears both results first, so after Cancel the
 * getters return empty strings.
 */
#include "dialogs/AddDomainForm.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/model/Address.h"
#include "core/util/MiscUtils.h"
#include "core/util/Prompt.h"
#include "dialogs/EditorPlacement.h"
#include "platform/Text8.h"

namespace dialogs {

namespace {
// Longer than any domain the address rules accept, so nothing valid is cut.
constexpr int kDomainMaxLength = 255;
constexpr int kDescriptionMaxLength = 1000;
}  // namespace

// The fields and buttons are created with this dialog as parent, so Qt deletes them along with it.
AddDomainForm::AddDomainForm(QWidget* parent)
    : SmallEditorBase(parent),
      domainField_(new QLineEdit(this)),
      descriptionField_(new QLineEdit(this)),
      ok_(new QPushButton("OK", this)),
      cancel_(new QPushButton("Cancel", this)) {
    setObjectName("AddDomainForm");
    setWindowTitle("Domain properties");
    setModal(true);
    domainField_->setObjectName("tDomainName");
    domainField_->setMaxLength(kDomainMaxLength);
    descriptionField_->setObjectName("tDescription");
    descriptionField_->setMaxLength(kDescriptionMaxLength);
    ok_->setObjectName("OkButton");
    // Enter pressed in either field triggers OK, so it goes through the same domain check as a
    // click.
    ok_->setDefault(true);
    cancel_->setObjectName("CancelButton");

    auto* fields = new QFormLayout;
    fields->addRow("Domain:", domainField_);
    fields->addRow("Description:", descriptionField_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(ok_, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel_, QDialogButtonBox::RejectRole);
    auto* column = new QVBoxLayout(this);
    column->addLayout(fields);
    column->addWidget(buttons);
    domainField_->setMinimumWidth(320);

    connect(ok_, &QPushButton::clicked, this, &AddDomainForm::OkButton_Click);
    connect(cancel_, &QPushButton::clicked, this, &AddDomainForm::CancelButton_Click);
}

void AddDomainForm::Fill(std::string_view domain, std::string_view description) {
    StartEdit();
    // Results from an earlier OK are dropped here, so a later cancelled edit does not report stale
    // values.
    domain_.clear();
    description_.clear();
    domainField_->setText(platform::FromText8(domain));
    descriptionField_->setText(platform::FromText8(description));
    domainField_->setFocus();
    // The old domain is selected so that typing replaces it.
    domainField_->selectAll();
}

int AddDomainForm::Edit(std::string_view domain, std::string_view description, QWidget* owner) {
    Fill(domain, description);
    CentreOver(this, owner);
    // Returns the result code of the base class's modal run.
    return RunModal();
}

bool AddDomainForm::DomainAccepted(std::string_view domain) {
    return MiscFuncs::IsValidEmail("something@" + std::string(text::TrimBlanks(domain)));
}

void AddDomainForm::OkButton_Click() {
    // The raw text is passed on: DomainAccepted trims it for the check, and it is trimmed again
    // below for storage.
    const std::string domain = domainField_->text().toStdString();
    if (!DomainAccepted(domain)) {
        Prompt::Ask("Entered domain is invalid!", windowTitle().toStdString(), Prompt::Buttons::OK,
                    Prompt::Kind::Exclamation);
        domainField_->setFocus();
        domainField_->selectAll();
        // The dialog stays open and domain_ stays empty, as Fill left it.
        return;
    }
    domain_ = std::string(text::TrimBlanks(domain));
    // The description is trimmed but not validated, and it may be empty.
    description_ = std::string(text::TrimBlanks(descriptionField_->text().toStdString()));
    // Closes only after both results are stored, so a caller that sees OK can read them.
    CloseWithOk();
}

}  // namespace dialogs
