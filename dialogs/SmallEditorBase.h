#pragma once
// SmallEditorBase: the result that the small modal editors (the sender, domain and
// rule editors) give their callers. An edit starts with the result 2 (Cancel); OK,
// once the editor has accepted what was typed, makes it 1 and closes the editor;
// Cancel, Escape, the close box and the program closing its modal windows make it 2
// and close it. Closing hides the editor: it lives for the whole run, so the caller
// reads what OK kept after it has closed.

#include <QDialog>

namespace dialogs {

class SmallEditorBase : public QDialog {
    Q_OBJECT

public:
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;

    int Result() const { return result_; }
    void CancelButton_Click();
    // Escape and the close box come here.
    void reject() override;

protected:
    explicit SmallEditorBase(QWidget* parent);

    void StartEdit() { result_ = kCancel; }
    // For OK once the editor has kept the edited values.
    void CloseWithOk();
    // Shows the editor modally until it closes and gives its result.
    int RunModal();

private:
    int result_ = kCancel;
};

}  // namespace dialogs
