#pragma once
// MailRuleForm: the modal editor of one mail rule. Edit binds a rule and fills the
// fields from it (name, the From, To and Subject patterns, the action); ShowModal
// shows the dialog over its owner and returns its result (dialogs/SmallEditorBase.h).
// The action options are the rows of core/model/RuleActionTable.h. Only OK writes into the
// bound rule, so the caller can bind a copy and put it in place once it is saved.
//
// OK checks, in this order, and keeps the dialog open on a refusal:
//   - a name with "[" or "]", a blank name, a name that another rule uses (the
//     nameTaken hook, when set);
//   - a pattern with "*" at either end only earns a hint (the stars are implied);
//   - three blank patterns;
//   - a rule that matches every message and deletes it from the server must be
//     confirmed (the question defaults to No).
// The caption follows the name: "Email rule - " and the name.

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "core/model/RuleActionTable.h"
#include "dialogs/SmallEditorBase.h"

class CRule;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace dialogs {

class MailRuleForm : public SmallEditorBase {
    Q_OBJECT

public:
    explicit MailRuleForm(QWidget* parent = nullptr);

    // Binds the rule (which must outlive the dialog's use of it) and fills the fields.
    void Edit(CRule& rule);
    int ShowModal(QWidget* owner);
    // Whether a name belongs to another rule than the bound one.
    void SetNameTaken(std::function<bool(std::string_view name)> nameTaken) { nameTaken_ = std::move(nameTaken); }

    void OkButton_Click();

    static bool HasEdgeWildcard(std::string_view pattern);
    // Blank or nothing but stars: such a pattern lets every message through.
    static bool MatchesAnything(std::string_view pattern);

    QLineEdit* tRuleName() const { return name_; }
    QLineEdit* tFrom() const { return from_; }
    QLineEdit* tTo() const { return to_; }
    QLineEdit* tSubject() const { return subject_; }
    // The option button of an action of the table, nullptr for one without a row.
    QRadioButton* Option(RuleAction action) const;
    QRadioButton* oAccept() const { return Option(RuleAction::Accept); }
    QRadioButton* oDeleteFromServer() const { return Option(RuleAction::DeleteFromServer); }
    QRadioButton* oLeaveOnServer() const { return Option(RuleAction::LeaveOnServer); }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

private:
    void tRuleName_Change();
    RuleAction chosenAction() const;
    void refuse(std::string_view text, bool information, QLineEdit* focus);
    bool confirmDeletingEverything(const std::string& from, const std::string& to, const std::string& subject);

    QLineEdit* name_;
    QLineEdit* from_;
    QLineEdit* to_;
    QLineEdit* subject_;
    // One per row of the rule action table, in its order.
    std::array<QRadioButton*, RuleActionTable::kRows.size()> options_{};
    QPushButton* ok_;
    QPushButton* cancel_;
    CRule* rule_ = nullptr;
    std::function<bool(std::string_view)> nameTaken_;
};

}  // namespace dialogs
