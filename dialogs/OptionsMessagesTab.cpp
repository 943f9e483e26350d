/*
 * Builds the Messages tab and keeps its five texts in buffers_, indexed by Buffer. SelectMessage
 * shows the request's three parts or the confirmation's two and loads their buffers into the
 * fields through setField. setField turns CRLF into LF and raises filling_, so the textChanged
 * handler ignores text put in by the program. A keystroke goes through storeField, which turns LF
 * back into CRLF and writes the buffer of the selected message. Fill must run first: it sets the
 * buffers and selects a message.
 */
#include "dialogs/OptionsMessagesTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/program/ProgramSettings.h"
#include "core/util/MiscUtils.h"
#include "platform/Text8.h"

namespace dialogs {
namespace {

// Positions in buffers_, in the order Fill receives them: the request parts at 0 to 2, the
// confirmation parts at 3 and 4.
enum Buffer { Req1, Req2, Req3, Conf1, Conf2 };

// Plain text format, so placeholders such as "<Recipient Email Address>" show exactly as written.
QLabel* fixedLabel(QWidget* parent, const char* name, const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet("color: #555;");
    return label;
}

// Tab moves the focus to the next control instead of typing a tab into the message.
QPlainTextEdit* textField(QWidget* parent, const char* name, const char* tip) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setObjectName(name);
    edit->setStatusTip(QString::fromUtf8(tip));
    edit->setToolTip(QString::fromUtf8(tip));
    edit->setTabChangesFocus(true);
    edit->setMinimumHeight(60);
    return edit;
}

}  // namespace

OptionsMessagesTab::OptionsMessagesTab(QWidget* parent) : QWidget(parent) {
    setObjectName("OptionsFrame4");
    cMessageSelect = new QComboBox(this);
    cMessageSelect->setObjectName("cMessageSelect");
    // Item 0 is the request and item 1 the confirmation; SelectMessage accepts only these two
    // indexes.
    cMessageSelect->addItems({"Registration request", "Acceptance confirmation message!"});
    cMessageSelect->setStatusTip("Select message to customize");
    cMessageSelect->setToolTip("Select message to customize");
    auto* selectLabel = new QLabel("Message to customize", this);
    selectLabel->setObjectName("lMessageToCustomize");
    lTopMsgReg = fixedLabel(this, "lTopMsgReg", "You recently sent a message to <Recipient Email Address>");
    lTopMsgConf = fixedLabel(this, "lTopMsgConf", "Message to <Recipient Email Address> are accepted:");
    tMessageHeader = textField(this, "tMessageHeader", "Enter first message part here");
    lLinkToRegWebPage = fixedLabel(this, "lLinkToRegWebPage", "<Link to registration web page>");
    tMessageMiddle = textField(this, "tMessageMiddle", "Enter third message part here");
    tMessageFooter = textField(this, "tMessageFooter", "Enter third message part here");
    lTypeIn = fixedLabel(this, "lTypeIn", "<- Type in your name and/or reply email address");
    cbAutoRejectNotification = new QCheckBox(
        "Send notification of automatic rejection in case of failure to register", this);
    cbAutoRejectNotification->setObjectName("cbAutoRejectNotification");
    lAutoDeleteNotification = new QLabel(this);
    lAutoDeleteNotification->setObjectName("lAutoDeleteNotification");
    lAutoDeleteNotification->setTextFormat(Qt::PlainText);
    lAutoDeleteNotification->setWordWrap(true);
    bPreview = new QPushButton("Preview", this);
    bPreview->setObjectName("bPreview");
    lApprovalServiceAddress = new QLabel("Approval web page address", this);
    lApprovalServiceAddress->setObjectName("lApprovalServiceAddress");
    tApprovalServiceAddress = new QLineEdit(this);
    tApprovalServiceAddress->setObjectName("tApprovalServiceAddress");
    tApprovalServiceAddress->setMaxLength(static_cast<int>(kMaxServiceAddressLength));
    const char* addressTip = "Enter the address of your approval web page here (http:// or https://)";
    tApprovalServiceAddress->setStatusTip(addressTip);
    tApprovalServiceAddress->setToolTip(addressTip);
    lApprovalServiceAddress->setBuddy(tApprovalServiceAddress);

    auto* top = new QHBoxLayout;
    top->addWidget(selectLabel);
    top->addWidget(cMessageSelect, 1);
    top->addWidget(bPreview);
    auto* footer = new QHBoxLayout;
    footer->addWidget(tMessageFooter, 1);
    footer->addWidget(lTypeIn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lTopMsgReg);
    layout->addWidget(lTopMsgConf);
    layout->addWidget(tMessageHeader);
    layout->addWidget(lLinkToRegWebPage);
    layout->addWidget(tMessageMiddle);
    layout->addLayout(footer);
    layout->addWidget(cbAutoRejectNotification);
    layout->addWidget(lAutoDeleteNotification);
    auto* service = new QHBoxLayout;
    service->addWidget(lApprovalServiceAddress);
    service->addWidget(tApprovalServiceAddress, 1);
    layout->addLayout(service);

    // Both a user's choice and a setCurrentIndex from SelectMessage arrive here.
    connect(cMessageSelect, &QComboBox::currentIndexChanged, this, [this](int index) { SelectMessage(index); });
    for (QPlainTextEdit* field : {tMessageHeader, tMessageMiddle, tMessageFooter})
        connect(field, &QPlainTextEdit::textChanged, this, [this, field] {
            // setField raises filling_ while it loads a buffer, so loading neither writes the text
            // back nor emits edited.
            if (filling_) return;
            storeField(field);
            emit edited();
        });
    connect(cbAutoRejectNotification, &QCheckBox::clicked, this, [this] {
        enableNotice();
        emit edited();
    });
    connect(bPreview, &QPushButton::clicked, this, &OptionsMessagesTab::previewClicked);
    // textEdited is emitted only for typing, so FillServiceAddress's setText emits no edited.
    connect(tApprovalServiceAddress, &QLineEdit::textEdited, this, &OptionsMessagesTab::edited);
}

void OptionsMessagesTab::FillServiceAddress(const std::string& address) {
    tApprovalServiceAddress->setText(platform::FromText8(address));
}

std::string OptionsMessagesTab::ServiceAddress() const { return tApprovalServiceAddress->text().toStdString(); }

// The fields are reloaded from the new texts, keeping the message the selector shows; 0 is used if
// the selector has no current item.
void OptionsMessagesTab::Fill(const std::array<std::string, 5>& texts, bool sendDeletionNote) {
    buffers_ = texts;
    cbAutoRejectNotification->setChecked(sendDeletionNote);
    enableNotice();
    selected_ = -1;
    SelectMessage(cMessageSelect->currentIndex() < 0 ? 0 : cMessageSelect->currentIndex());
}

void OptionsMessagesTab::SelectMessage(int index) {
    // Any other index, such as the -1 of an emptied selector, changes nothing.
    if (index != 0 && index != 1) return;
    // The selector is moved first so that it and the fields agree; its signal calls back here with
    // the same index, which then passes this check.
    if (cMessageSelect->currentIndex() != index) {
        cMessageSelect->setCurrentIndex(index);  // comes back here through the signal
        return;
    }
    const bool request = index == 0;
    // The footer, the link and "type in" labels, and the deletion-notice controls belong only to
    // the request.
    for (QWidget* w : std::initializer_list<QWidget*>{tMessageFooter, lLinkToRegWebPage, lTopMsgReg, lTypeIn,
                                                      cbAutoRejectNotification, lAutoDeleteNotification})
        w->setVisible(request);
    lTopMsgConf->setVisible(!request);
    selected_ = index;
    setField(tMessageHeader, buffers_[request ? Req1 : Conf1]);
    setField(tMessageMiddle, buffers_[request ? Req2 : Conf2]);
    // The confirmation has no third part, so the footer is hidden and emptied; filling_ keeps this
    // from overwriting Req3.
    setField(tMessageFooter, request ? buffers_[Req3] : std::string());
}

// Drops each CR that comes just before an LF; a lone CR stays. Example: "a\r\nb" is shown as
// "a\nb".
void OptionsMessagesTab::setField(QPlainTextEdit* field, const std::string& text) {
    std::string lf;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    filling_ = true;
    field->setPlainText(platform::FromText8(lf));
    filling_ = false;
}

// The reverse of setField: "a\nb" is stored as "a\r\nb", so a text that is loaded and stored again
// unchanged keeps its bytes.
void OptionsMessagesTab::storeField(QPlainTextEdit* field) {
    // Line ends as the mails carry them.
    std::string text = field->toPlainText().toStdString();
    std::string crlf;
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    // With selected_ at -1 nothing is stored. Under the confirmation the footer is ignored, so
    // Req3 keeps its text.
    if (selected_ == 0) {
        if (field == tMessageHeader) buffers_[Req1] = crlf;
        if (field == tMessageMiddle) buffers_[Req2] = crlf;
        if (field == tMessageFooter) buffers_[Req3] = crlf;
    } else if (selected_ == 1) {
        if (field == tMessageHeader) buffers_[Conf1] = crlf;
        if (field == tMessageMiddle) buffers_[Conf2] = crlf;
    }
}

void OptionsMessagesTab::ShowDeletionNotice(const QString& days) {
    // The notice is built by DeletionNoticeText from the days text exactly as typed.
    lAutoDeleteNotification->setText(platform::FromText8(MiscFuncs::DeletionNoticeText(days.toStdString())));
}

// The notice is greyed while its checkbox is unticked; this runs on Fill and on each click.
void OptionsMessagesTab::enableNotice() { lAutoDeleteNotification->setEnabled(cbAutoRejectNotification->isChecked()); }

}  // namespace dialogs
