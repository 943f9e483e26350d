/*
 * Reads and writes the program's settings, all in the one options section of an ini file opened
 * through CIniFile. Typed getters parse the stored text with NumberOfSetting and give a default
 * when the value is missing, unparsable or outside the getter's limits; two getters clamp to their
 * limits instead. Message texts are stored scrambled and come back as the built-in defaults while
 * their keys are blank. The dialog's options travel through LoadDialogOptions, then
 * CheckDialogOptions, which reports the first bad field, then SaveDialogOptions, which writes them
 * all within one CIniFile batch. IsApprovalServiceAddress checks the approval page address that
 * the dialog accepts.
 */
#include "core/program/ProgramSettings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

#include "core/util/MiscUtils.h"
#include "core/util/Numbers.h"
#include "core/program/ProgramFiles.h"
#include "core/program/ServiceAddresses.h"
#include "core/util/Scramble.h"

namespace {

// The largest 18-digit number, 999999999999999999, is below 2^63-1, so the +1 that rounding may
// add cannot overflow.
constexpr int kMaxDigits = 18;  // below 2^63, so the sum cannot overflow

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Rounds digits.fraction to the nearest whole number, halves to the even one.
std::int64_t roundFraction(std::int64_t whole, std::string_view fraction) {
    // Only the digits after the point decide. For "2.49" the first digit is 4, giving 2. For "2.6"
    // it gives 3. For "2.51" a non-zero digit follows the 5, giving 3.
    if (fraction.empty() || fraction[0] < '5') return whole;
    if (fraction[0] > '5') return whole + 1;
    for (char c : fraction.substr(1))
        if (c != '0') return whole + 1;
    // An exact half goes to the even neighbour: "2.5" gives 2 and "3.5" gives 4.
    return (whole % 2 == 0) ? whole : whole + 1;
}

// Each of the five message texts once, in the order both load and save walk them.
constexpr std::array<MessageText, 5> kAllTexts = {MessageText::RegRequest1, MessageText::RegRequest2,
                                                  MessageText::RegRequest3, MessageText::Conf1, MessageText::Conf2};

}  // namespace

// Accepts blanks or tabs around the text, one sign, up to 18 whole digits and an optional fraction
// of digits only. "5." gives 5, ".5" gives 0 (a half rounds to even 0), and "-2.5" gives -2,
// because the sign is applied after rounding the magnitude. An empty text, ".", a lone "+", or any
// other character gives nullopt.
std::optional<std::int64_t> NumberOfSetting(std::string_view text) {
    std::string_view s = text::TrimBlanksAndTabs(text);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    const auto point = s.find('.');
    const std::string_view whole = s.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : s.substr(point + 1);
    // A point with no digits on either side is not a number, and more than kMaxDigits whole digits
    // are refused before parsing.
    if ((whole.empty() && fraction.empty()) || whole.size() > kMaxDigits) return std::nullopt;
    const std::optional<std::int64_t> digits = whole.empty() ? std::optional<std::int64_t>(0)
                                                             : numbers::DigitsNumber(whole, kMaxDigits);
    if (!digits) return std::nullopt;
    std::int64_t value = *digits;
    for (char c : fraction)
        if (!isDigit(c)) return std::nullopt;
    value = roundFraction(value, fraction);
    return negative ? -value : value;
}

// The default constructor opens the options file in the program folder. The other constructor
// takes any path, as OptionsSave does for a file it has backed up.
ProgramSettings::ProgramSettings() : ini_(ProgramFiles::OptionsIniPath().string()) {}

ProgramSettings::ProgramSettings(std::string_view optionsIniPath) : ini_(optionsIniPath) {}

// Every key is looked up in OptionKeys::kSection, so keys from other sections cannot be reached
// through this class.
std::string ProgramSettings::Text(std::string_view key) const { return ini_.Value(OptionKeys::kSection, key); }

bool ProgramSettings::SetText(std::string_view key, std::string_view value) {
    return ini_.Value(OptionKeys::kSection, key, value);
}

bool ProgramSettings::Flag(std::string_view key) const { return MiscFuncs::IsFlagSet(Text(key)); }

// Only a stored "0" reads as off, so a missing or blank key counts as on.
bool ProgramSettings::FlagUnlessOff(std::string_view key) const { return text::TrimBlanks(Text(key)) != "0"; }

bool ProgramSettings::SetFlag(std::string_view key, bool on) { return SetText(key, on ? "1" : "0"); }

bool ProgramSettings::SetNumber(std::string_view key, std::int64_t value) {
    return SetText(key, std::to_string(value));
}

// A value outside [low, high], or one that is not a number at all, gives the fallback; it is not
// clamped. With limits 1..15, a stored "20" or "abc" gives the fallback, while "7.5" rounds to 8
// and is kept.
std::int64_t ProgramSettings::Number(std::string_view key, std::int64_t low, std::int64_t high,
                                     std::int64_t fallback) const {
    const auto n = NumberOfSetting(Text(key));
    return (n && *n >= low && *n <= high) ? *n : fallback;
}

// The raw stored number without limits, or nullopt when the key is blank or not a number.
std::optional<std::int64_t> ProgramSettings::StartWithWindowsNumber() const {
    return NumberOfSetting(Text(OptionKeys::StartWithWindows));
}

// The upper limits below only keep a hand-typed giant from overflowing a caller's
// arithmetic (minutes times 60, kilobytes times 1024, days as a date offset).
constexpr std::int64_t kLargeCount = std::numeric_limits<std::int16_t>::max();

int ProgramSettings::AutoDeleteUnregisteredInterval() const {
    // A blank interval once meant 0 days, which deleted every unknown sender at start-up.
    return static_cast<int>(Number(OptionKeys::AutoDeleteUnregisteredInterval, 1, kLargeCount,
                                   SettingDefaults::kAutoDeleteIntervalDays));
}

int ProgramSettings::MaxMessagesCountFromUnknown() const {
    return static_cast<int>(
        Number(OptionKeys::MaxMessagesCountFromUnknown, 1, kLargeCount, SettingDefaults::kMaxMessagesFromUnknown));
}

int ProgramSettings::RegDialogShowInterval() const {
    return static_cast<int>(
        Number(OptionKeys::RegDialogShowInterval, 0, kLargeCount, SettingDefaults::kRegDialogShowMinutes));
}

int ProgramSettings::LocalPOP3Port() const {
    return static_cast<int>(Number(OptionKeys::POP3ServerPort, 1, 65535, SettingDefaults::kLocalPOP3Port));
}

int ProgramSettings::LocalSMTPPort() const {
    return static_cast<int>(Number(OptionKeys::SMTPServerPort, 1, 65535, SettingDefaults::kLocalSMTPPort));
}

int ProgramSettings::ServerTimeoutMinutes() const {
    return static_cast<int>(Number(OptionKeys::ServerTimeouts, 1, 15, SettingDefaults::kServerTimeoutMinutes));
}

// Any number that fits in int16 is taken, negative ones included, so the cast cannot change the
// value.
std::int16_t ProgramSettings::LogLevel() const {
    return static_cast<std::int16_t>(Number(OptionKeys::LogLevel, std::numeric_limits<std::int16_t>::min(),
                                            std::numeric_limits<std::int16_t>::max(), SettingDefaults::kLogLevel));
}

int ProgramSettings::MaxLogSizeKB() const {
    return static_cast<int>(Number(OptionKeys::MaxLogSize, 1, 4194304, SettingDefaults::kMaxLogSizeKB));
}

// Unlike Number, this clamps instead of falling back. "0" or "-5" gives 1 and "99999" gives 32767;
// only a value that is not a number takes the default.
int ProgramSettings::MaxUnsentMessages() const {
    const auto n = NumberOfSetting(Text(OptionKeys::MaxUnsentMessages));
    if (!n) return SettingDefaults::kMaxUnsentMessages;
    return static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(*n, 1), kLargeCount));
}

int ProgramSettings::MaxRelayingDeniedAttempts() const {
    const auto n = NumberOfSetting(Text(OptionKeys::MaxRelayingDeniedAttempts));
    if (!n) return SettingDefaults::kMaxRelayingDeniedAttempts;
    return static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(*n, 1), kLargeCount));
}

int ProgramSettings::TTLForDeletedMessages() const {
    return static_cast<int>(
        Number(OptionKeys::TTLForDeletedMessages, 0, 3650000, SettingDefaults::kTTLForDeletedMessagesDays));
}

// Only a trimmed "1" or "2" picks a source. Anything else, blank included, is Default.
MessageDateSource ProgramSettings::UseMessageDate() const {
    const std::string stored = Text(OptionKeys::UseMessageDate);
    const std::string_view v = text::TrimBlanks(stored);
    if (v == "1") return MessageDateSource::DateHeader;
    if (v == "2") return MessageDateSource::Received;
    return MessageDateSource::Default;
}

std::string_view ProgramSettings::KeyOf(MessageText which) {
    switch (which) {
        case MessageText::RegRequest1: return OptionKeys::RegRequestText1;
        case MessageText::RegRequest2: return OptionKeys::RegRequestText2;
        case MessageText::RegRequest3: return OptionKeys::RegRequestText3;
        case MessageText::Conf1: return OptionKeys::ConfText1;
        case MessageText::Conf2: return OptionKeys::ConfText2;
    }
    // Reached only by a value outside the five named cases.
    return OptionKeys::RegRequestText1;
}

namespace {

// Read by DefaultMessageText using the numeric value of MessageText as the index, so the order of
// these five entries must match that enum.
constexpr std::string_view kDefaultMessageTexts[5] = {
    "This is an automatic answer from the mail filter that guards this mailbox against unwanted mail. "
    "Your message has been kept and not read yet, because your address is not on the list of senders "
    "whose mail comes straight through. Please confirm that you are a person writing to me, not a "
    "machine sending mail in bulk.",
    "On that page, give your name and say in a few words why you are writing. Your message is then "
    "delivered, and your later mail will reach me directly.",
    "If you did not write to this address, somebody else used yours: please ignore this mail.",
    "Thank you for confirming yourself. Your message has been delivered, and your mail to this address "
    "will reach me directly from now on.",
    "",
};

}  // namespace

std::string_view DefaultMessageText(MessageText which) { return kDefaultMessageTexts[static_cast<int>(which)]; }

// plain is cleared first, so it is empty when false is returned.
bool ProgramSettings::ReadMessageText(MessageText which, std::string& plain) const {
    plain.clear();
    const std::string stored = Text(KeyOf(which));
    // A blank stored key means "never set", and the built-in default is returned with true.
    if (stored.empty()) {
        plain = DefaultMessageText(which);
        return true;
    }
    std::string text;
    // The stored text is scrambled. A text that cannot be unscrambled gives false with plain left
    // empty.
    if (!MiscFuncs::UnscrambleText(stored, text)) return false;
    plain = std::move(text);
    return true;
}

bool ProgramSettings::SetMessageText(MessageText which, std::string_view plain) {
    return SetText(KeyOf(which), MiscFuncs::ScrambleText(plain));
}

// Number fields are loaded as the stored text, not parsed, so the dialog shows what the file
// holds. Only a blank field is replaced by its default, turned into text.
DialogOptions LoadDialogOptions(const ProgramSettings& s) {
    namespace K = OptionKeys;
    DialogOptions o;
    o.autoApproveRecepients = s.AutoApproveRecepients();
    o.autoDeleteBounced = s.AutoDeleteBounced();
    o.autoDeleteUnregistered = s.AutoDeleteUnregistered();
    o.autoDeleteUnregisteredInterval = s.Text(K::AutoDeleteUnregisteredInterval);
    o.limitMessagesFromUnknown = s.LimitMessagesFromUnknown();
    o.maxMessagesCountFromUnknown = s.Text(K::MaxMessagesCountFromUnknown);
    o.autoSendRegRequests = s.AutoSendRegRequests();
    o.autoRejectSendersExceedingLimit = s.AutoRejectSendersExceedingLimit();
    o.regDialogShowInterval = s.Text(K::RegDialogShowInterval);
    // The result of ReadMessageText is not checked, so a text that cannot be unscrambled comes
    // into the dialog empty.
    for (MessageText t : kAllTexts) s.ReadMessageText(t, o.messageTexts[static_cast<int>(t)]);
    o.sendAutoDelNote = s.SendAutoDelNote();
    o.startWithWindows = s.StartWithWindows();
    o.useConfirmations = s.UseConfirmations();
    o.showRegDialogs = s.ShowRegDialogs();
    o.smtpServerPort = s.Text(K::SMTPServerPort);
    o.pop3ServerPort = s.Text(K::POP3ServerPort);
    // Unlike the other numbers, the timeout goes through its getter, so it arrives already limited
    // to 1..15 minutes.
    o.serverTimeouts = s.ServerTimeoutMinutes();
    namespace D = SettingDefaults;
    const std::pair<std::string*, int> numbers[] = {
        {&o.autoDeleteUnregisteredInterval, D::kAutoDeleteIntervalDays},
        {&o.maxMessagesCountFromUnknown, D::kMaxMessagesFromUnknown},
        {&o.regDialogShowInterval, D::kRegDialogShowMinutes},
        {&o.smtpServerPort, D::kLocalSMTPPort},
        {&o.pop3ServerPort, D::kLocalPOP3Port}};
    for (const auto& [field, fallback] : numbers)
        if (MiscFuncs::IsBlank(*field)) *field = std::to_string(fallback);
    o.approvalServiceAddress = s.Text(K::ApprovalServiceAddress);
    // A blank address is shown as the built-in service address and would be saved as that.
    if (MiscFuncs::IsBlank(o.approvalServiceAddress))
        o.approvalServiceAddress = std::string(ServiceAddresses::ApprovalServiceAddress);
    return o;
}

namespace {

bool isLetterOrDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A host name of labels (letters, digits, inner "-") joined by single dots; an IPv4
// address is one too.
bool isHostName(std::string_view host) {
    // 253 is the longest host name allowed, and 63 below is the longest label.
    if (host.empty() || host.size() > 253) return false;
    std::size_t start = 0;
    // Uses <= so the last label, after the final dot, is checked too. A trailing dot leaves an
    // empty last label and fails, as does "a..b". "mail.example.org" passes; "-mail.org" fails on
    // its leading hyphen.
    while (start <= host.size()) {
        std::size_t end = host.find('.', start);
        if (end == std::string_view::npos) end = host.size();
        const std::string_view label = host.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!isLetterOrDigit(c) && c != '-') return false;
        start = end + 1;
    }
    return true;
}

bool isIpv6Literal(std::string_view host) {
    // Needs brackets and at least one colon inside. "[::]" is the shortest form accepted, and only
    // hex digits, colons and dots may appear inside.
    if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
    const std::string_view inside = host.substr(1, host.size() - 2);
    if (inside.find(':') == std::string_view::npos) return false;
    for (char c : inside)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    return true;
}

// A character a path may hold as it is, in a link's text and in an HTML attribute.
bool isPathChar(char c) {
    const auto b = static_cast<unsigned char>(c);
    // Refuses spaces, control bytes, DEL and non-ASCII bytes, as well as the listed characters.
    // Because '?' and '#' are refused, an address with a query or a fragment is not accepted.
    return b > 0x20 && b < 0x7f && std::string_view("\"<>\\^`{|}?#").find(c) == std::string_view::npos;
}

}  // namespace

// The text is trimmed first, as SaveDialogOptions trims it before storing. The scheme may be in
// any case, but something must follow it. The path starts at the first slash after the scheme and
// may be absent.
bool IsApprovalServiceAddress(std::string_view text) {
    const std::string_view address = text::TrimBlanks(text);
    if (address.size() > kMaxServiceAddressLength) return false;
    std::string_view rest;
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")})
        if (address.size() > scheme.size() && text::EqualsIgnoreCase(address.substr(0, scheme.size()), scheme))
            rest = address.substr(scheme.size());
    if (rest.empty()) return false;
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    for (char c : path)
        if (!isPathChar(c)) return false;
    std::string_view host = authority;
    // The last colon starts a port only when no ']' follows it. In "[::1]:8080" the port is 8080;
    // in "[::1]" the colon is part of the address and the whole bracketed text is the host. A port
    // must be 1 to 5 digits in 1..65535.
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        host = authority.substr(0, colon);
        if (!numbers::DigitsNumber(authority.substr(colon + 1), 5, 1, 65535)) return false;
    }
    // Anything else in the authority, such as "user@" before the host, fails both tests.
    return isHostName(host) || isIpv6Literal(host);
}

// Checks the fields in dialog order and returns only the first fault, with the field to focus and
// its message. Number fields must be at most 6 digits within their limits after trimming, so a
// sign or a decimal point is refused here even though NumberOfSetting would read it.
std::optional<DialogOptionsFault> CheckDialogOptions(const DialogOptions& o) {
    // Digits only, as the fields accept them, within the limits.
    const auto number = [](const std::string& text, int low, int high) -> std::optional<int> {
        const auto n = numbers::DigitsNumber(text::TrimBlanks(text), 6, low, high);
        if (!n) return std::nullopt;
        return static_cast<int>(*n);
    };
    using F = DialogOptionField;
    if (!number(o.autoDeleteUnregisteredInterval, 1, 99))
        return DialogOptionsFault{F::AutoDeleteInterval,
                                  "Please enter the number of days after which messages from unknown senders are "
                                  "deleted (1 to 99)."};
    if (!number(o.maxMessagesCountFromUnknown, 1, 99))
        return DialogOptionsFault{F::MaxMessages,
                                  "Please enter the number of messages from unknown senders (1 to 99)."};
    if (!number(o.regDialogShowInterval, 0, 60))
        return DialogOptionsFault{F::RegDialogInterval,
                                  "Please enter the minutes of the registration dialogs (0 to 60)."};
    const auto smtp = number(o.smtpServerPort, 1, 65535);
    if (!smtp) return DialogOptionsFault{F::LocalSMTPPort, "Please enter a local SMTP server port from 1 to 65535."};
    const auto pop3 = number(o.pop3ServerPort, 1, 65535);
    if (!pop3) return DialogOptionsFault{F::LocalPOP3Port, "Please enter a local POP3 server port from 1 to 65535."};
    // Two equal ports are reported on the POP3 field.
    if (*smtp == *pop3)
        return DialogOptionsFault{F::LocalPOP3Port, "The local POP3 and SMTP server ports must differ."};
    if (!IsApprovalServiceAddress(o.approvalServiceAddress))
        return DialogOptionsFault{F::ApprovalServiceAddress,
                                  "Please enter the web address of your approval page, beginning with http:// or "
                                  "https:// and its host (for example https://approve.example.org)."};
    return std::nullopt;
}

// All the writes happen while batch is open. Their own results are not checked; the return value
// is what Commit reports.
bool SaveDialogOptions(ProgramSettings& s, const DialogOptions& o) {
    namespace K = OptionKeys;
    CIniFile::Batch batch(s.Ini());
    s.SetFlag(K::AutoApproveRecepients, o.autoApproveRecepients);
    s.SetFlag(K::AutoDeleteBounced, o.autoDeleteBounced);
    s.SetFlag(K::AutoDeleteUnregistered, o.autoDeleteUnregistered);
    s.SetText(K::AutoDeleteUnregisteredInterval, o.autoDeleteUnregisteredInterval);
    s.SetFlag(K::LimitMessagesFromUnknown, o.limitMessagesFromUnknown);
    s.SetText(K::MaxMessagesCountFromUnknown, o.maxMessagesCountFromUnknown);
    s.SetFlag(K::AutoSendRegRequests, o.autoSendRegRequests);
    s.SetFlag(K::AutoRejectSendersExceedingLimit, o.autoRejectSendersExceedingLimit);
    s.SetText(K::RegDialogShowInterval, o.regDialogShowInterval);
    // Each text is scrambled before it is written, the reverse of ReadMessageText.
    for (MessageText t : kAllTexts) s.SetMessageText(t, o.messageTexts[static_cast<int>(t)]);
    s.SetFlag(K::SendAutoDelNote, o.sendAutoDelNote);
    s.SetFlag(K::StartWithWindows, o.startWithWindows);
    s.SetFlag(K::UseConfirmations, o.useConfirmations);
    s.SetFlag(K::ShowRegDialogs, o.showRegDialogs);
    s.SetText(K::SMTPServerPort, o.smtpServerPort);
    s.SetText(K::POP3ServerPort, o.pop3ServerPort);
    s.SetNumber(K::ServerTimeouts, o.serverTimeouts);
    // The address is stored trimmed. The number fields are stored as typed, which
    // CheckDialogOptions has already limited to digits.
    s.SetText(K::ApprovalServiceAddress, text::TrimBlanks(o.approvalServiceAddress));
    return batch.Commit();
}
