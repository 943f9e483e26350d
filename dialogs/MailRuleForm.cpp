/*
 * Builds the rule editor's fields and one option button per action-table row, and loads a bound
 * rule into them. On OK it checks the typed values and only then writes them back into the rule.
 * Refusals go through refuse, which shows a message and puts the focus on the offending field.
 * ShowModal does not show the dialog until Edit has bound a rule.
 */
#include "dialogs/MailRuleForm.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/model/CRule.h"
#include "core/util/MiscUtils.h"
#include "core/util/Prompt.h"
#include "dialogs/EditorPlacement.h"
#include "platform/Text8.h"

namespace dialogs {

namespace {

// The name and each pattern are limited to 255 characters as typed.
constexpr int kFieldMaxLength = 255;

QLineEdit* field(const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMaxLength(kFieldMaxLength);
    return edit;
}

// The option buttons of the rule actions, in the table's order.
std::array<QRadioButton*, RuleActionTable::kRows.size()> optionButtons(QWidget* parent) {
    std::array<QRadioButton*, RuleActionTable::kRows.size()> buttons{};
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const RuleActionRow& row = RuleActionTable::kRows[i];
        // Captions and object names come from the table as views with an explicit length, so they
        // need no terminating null.
        buttons[i] = new QRadioButton(QString::fromUtf8(row.caption.data(), qsizetype(row.caption.size())), parent);
        buttons[i]->setObjectName(QString::fromUtf8(row.optionName.data(), qsizetype(row.optionName.size())));
    }
    return buttons;
}

// The field text is taken as UTF-8 through toStdString, trimmed by text::TrimBlanks, and the
// returned view is copied into a string.
std::string trimmed(const QLineEdit* edit) {
    return std::string(text::TrimBlanks(edit->text().toStdString()));
}

}  // namespace

MailRuleForm::MailRuleForm(QWidget* parent)
    : SmallEditorBase(parent),
      name_(field("tRuleName", this)),
      from_(field("tFrom", this)),
      to_(field("tTo", this)),
      subject_(field("tSubject", this)),
      options_(optionButtons(this)),
      ok_(new QPushButton("OK", this)),
      cancel_(new QPushButton("Cancel", this)) {
    setObjectName("MailRuleForm");
    setModal(true);
    ok_->setObjectName("OkButton");
    ok_->setDefault(true);
    cancel_->setObjectName("CancelButton");

    auto* frame = new QGroupBox("Rule", this);
    auto* inFrame = new QVBoxLayout(frame);
    inFrame->addWidget(new QLabel("Email rule name:", frame));
    inFrame->addWidget(name_);
    inFrame->addWidget(new QLabel("FROM field of message contains:", frame));
    inFrame->addWidget(from_);
    inFrame->addWidget(new QLabel("and TO: field of message contains", frame));
    inFrame->addWidget(to_);
    inFrame->addWidget(new QLabel("and SUBJECT field of message contains:", frame));
    inFrame->addWidget(subject_);
    auto* then = new QLabel("THEN", frame);
    QFont bold = then->font();
    bold.setBold(true);
    then->setFont(bold);
    inFrame->addWidget(then);
    for (QRadioButton* option : options_) inFrame->addWidget(option);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(ok_, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel_, QDialogButtonBox::RejectRole);
    auto* column = new QVBoxLayout(this);
    column->addWidget(frame);
    column->addWidget(buttons);
    name_->setMinimumWidth(360);

    connect(name_, &QLineEdit::textChanged, this, &MailRuleForm::tRuleName_Change);
    connect(ok_, &QPushButton::clicked, this, &MailRuleForm::OkButton_Click);
    connect(cancel_, &QPushButton::clicked, this, &MailRuleForm::CancelButton_Click);
    // Called once directly so the caption is set before anything is typed, reading "Email rule - "
    // with an empty name.
    tRuleName_Change();
}

void MailRuleForm::Edit(CRule& rule) {
    rule_ = &rule;
    StartEdit();
    name_->setText(platform::FromText8(rule.Name()));
    tRuleName_Change();
    from_->setText(platform::FromText8(rule.FromPattern()));
    to_->setText(platform::FromText8(rule.ToPattern()));
    subject_->setText(platform::FromText8(rule.SubjectPattern()));
    // No option stays selected for an action the editor does not offer.
    for (QRadioButton* option : options_) option->setAutoExclusive(false);
    // Qt will not uncheck the checked button while it is auto-exclusive, so exclusivity is off
    // during this loop and switched back on right after.
    for (std::size_t i = 0; i < options_.size(); ++i)
        options_[i]->setChecked(rule.Action() == RuleActionTable::kRows[i].action);
    for (QRadioButton* option : options_) option->setAutoExclusive(true);
    name_->setFocus();
}

QRadioButton* MailRuleForm::Option(RuleAction action) const {
    // IndexOf gives kNotFound for an action without a row, which becomes nullptr rather than an
    // index out of range.
    const std::size_t i = RuleActionTable::IndexOf(action);
    return i == RuleActionTable::kNotFound ? nullptr : options_[i];
}

RuleAction MailRuleForm::chosenAction() const {
    for (std::size_t i = 0; i < options_.size(); ++i)
        if (options_[i]->isChecked()) return RuleActionTable::kRows[i].action;
    // A rule whose stored action the editor does not offer keeps its mail on the server.
    return RuleAction::LeaveOnServer;
}

int MailRuleForm::ShowModal(QWidget* owner) {
    // Without a bound rule there is nothing to edit, so the dialog is not shown and Cancel is
    // returned.
    if (!rule_) return kCancel;
    CentreOver(this, owner);
    return RunModal();
}

void MailRuleForm::tRuleName_Change() { setWindowTitle("Email rule - " + name_->text()); }

// True for "*spam" or "news*"; false for an empty pattern or one with stars only inside.
bool MailRuleForm::HasEdgeWildcard(std::string_view pattern) {
    return !pattern.empty() && (pattern.front() == '*' || pattern.back() == '*');
}

// Also true for an empty pattern, since all_of over no characters holds; "* *" counts as well.
bool MailRuleForm::MatchesAnything(std::string_view pattern) {
    return std::all_of(pattern.begin(), pattern.end(), [](char c) { return c == '*' || c == ' '; });
}

// information only picks the icon. The focus field, when given, gets the keyboard with all its
// text selected.
void MailRuleForm::refuse(std::string_view text, bool information, QLineEdit* focus) {
    Prompt::Ask(text, windowTitle().toStdString(), Prompt::Buttons::OK,
                information ? Prompt::Kind::Information : Prompt::Kind::Exclamation);
    if (focus) {
        focus->setFocus();
        focus->selectAll();
    }
}

bool MailRuleForm::confirmDeletingEverything(const std::string& from, const std::string& to,
                                             const std::string& subject) {
    // The question is asked only for a rule that deletes from the server and whose three patterns
    // all match anything; every other rule passes.
    if (!oDeleteFromServer()->isChecked()) return true;
    if (!MatchesAnything(from) || !MatchesAnything(to) || !MatchesAnything(subject)) return true;
    // Only an explicit Yes lets the rule be saved; any other answer keeps the dialog open.
    return Prompt::Ask("This rule matches every message, so all your mail would be deleted from the server "
                       "unread.\r\nDo you want to save it all the same?",
                       windowTitle().toStdString(), Prompt::Buttons::YesNo, Prompt::Kind::Exclamation,
                       2) == Prompt::Answer::Yes;
}

void MailRuleForm::OkButton_Click() {
    if (!rule_) return;
    const std::string name = trimmed(name_);
    // The name checks come first, in order: brackets, blank, then taken. Each refusal returns
    // before any pattern is read.
    if (name.find_first_of("[]") != std::string::npos) {
        refuse("Rule name can not contain characters \"[\" and \"]\"", false, name_);
        return;
    }
    if (MiscFuncs::IsBlank(name)) {
        refuse("Rule name can not be an empty string", false, name_);
        return;
    }
    // The hook is optional; without it, duplicate names are not checked here.
    if (nameTaken_ && nameTaken_(name)) {
        refuse("A rule named " + name + " already exists. Please choose another name.", false, name_);
        return;
    }
    const std::string from = trimmed(from_), to = trimmed(to_), subject = trimmed(subject_);
    // This is only a hint: the checks go on afterwards, and the stars are saved as typed.
    if (HasEdgeWildcard(from) || HasEdgeWildcard(to) || HasEdgeWildcard(subject))
        Prompt::Ask("It is not necessary to put wildcards in the beginning and in the end of the search string, "
                    "they will be added automaticaly.",
                    windowTitle().toStdString(), Prompt::Buttons::OK, Prompt::Kind::Information);
    if (MiscFuncs::IsBlank(from) && MiscFuncs::IsBlank(to) && MiscFuncs::IsBlank(subject)) {
        refuse("Rule can not be empty, please fill atleast one of the fields", true, from_);
        return;
    }
    // A closing program answers the question No.
    if (!confirmDeletingEverything(from, to, subject)) return;
    // The rule is written only after every check has passed, all fields together, so a refused OK
    // leaves it untouched.
    rule_->Name(name);
    rule_->FromPattern(from);
    rule_->ToPattern(to);
    rule_->SubjectPattern(subject);
    rule_->Action(chosenAction());
    CloseWithOk();
}

}  // namespace dialogs
