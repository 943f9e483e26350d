/*
 * Builds the CSV import form: two column lists, each with a sample from the first record beside
 * it, a header-row check box, and the progress and button rows from ImportDialogBase. Form_Load
 * reads a preview and refuses malformed or empty files before the dialog is shown. fillLists
 * guesses the e-mail column and whether the first row is a header. OkButton_Click runs the import
 * inside an ImportRun, gathering approvals line by line and approving them at the end, then shows
 * one box with the outcome and accepts. importing_ decides which controls are enabled throughout.
 */
#include "dialogs/CsvImportDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/mailclients/AddressImport.h"
#include "core/util/Prompt.h"
#include "dialogs/AddressBookImportDialog.h"
#include "dialogs/ImportRun.h"
#include "platform/AliveGuard.h"
#include "platform/Text8.h"

namespace dialogs {
namespace {

constexpr const char* kTitle = "CSV Import";
// Longer fields are cut in the lists and samples.
constexpr int kShownChars = 60;

// Whitespace runs are collapsed and the ends trimmed; text longer than 60 characters keeps its
// first 57 and gets "...", so a 75-character field shows as 57 characters plus "...", 60 in all.
QString shown(std::string_view field) {
    QString text = platform::FromText8(field).simplified();
    if (text.size() > kShownChars) text = text.left(kShownChars - 3) + "...";
    return text;
}

// Plain text, so a field's content is never rendered as rich text.
QLabel* sampleLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(220);
    return label;
}

}  // namespace

CSVImportDialog::CSVImportDialog(mainwindow::GlimmerpostProgram& program, std::string path, QWidget* parent)
    : ImportDialogBase(parent), program_(program), path_(std::move(path)) {
    setObjectName("CSVImportDialog");
    setWindowTitle("Import addresses from CSV file");
    build();
}

void CSVImportDialog::build() {
    auto* column = new QVBoxLayout(this);
    auto* frame = new QGroupBox("Select appropriate columns of the CSV file", this);
    auto* grid = new QGridLayout(frame);
    email_ = new QComboBox(frame);
    email_->setObjectName("cEMailColumn");
    name_ = new QComboBox(frame);
    name_->setObjectName("cNameColumn");
    testEMail_ = sampleLabel("lTestEMail", frame);
    testName_ = sampleLabel("lTestName", frame);
    grid->addWidget(new QLabel("E-Mail", frame), 0, 0);
    grid->addWidget(email_, 0, 1);
    grid->addWidget(testEMail_, 0, 2);
    grid->addWidget(new QLabel("Name", frame), 1, 0);
    grid->addWidget(name_, 1, 1);
    grid->addWidget(testName_, 1, 2);
    grid->setColumnStretch(2, 1);
    column->addWidget(frame);

    firstRow_ = new QCheckBox("First row contains column names (do not import first row)", this);
    firstRow_->setObjectName("cbDoNotImportFirstRow");
    column->addWidget(firstRow_);

    ok_ = addImportRows(*column, "Proceed", "OKButton", "Cancel");

    // Only the e-mail list re-checks the buttons, because Proceed depends on the e-mail index
    // alone.
    connect(email_, &QComboBox::currentIndexChanged, this, [this] {
        showSample(email_, testEMail_);
        updateButtons();
    });
    connect(name_, &QComboBox::currentIndexChanged, this, [this] { showSample(name_, testName_); });
    connect(ok_, &QPushButton::clicked, this, &CSVImportDialog::OkButton_Click);
}

bool CSVImportDialog::Form_Load() {
    bool badLine = false;
    // The preview holds at most kPreviewRows records; a malformed line or an empty preview each
    // shows a box and returns false, so ShowCsvImport never runs exec.
    CsvImport::ReadPreview(path_, preview_, CsvImport::kPreviewRows, &badLine);
    if (badLine) {
        Prompt::Ask("Invalid file structure", kTitle, Prompt::Buttons::OK, Prompt::Kind::Exclamation);
        return false;
    }
    if (preview_.empty()) {
        Prompt::Ask("The file specified holds no records to import.", kTitle, Prompt::Buttons::OK,
                    Prompt::Kind::Exclamation);
        return false;
    }
    fillLists();
    return true;
}

void CSVImportDialog::fillLists() {
    // Both lists get the same captions in the same order, so a list index is a column index; an
    // empty field in the first record is shown by its one-based number, so an empty third field
    // reads "(column 3)".
    const int guess = CsvImport::GuessEMailColumn(preview_);
    const CsvImport::Record& first = preview_.front();
    const int columns = static_cast<int>(CsvImport::ColumnCount(preview_));
    for (int i = 0; i < columns; ++i) {
        const std::string_view field = CsvImport::FieldOf(first, i);
        const QString caption = field.empty() ? QString("(column %1)").arg(i + 1) : shown(field);
        email_->addItem(caption);
        name_->addItem(caption);
    }
    name_->setCurrentIndex(0);
    email_->setCurrentIndex(guess);
    showSample(name_, testName_);
    showSample(email_, testEMail_);
    // The header guess: when the first record's field in the guessed e-mail column does not pass
    // HoldsAddress, that row is taken to be column names and the box is ticked.
    firstRow_->setChecked(!AddressImport::HoldsAddress(CsvImport::FieldOf(first, guess)));
    updateButtons();
}

void CSVImportDialog::showSample(QComboBox* list, QLabel* sample) {
    // The sample always comes from the first record, even when that row is ticked as a header.
    sample->setText(preview_.empty() ? QString() : shown(CsvImport::FieldOf(preview_.front(), list->currentIndex())));
}

void CSVImportDialog::updateButtons() {
    // Proceed needs no import running, preview records, and a selected e-mail column (index -1
    // means none); Cancel is only blocked while importing.
    ok_->setEnabled(!importing_ && !preview_.empty() && email_->currentIndex() >= 0);
    cancel_->setEnabled(!importing_);
}

void CSVImportDialog::setControlsEnabled(bool enabled) {
    email_->setEnabled(enabled);
    name_->setEnabled(enabled);
    firstRow_->setEnabled(enabled);
    updateButtons();
}

void CSVImportDialog::OkButton_Click() {
    // The same conditions are checked again because this public slot can be called directly, not
    // only through the enabled button.
    if (importing_ || preview_.empty() || email_->currentIndex() < 0) return;
    const AddressImport::CsvColumns columns{email_->currentIndex(), name_->currentIndex(), firstRow_->isChecked()};
    // The dialog may be destroyed while the import pumps events; after run.End, alive is checked
    // before any member is touched.
    const platform::AliveGuard alive(this);  // events run after each line
    importing_ = true;
    setControlsEnabled(false);
    std::vector<SenderUpdate> approvals;
    AddressImport::Outcome outcome;
    AddressImport::Totals totals;
    AddressImport::Skipped skipped;
    {
        ImportRun run(program_, *this, *progress_, *description_);
        // The bar's range is the file's line count, and CollectCsv gets run.Step's result for each
        // line number.
        run.Begin(CsvImport::CountLines(path_), "Importing addresses from CSV file");
        outcome = AddressImport::CollectCsv(
            path_, columns, approvals, [&run](std::size_t line) { return run.Step(line); }, &skipped);
        // On Done the bar is filled even if the steps stopped short of the counted lines.
        if (outcome == AddressImport::Outcome::Done) progress_->setValue(progress_->maximum());
        // Approval runs whatever the outcome, so what was read before a stop is still approved.
        const bool approved = run.Approve(approvals, totals);
        totals.skipped = skipped;
        run.End();
        if (!alive) return;
        importing_ = false;
        if (!approved) return;  // the program released its lists
        if (!run.goesOn()) return;  // closed for the program's end: no boxes
        setControlsEnabled(true);
    }
    showOutcome(outcome, totals);
    // The dialog is accepted only if it survived the outcome box.
    if (alive) accept();
}

void CSVImportDialog::showOutcome(AddressImport::Outcome outcome, const AddressImport::Totals& totals) {
    // Checked in this order: unreadable file, nothing written, then nothing approved and nothing
    // kept blocked (with the skipped text appended), otherwise the totals summary; for example,
    // written with 0 approved and 2 kept blocked gives the summary as information.
    if (outcome == AddressImport::Outcome::Unreadable)
        Prompt::Ask("File not found", kTitle, Prompt::Buttons::OK, Prompt::Kind::Exclamation);
    else if (!totals.written)
        Prompt::Ask(AddressImport::NotSavedText(), kTitle, Prompt::Buttons::OK, Prompt::Kind::Exclamation);
    else if (totals.approved < 1 && totals.keptBlocked == 0)
        Prompt::Ask("No valid e-mail addresses found in file specified" + AddressImport::SkippedText(totals.skipped),
                    kTitle, Prompt::Buttons::OK, Prompt::Kind::Exclamation);
    else
        Prompt::Ask(AddressImport::ImportedText(totals), kTitle, Prompt::Buttons::OK, Prompt::Kind::Information);
}

void ShowCsvImport(mainwindow::GlimmerpostProgram& program, QWidget* owner) {
    // The dialog lives on the stack for the call; when Form_Load refuses the file it is never
    // shown.
    CSVImportDialog dialog(program, CsvImportPath(), owner);
    if (dialog.Form_Load()) dialog.exec();
}

}  // namespace dialogs
