/*
 * Builds the bodies and the full wire text of the program's own mails. Generate picks a builder by
 * kind. The request and confirmation builders read their user texts from the [options] section of
 * the options file and hand them to requestBodies or confirmationBodies. GenerateFromTexts calls
 * those two directly, with the texts already in the mail. Both body builders write a text body and
 * an HTML body whose CR LF pairs gain a <br> through joinLines. ComposeMessage then writes the
 * header block and one text part or a multipart/alternative pair; given a signing key, it inserts
 * a signature field computed over chosen header fields and the body.
 */
#include "engines/OwnMails.h"

#include <optional>

#include "core/model/Address.h"
#include "core/program/InstallationSecret.h"
#include "core/formats/CIniFile.h"
#include "core/util/Dates.h"
#include "core/util/MiscUtils.h"
#include "core/program/ProgramFiles.h"
#include "core/program/ProgramSettings.h"
#include "core/util/Prompt.h"
#include "core/util/Scramble.h"
#include "core/program/ServiceAddresses.h"
#include "protocol/ApprovalRequest.h"
#include "protocol/OwnMailSignature.h"
#include "protocol/SmtpText.h"

#ifndef GLP_VERSION_MAJOR
// Used only when the build defines no major version; ProgramMajorVersion returns it and the test
// mail carries it scrambled.
#define GLP_VERSION_MAJOR 1
#endif

namespace OwnMails {

// The button picture, Base64 in lines of 76 characters joined by CR LF.
extern const std::string_view kButtonImageBase64;

namespace {

constexpr std::string_view kCrLf = "\r\n";

// The page head and the fragments of the HTML bodies; recipients' mail programs show
// them as they are, so they stay exactly as they always were.
constexpr std::string_view kPageHead =
    R"(<html><head><meta http-equiv="Content-Type" content="text/html; charset=iso-8859-1"><title>Email registration request</title></head><body bgColor=#FFFFFF>)"
    R"(<center><table border=0 cellspacing=0  bgcolor="purple" width=590 bgcolor=#FFFFFF><tr><td width=100% valign=top><table border=0 cellpadding=0 cellspacing=0 width="100%" bgcolor=#FFFFFF><tr bgcolor="purple"><td align=center><font color="white" size="2" face="verdana"><b>)"
    R"(Glimmerpost Registration</b></font>)"
    R"(</td><td align="right"><font color="white" size="2" face="verdana"></font></td></tr>)"
    R"(<tr bgcolor="white"><td colspan="2"><table border="0" width="100%" bgcolor=#FFFFFF><tr><td valign="top">)"
    R"(<font face="verdana" size="1" color="purple"></font>&nbsp;<br><font face="Verdana" size="10" color="purple"><b></b>&nbsp;</font></td><td valign="top"><font size="2" face="verdana">)";
constexpr std::string_view kMailtoOpen = R"(<a href="mailto:)";
constexpr std::string_view kMailtoClose = R"(">)";
constexpr std::string_view kLinkTableOpen = R"(<table><tr><td><a href=")";
constexpr std::string_view kLinkTableClose =
    R"(">this link </a> or button to the left to request approval.</td></tr></table>)";
constexpr std::string_view kPageClose = R"(</td></tr></table></td></tr></table></td></tr><table></center></body><html>)";
constexpr std::string_view kButtonOpen = R"("><img src = ")";
constexpr std::string_view kButtonClose =
    R"(" border="0" width="196" height="128" alt="Click here to Register"></a></td><td>Click <a href=")";

CIniFile optionsFile() { return CIniFile(ProgramFiles::OptionsIniPath().string()); }

// Unscrambles a stored text; false when it does not unscramble (plain keeps what the
// decoder left). A text never stored is its default.
bool loadText(const CIniFile& options, MessageText which, std::string& plain) {
    // An empty value takes the default and counts as success, so only a stored text that fails to
    // unscramble returns false.
    const std::string stored = options.Value("options", ProgramSettings::KeyOf(which));
    if (stored.empty()) {
        plain = DefaultMessageText(which);
        return true;
    }
    return MiscFuncs::UnscrambleText(stored, plain);
}

// Puts "\n<br>" after each CR of a CR LF pair, keeping the pair: "a\r\nb" becomes "a\r\n<br>b". A
// lone CR or a lone LF is copied unchanged, and the extra sixteenth in reserve is only a size
// guess.
std::string joinLines(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\n<br>";
            ++i;
        }
    }
    return out;
}

// Returns an open anchor, <a href="mailto:X">X, with no closing tag; each caller appends "</a>"
// itself.
std::string mailtoFragment(std::string_view account) {
    std::string out(kMailtoOpen);
    out.append(account).append(kMailtoClose).append(account);
    return out;
}

// The token a preview's sample link shows: the preview goes to no stranger.
constexpr std::string_view kPreviewToken = "00000000000000000000000000000000";

// The HTML starts from kPageHead and ends with kPageClose. The button picture is linked by its
// service address and is also attached through ImagePart, which only this builder sets.
void requestBodies(std::string_view account, const std::optional<std::string>& noteDays, const std::string& link,
                   std::string_view serviceBase, GeneratedMail& mail) {
    const std::string twoBreaks = "\r\n\r\n";
    mail.TextBody = "You recently sent an email to " + std::string(account) + twoBreaks + mail.UserText1 +
                    twoBreaks + "Please copy the following link to address line in your browser" + twoBreaks +
                    link + twoBreaks + mail.UserText2 + twoBreaks + mail.UserText3;
    const std::string image = protocol::ApprovalRequest::ButtonAddress(serviceBase);
    std::string html(kPageHead);
    html += "You recently sent an email to " + mailtoFragment(account) + "</a> " + twoBreaks + mail.UserText1 +
            twoBreaks;
    html.append(kLinkTableOpen).append(link).append(kButtonOpen).append(image).append(kButtonClose);
    html.append(link).append(kLinkTableClose);
    html += std::string(kCrLf) + mail.UserText2 + twoBreaks + mail.UserText3;
    mail.HtmlBody = std::move(html);
    // The deletion notice goes onto both bodies before joinLines runs, so its line breaks also get
    // <br> in the HTML.
    if (noteDays) {
        const std::string note = twoBreaks + MiscFuncs::DeletionNoticeText(*noteDays);
        mail.TextBody += note;
        mail.HtmlBody += note;
    }
    // joinLines runs once over the whole page, so breaks in the fragments, the user texts and the
    // notice all gain <br>.
    mail.HtmlBody = joinLines(mail.HtmlBody + std::string(kPageClose));
    mail.ImagePart = ButtonImagePart();
}

void buildRequest(std::string_view recipient, std::string_view account, GeneratedMail& mail) {
    const CIniFile options = optionsFile();
    // Texts already in the mail are kept; loading happens only when the first two are both empty,
    // and then all three are overwritten, a UserText3 already set included.
    if (mail.UserText1.empty() && mail.UserText2.empty()) {
        bool ok = loadText(options, MessageText::RegRequest1, mail.UserText1);
        // loadText stands before the &&, so a failed text does not skip the loading of the rest;
        // ok ends false when any one of the three failed.
        ok = loadText(options, MessageText::RegRequest2, mail.UserText2) && ok;
        ok = loadText(options, MessageText::RegRequest3, mail.UserText3) && ok;
        if (!ok) {
            Prompt::Ask("Please edit registration messages!", ProgramFiles::kExecutableName,
                        Prompt::Buttons::OK, Prompt::Kind::Exclamation);
        }
    }
    std::optional<std::string> noteDays;
    // The days are the raw setting text, passed on to DeletionNoticeText unchecked.
    if (MiscFuncs::IsFlagSet(options.Value("options", "msg_RegRequest_SendAutoDelNote")))
        noteDays = options.Value("options", "AutoDeleteUnregisteredInterval");
    requestBodies(account, noteDays, ApprovalLink(recipient, account), ApprovalServiceBase(), mail);
}

// The confirmation's second text, when there is one, follows the first after an empty line.
void confirmationBodies(std::string_view account, GeneratedMail& mail) {
    // An empty second text adds nothing, so no empty lines trail the first text.
    const std::string second = mail.UserText2.empty() ? std::string() : "\r\n\r\n" + mail.UserText2;
    mail.TextBody = "Messages to " + std::string(account) + " are accepted:\r\n\r\n" + mail.UserText1 + second;
    std::string html(kPageHead);
    html += "Messages to " + mailtoFragment(account) + "</a> are accepted:\r\n\r\n" + mail.UserText1 + second;
    mail.HtmlBody = joinLines(html + std::string(kPageClose));
}

void buildConfirmation(std::string_view account, GeneratedMail& mail) {
    const CIniFile options = optionsFile();
    // Unlike the request, both texts are reloaded on every call and a text that does not
    // unscramble raises no warning.
    loadText(options, MessageText::Conf1, mail.UserText1);
    loadText(options, MessageText::Conf2, mail.UserText2);
    confirmationBodies(account, mail);
}

void buildTest(GeneratedMail& mail) {
    // The test mail is a single text part; HtmlBody is cleared so no earlier HTML lingers in the
    // mail object.
    mail.TextBody = "This is a test message with signature of Glimmerpost:" +
                    MiscFuncs::ScrambleText(std::to_string(ProgramMajorVersion()));
    mail.HtmlBody.clear();
}

// Keeps only the address that ParseAddress returns; the display name it fills in is dropped.
std::string bareAddress(std::string_view value) {
    std::string name;
    return MiscFuncs::ParseAddress(value, name);
}

// One body part's head and body: 7bit as it is, or quoted-printable when it would
// not travel as 7-bit lines.
std::string bodyPart(std::string_view type, std::string_view body) {
    // The charset follows HasEightBit alone and the transfer encoding NeedsEncoding alone, so the
    // two are decided separately.
    const bool encode = protocol::SmtpText::NeedsEncoding(body);
    std::string out = "Content-Type: " + std::string(type) + ";\r\n\tcharset=\"";
    out += protocol::SmtpText::HasEightBit(body) ? "iso-8859-1" : "us-ascii";
    out += "\"\r\nContent-Transfer-Encoding: ";
    out += encode ? "quoted-printable" : "7bit";
    out += "\r\n\r\n";
    out += encode ? protocol::SmtpText::QuotedPrintable(body) : std::string(body);
    return out;
}

// From carries the quoted display name and only the bare account address, while Reply-To carries
// the account as given. The recipient, the subject and the account pass through HeaderValue; the
// date, the Message-ID parts and the marker are written unchanged.
std::string headerBlock(const MailHead& head) {
    std::string out = "From: \"" + protocol::SmtpText::QuotedString(head.displayName) + "\" <" +
                      protocol::SmtpText::HeaderValue(bareAddress(head.account)) + ">\r\n";
    out += "To:" + protocol::SmtpText::HeaderValue(head.recipient) + "\r\n";
    out += "Reply-To: " + protocol::SmtpText::HeaderValue(head.account) + "\r\n";
    // A request's subject gets "RE:" with no blank before the subject text.
    out += head.kind == MessageType::RegistrationRequest ? "Subject: RE:" : "Subject: ";
    out += protocol::SmtpText::HeaderValue(head.subject) + "\r\n";
    // An empty date means the local time at the moment of composing.
    out += "Date: " + (head.date.empty() ? dates::MailDateText(env::Now()) : head.date) + "\r\n";
    out += "Message-ID: <" + head.messageId + "@" + head.messageIdDomain + ">\r\n";
    out += "X-GLP-RCPT: " + protocol::SmtpText::HeaderValue(bareAddress(head.recipient)) + "\r\n";
    out += "X-GLP-MESSAGE: " + std::string(MessageMarker(head.kind)) + "\r\n";
    return out;
}

}  // namespace

int ProgramMajorVersion() { return GLP_VERSION_MAJOR; }

std::string_view MessageMarker(MessageType kind) {
    switch (kind) {
    case MessageType::RegistrationRequest: return "REGREQUEST";
    case MessageType::Confirmation: return "CONFIRMATION";
    // Any kind other than the two named, Test included, is marked TEST.
    default: return "TEST";
    }
}

bool IsMultipart(MessageType kind) {
    return kind == MessageType::RegistrationRequest || kind == MessageType::Confirmation;
}

// Any kind but the two named is built as the test mail, the same default that MessageMarker and
// IsMultipart use.
void Generate(MessageType kind, std::string_view recipient, std::string_view account, GeneratedMail& mail) {
    switch (kind) {
    case MessageType::RegistrationRequest: buildRequest(recipient, account, mail); break;
    case MessageType::Confirmation: buildConfirmation(account, mail); break;
    default: buildTest(mail); break;
    }
}

// Reads no settings: the user texts already in the mail are used as they stand, and the request
// link is built on serviceBase with kPreviewToken instead of a token made from the installation
// key.
void GenerateFromTexts(MessageType kind, std::string_view recipient, std::string_view account,
                       const std::optional<std::string>& deletionNoteDays, std::string_view serviceBase,
                       GeneratedMail& mail) {
    switch (kind) {
    case MessageType::RegistrationRequest:
        requestBodies(account, deletionNoteDays,
                      protocol::ApprovalRequest::Link(serviceBase, recipient, account, kPreviewToken), serviceBase,
                      mail);
        break;
    case MessageType::Confirmation: confirmationBodies(account, mail); break;
    default: buildTest(mail); break;
    }
}

// Reads the options file on each call; ServiceBase decides what an empty or unusable setting
// becomes.
std::string ApprovalServiceBase() {
    return protocol::ApprovalRequest::ServiceBase(optionsFile().Value("options", "ApprovalServiceAddress"));
}

std::string ApprovalLink(std::string_view recipient, std::string_view account) {
    // ApprovalServiceBase reads the options file again here, once per link built.
    const std::string token = protocol::OwnMailSignature::ApprovalToken(InstallationSecret::Key(), recipient, account);
    return protocol::ApprovalRequest::Link(ApprovalServiceBase(), recipient, account, token);
}

// Fixed part headers followed by the stored Base64 as it is; the picture is not encoded here.
std::string ButtonImagePart() {
    std::string out =
        "Content-Type: image/gif;\r\n        name=\"register2.gif\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment;\r\n        filename=\"register2.gif\"\r\n\r\n";
    out.append(kButtonImageBase64);
    return out;
}

std::string NewBoundary() { return "----=_" + MiscFuncs::NewGuidString() + "_2"; }

std::string ComposeMessage(const MailHead& head, const GeneratedMail& mail) {
    std::string out = headerBlock(head);
    // The end of headerBlock's fields; the signature field is later inserted exactly here, after
    // X-GLP-MESSAGE and before any MIME header added below.
    const std::size_t signatureAt = out.size();
    if (!IsMultipart(head.kind)) {
        // A single part ends with an empty line and has no delimiter.
        out += bodyPart("text/plain", mail.TextBody) + "\r\n\r\n";
    } else {
        const std::string delimiter = "--" + head.boundary;
        // These MIME headers belong to the header block, yet they lie after signatureAt, so they
        // stay outside the block the signed fields are read from.
        out += "MIME-Version: 1.0\r\nContent-Type: multipart/alternative;\r\n\tboundary=\"" + head.boundary + "\"\r\n\r\n";
        out += "This is a multi-part Message in MIME format.\r\n\r\n" + delimiter + "\r\n";
        out += bodyPart("text/plain", mail.TextBody) + "\r\n\r\n" + delimiter + "\r\n";
        // The last delimiter gets the closing "--".
        out += bodyPart("text/html", mail.HtmlBody) + "\r\n\r\n" + delimiter + "--\r\n\r\n";
    }
    // Without a key the message is returned unsigned, with no signature field.
    if (head.signingKey.empty()) return out;
    // Signed over the fields as written and the body as the receiver reads it (after
    // the header block's empty line); the verifier reads the same fields back.
    const std::string_view block = std::string_view(out).substr(0, signatureAt);
    // A field missing from the block is signed as an empty string.
    const auto field = [&](std::string_view name) {
        return protocol::OwnMailSignature::FieldValue(block, name).value_or(std::string());
    };
    const std::string signature = protocol::OwnMailSignature::Sign(
        head.signingKey, field(protocol::OwnMailSignature::kMarkerField), field("Message-ID"), field("From"),
        field(protocol::OwnMailSignature::kRecipientField), protocol::OwnMailSignature::BodyOf(out));
    // The insertion lands inside the header block, so the body given to BodyOf above is still the
    // body that is sent.
    out.insert(signatureAt, std::string(protocol::OwnMailSignature::kSignatureField) + ": " + signature + "\r\n");
    return out;
}

}  // namespace OwnMails
