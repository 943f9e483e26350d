#pragma once
// AddDomainForm, "Domain properties": the modal editor of one domain and its
// description. Edit fills the fields, shows the dialog over its owner and returns its
// result (dialogs/SmallEditorBase.h); after OK the trimmed domain and description
// are in Domain() and Description(). OK refuses a domain that "something@" followed by it would not make a
// valid address, with "Entered domain is invalid!", and keeps the dialog open.

#include <string>
#include <string_view>

#include "dialogs/SmallEditorBase.h"

class QLineEdit;
class QPushButton;

namespace dialogs {

class AddDomainForm : public SmallEditorBase {
    Q_OBJECT

public:
    explicit AddDomainForm(QWidget* parent = nullptr);

    int Edit(std::string_view domain, std::string_view description, QWidget* owner);
    // The fields as Edit fills them, without showing the dialog.
    void Fill(std::string_view domain, std::string_view description);

    void OkButton_Click();

    const std::string& Domain() const { return domain_; }
    const std::string& Description() const { return description_; }

    // Whether the trimmed domain is one the filter can match.
    static bool DomainAccepted(std::string_view domain);

    QLineEdit* tDomainName() const { return domainField_; }
    QLineEdit* tDescription() const { return descriptionField_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

private:
    QLineEdit* domainField_;
    QLineEdit* descriptionField_;
    QPushButton* ok_;
    QPushButton* cancel_;
    std::string domain_, description_;
};

}  // namespace dialogs
