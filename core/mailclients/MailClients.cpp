/*
 * Finds the POP3 accounts that two kinds of mail client keep in the registry and reads each into a
 * MailAccount. GetOutlookAccounts and GetMSOutlookAccounts first check that the registry file can
 * be read. They then feed each accounts key, described by a Source, to one Detector. The Detector
 * enumerates the sub-keys, reads their values through the Source's ValueNames table, and keeps an
 * account only when its address is valid, not yet found in this run and not already set up in the
 * accounts ini; an account that already points at localhost also needs the user's confirmation.
 * IsAccountKey decides which key paths the undo files may name.
 */
#include "core/mailclients/MailClients.h"

#include <exception>
#include <optional>

#include "core/model/Address.h"
#include "core/formats/CIniFile.h"
#include "core/util/Log.h"
#include "core/util/MiscUtils.h"
#include "core/program/ProgramSettings.h"
#include "core/util/Prompt.h"
#include "core/formats/RegFile.h"
#include "core/formats/Registry.h"
#include "core/formats/RegistryStore.h"

namespace MailClients {

// Each table names, in ValueNames' member order, the ten values recordOf reads for one key layout;
// the layouts differ mainly in their authentication and user value names.
const ValueNames kOutlookExpressNames{"SMTP Email Address", "POP3 Server", "SMTP Display Name", "POP3 User Name",
                                      "POP3 Port", "POP3 Use Sicily", "SMTP Server", "SMTP Port",
                                      "SMTP Use Sicily", "SMTP User Name"};
const ValueNames kProfileNames{"EMail", "POP3 Server", "Display Name", "POP3 User", "POP3 Port",
                               "POP3 Use SPA", "SMTP Server", "SMTP Port", "SMTP Use Auth", "SMTP User Name"};
const ValueNames kOmiNames{"SMTP Email Address", "POP3 Server", "SMTP Display Name", "POP3 User Name",
                           "POP3 Port", "POP3 Use Sicily", "SMTP Server", "SMTP Port",
                           "SMTP Use Auth", "SMTP User Name"};
const ValueNames kOutlook8Names{"SMTP Email Address", "POP3 Server", "SMTP Display Name", "POP3 User Name",
                                "POP3 Port", "POP3 Secure Connection", "SMTP Server", "SMTP Port",
                                "SMTP Secure Connection", "SMTP User Name"};

namespace {

// For example, join of A and B gives A\B.
std::string join(std::string_view a, std::string_view b) {
    std::string s(a);
    s += '\\';
    s += b;
    return s;
}

// substr clamps to the name's length, so a name shorter than three characters never matches.
bool startsWith000(std::string_view name) { return name.substr(0, 3) == "000"; }

// One accounts key and how its sub-keys are read.
struct Source {
    std::string accountsKey;
    const ValueNames* names;
    bool only000;       // only sub-keys named "000..."
    bool newsCheck;     // "NNTP Server" marks a news account
    bool utf16Texts;    // texts are UTF-16LE binary values
    ClientKind kind;
};

// A DWORD comes back as decimal text. A binary value is decoded as UTF-16LE when the source stores
// texts that way, and otherwise cut at its first NUL. Every result passes through
// CleanDetectedText.
std::optional<std::string> textOf(const Registry::RegistryValues& values, std::string_view name, bool utf16) {
    const Registry::RegistryItem* item = values.Find(name);
    if (!item) return std::nullopt;
    switch (item->type) {
    case RegFile::kRegDword: return std::to_string(item->number);
    case RegFile::kRegBinary:
        if (utf16) return CleanDetectedText(FromUtf16Le(item->text));
        return CleanDetectedText(item->text.substr(0, item->text.find('\0')));
    default: return CleanDetectedText(item->text);
    }
}

// A DWORD keeps only its low 16 bits, so 70000 becomes 4464. Any other type is parsed from its
// text, and a text that does not parse or falls outside int16 gives 0 rather than nothing, so
// readNumber sets the field to 0.
std::optional<std::int16_t> numberOf(const Registry::RegistryValues& values, std::string_view name, bool utf16) {
    const Registry::RegistryItem* item = values.Find(name);
    if (!item) return std::nullopt;
    if (item->type == RegFile::kRegDword) return static_cast<std::int16_t>(item->number);
    // textOf cannot be empty here, because the value was just found.
    const auto n = NumberOfSetting(*textOf(values, name, utf16));
    if (!n || *n < INT16_MIN || *n > INT16_MAX) return std::int16_t{0};
    return static_cast<std::int16_t>(*n);
}

void readText(const Registry::RegistryValues& v, std::string_view name, bool utf16, std::string& field) {
    // An absent value leaves the field as it was, so recordOf's defaults stand.
    if (auto t = textOf(v, name, utf16)) field = std::move(*t);
}
void readNumber(const Registry::RegistryValues& v, std::string_view name, bool utf16, std::int16_t& field) {
    if (auto n = numberOf(v, name, utf16)) field = *n;
}

// The mail program's SSL switches, so that an account taken over keeps its security
// towards the provider: its POP3 "SSL" is TLS from the first byte; its SMTP "SSL" is
// TLS from the first byte on port 465 and STARTTLS on any other port. Without a switch
// set the port decides (995, 465), as for an account stored without the keys. A name
// that the source uses for another field (Outlook 98's "Secure Connection" values
// are its authentication settings) is not read as a switch.
void readSecurity(const Registry::RegistryValues& v, const ValueNames& n, bool utf16, MailAccount& a) {
    const auto on = [&](std::string_view name) {
        if (name == n.pop3UseSPA || name == n.smtpRequiresAuth) return false;
        const auto value = numberOf(v, name, utf16);
        return value && *value != 0;
    };
    a.POP3Security = on("POP3 Use SSL") || on("POP3 Secure Connection")
                         ? Accounts::kImplicitTls
                         : Accounts::SecurityOf("", a.POP3ServerPort, Accounts::kPop3TlsPort);
    const bool smtpSsl = on("SMTP Use SSL") || on("SMTP Secure Connection");
    const std::int16_t byPort = Accounts::SecurityOf("", a.SMTPServerPort, Accounts::kSmtpTlsPort);
    // For example, SMTP SSL set with port 587 gives STARTTLS, because the port alone does not mean
    // implicit TLS. With port 465 the port's implicit TLS stands. Without the switch, the port's
    // own result is kept.
    a.SMTPSecurity = smtpSsl && byPort != Accounts::kImplicitTls ? Accounts::kStartTls : byPort;
}

MailAccount recordOf(const Registry::RegistryValues& v, const Source& src, std::string keyPath) {
    MailAccount a;
    // These defaults stand when the key lacks the values.
    a.POP3ServerPort = "110";
    a.SMTPServerPort = "25";
    a.POP3CollectorInterval = 10;
    const ValueNames& n = *src.names;
    const bool u = src.utf16Texts;
    readText(v, n.email, u, a.EMailAddress);
    readText(v, n.pop3Server, u, a.POP3Server);
    readText(v, n.displayName, u, a.DisplayName);
    readText(v, n.pop3User, u, a.POP3UserName);
    // Ports are read with utf16 false, so a binary port value is cut at its first NUL even in a
    // UTF-16 source.
    readText(v, n.pop3Port, false, a.POP3ServerPort);
    readNumber(v, n.pop3UseSPA, u, a.POP3UseSPA);
    readText(v, n.smtpServer, u, a.SMTPServer);
    readText(v, n.smtpPort, false, a.SMTPServerPort);
    readNumber(v, n.smtpRequiresAuth, u, a.SMTPRequiresAuth);
    readText(v, n.smtpAuthUser, u, a.SMTPAuthUserName);
    // readSecurity runs after the ports are read, because the port decides when no switch is set.
    readSecurity(v, n, u, a);
    a.ClientKeyPath = std::move(keyPath);
    a.ClientKind = src.kind;
    return a;
}

bool pointsAtLocalhost(const MailAccount& a) {
    // A server named localhost counts whatever its case or surrounding blanks, and either server
    // alone is enough.
    const auto local = [](std::string_view s) { return text::LowerCase(text::TrimBlanks(s)) == "localhost"; };
    return local(a.POP3Server) || local(a.SMTPServer);
}

bool askLocalhost(const MailAccount& a) {
    const std::string text = "E-mail address " + a.EMailAddress +
                             " seems to be already configured in Outlook by previous installation of Glimmerpost, "
                             "or some other application.\r\nIf you have previously installed Glimmerpost please "
                             "consult Online Help and FAQ. \r\nIf you are sure you that you want to continue "
                             "configuring this account select \"Yes\".";
    // Taking over such an account would save the local settings as the ones to
    // restore, so the box defaults to No.
    return Prompt::Ask(text, kWizardCaption, Prompt::Buttons::YesNo, Prompt::Kind::Exclamation, 2) ==
           Prompt::Answer::Yes;
}

class Detector {
public:
    // The ini is held by reference and must outlive the Detector.
    explicit Detector(const CIniFile& ini) : ini_(ini) {}

    // step is set to the caller's labels, so the message of an exception can name the last
    // registry call. Blank sub-key names are skipped, and so are names not starting with 000 when
    // only000 is set.
    void ReadSource(const Source& src, std::string& step, std::string_view keysStep, std::string_view valuesStep) {
        step = keysStep;
        for (const std::string& sub : Registry::EnumRegistryKeys(src.accountsKey)) {
            if (MiscFuncs::IsBlank(sub) || (src.only000 && !startsWith000(sub))) continue;
            step = valuesStep;
            const std::string keyPath = join(src.accountsKey, sub);
            Consider(Registry::EnumRegistryValues(keyPath), src, keyPath);
        }
    }

    // Callable only on an rvalue; the result is moved out and the Detector is spent.
    Detection Result() && { return std::move(result_); }

private:
    void Consider(const Registry::RegistryValues& values, const Source& src, const std::string& keyPath) {
        if (src.newsCheck) {
            // A key with a non-blank NNTP Server is a news account and is skipped.
            const auto news = textOf(values, "NNTP Server", false);
            if (news && !MiscFuncs::IsBlank(*news)) return;
        }
        MailAccount a = recordOf(values, src, keyPath);
        if (MiscFuncs::IsBlank(a.EMailAddress) || !MiscFuncs::IsValidEmail(a.EMailAddress)) return;
        // The first key found for an address wins. Later keys with the same address, in any case,
        // are ignored.
        for (const MailAccount& taken : result_.accounts)
            if (text::EqualsIgnoreCase(taken.EMailAddress, a.EMailAddress)) return;
        // An address already in the ini is skipped only when its section has a POP3 user name; a
        // section without one is taken over again.
        if (const auto section = Accounts::FindAccountSection(ini_, a.EMailAddress))
            if (!MiscFuncs::IsBlank(Accounts::LoadAccount(ini_, *section).POP3UserName)) return;
        // The user is asked last, so only about accounts that would otherwise be kept.
        if (pointsAtLocalhost(a) && !askLocalhost(a)) return;
        result_.accounts.push_back(std::move(a));
        result_.found = true;
    }

    const CIniFile& ini_;
    Detection result_;
};

void tellNoneFound(std::string_view program) {
    Prompt::Ask("You do not seem to have any POP3 accounts " + std::string(program) +
                    " that can be configured by Glimmerpost.\r\nNo accounts will be added. Try other "
                    "application or use Manual Configuration",
                kWizardCaption, Prompt::Buttons::OK, Prompt::Kind::Information);
}

// A registry file that cannot be read hides every account; the user is told why,
// rather than that he has none. True when it can be read.
bool registryReadable() {
    const std::string why = Registry::Store().ReadError();
    if (why.empty()) return true;
    Prompt::Ask("The settings of your e-mail application could not be read from " + Registry::RegistryFile().string() +
                    ":\r\n" + why + "\r\nNo accounts will be added. Try other application or use Manual Configuration",
                kWizardCaption, Prompt::Buttons::OK, Prompt::Kind::Exclamation);
    return false;
}

// The profile's service key: the first whose own first sub-key is named "000...",
// else the last one looked at.
std::string profileServiceKey() {
    // For example, with service S1 whose first sub-key is 0a and S2 whose first sub-key is 0001,
    // the S2 path is returned. With no services the result is empty, and GetMSOutlookAccounts then
    // skips the profile source.
    std::string chosen;
    for (const std::string& service : Registry::EnumRegistryKeys(kOutlookProfileKey)) {
        chosen = join(kOutlookProfileKey, service);
        const std::vector<std::string> subs = Registry::EnumRegistryKeys(chosen);
        if (!subs.empty() && startsWith000(subs.front())) break;
    }
    return chosen;
}

}  // namespace

OutlookKeyKind OutlookKeyKindOf(std::string_view keyPath) {
    // The Omi test comes first, so a path holding both key texts is Omi; a path holding neither is
    // Profile.
    if (keyPath.find(kOutlookOmiKey) != std::string_view::npos) return OutlookKeyKind::Omi;
    if (keyPath.find(kOutlook8Key) != std::string_view::npos) return OutlookKeyKind::Version8;
    return OutlookKeyKind::Profile;
}

std::string FromUtf16Le(std::string_view bytes) {
    std::string out;
    // Each little-endian unit becomes one byte when below 256 and a question mark otherwise.
    // Decoding stops at a zero unit, and an odd last byte is dropped. For example, bytes 0x41 0x00
    // 0x3A 0x04 give A followed by a question mark.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned unit = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (unit == 0) break;
        out += unit < 256 ? static_cast<char>(unit) : '?';
    }
    return out;
}

std::string ToUtf16LeZ(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2 + 2);
    // Each byte becomes one unit with a zero high byte, and two zero bytes end the data, so ab
    // gives six bytes.
    for (char c : text) {
        out += c;
        out += '\0';
    }
    out.append(2, '\0');
    return out;
}

std::string CleanDetectedText(std::string_view text) {
    std::string out;
    // CR, LF and NUL are dropped before trimming, and the result is cut to kMaxDetectedText bytes.
    for (char c : text)
        if (c != '\r' && c != '\n' && c != '\0') out += c;
    std::string trimmed(text::TrimBlanks(out));
    if (trimmed.size() > kMaxDetectedText) trimmed.resize(kMaxDetectedText);
    return trimmed;
}

bool IsAccountKey(std::string_view keyPath) {
    std::vector<std::string> parts;
    if (!RegFile::SplitPath(keyPath, parts)) return false;
    // A path qualifies when it has exactly extra more parts than the base and every base part
    // matches, ignoring case. wildcardAt inserts a * part that matches any name at that index.
    const auto below = [&](std::string_view base, std::size_t wildcardAt, std::size_t extra) {
        std::vector<std::string> baseParts;
        RegFile::SplitPath(base, baseParts);
        if (wildcardAt != 0) baseParts.insert(baseParts.begin() + static_cast<std::ptrdiff_t>(wildcardAt), "*");
        if (parts.size() != baseParts.size() + extra) return false;
        for (std::size_t i = 0; i < baseParts.size(); ++i)
            if (baseParts[i] != "*" && !text::EqualsIgnoreCase(baseParts[i], parts[i])) return false;
        return true;
    };
    const std::string identityAccounts = join(kIdentitiesKey, kIdentityAccountsSubKey);
    // The identities base gets a * at index 2 for the identity name, and the profile base allows
    // two parts below it.
    return below(kOutlookExpressKey, 0, 1) || below(identityAccounts, 2, 1) || below(kOutlookOmiKey, 0, 1) ||
           below(kOutlook8Key, 0, 1) || below(kOutlookProfileKey, 0, 2);
}

Detection GetOutlookAccounts(const CIniFile& accounts) {
    std::string step;
    // When the registry cannot be read, the user has already been told why, so this returns an
    // empty Detection without the none-found notice.
    if (!registryReadable()) return {};
    try {
        Detector d(accounts);
        // The top accounts key is read with only000 and the news check; each identity's accounts
        // key below is read with only000 but without the news check.
        d.ReadSource({std::string(kOutlookExpressKey), &kOutlookExpressNames, true, true, false, kOutlookExpress},
                     step, "EnumRegistryKeys 1", "EnumRegistryValues 1");
        step = "EnumRegistryKeys 2";
        for (const std::string& identity : Registry::EnumRegistryKeys(kIdentitiesKey)) {
            step = "EnumRegistryValues 2";
            const std::string key = join(join(kIdentitiesKey, identity), kIdentityAccountsSubKey);
            d.ReadSource({key, &kOutlookExpressNames, true, false, false, kOutlookExpress}, step,
                         "EnumRegistryValues 2", "EnumRegistryValues 3");
        }
        Detection result = std::move(d).Result();
        if (!result.found) tellNoneFound("in Microsoft Outlook Express");
        return result;
    } catch (const std::exception& e) {
        const std::string text = "Error in GetOutlookAccounts\r\n" + std::string(e.what()) +
                                 " Last called procedure " + step;
        MiscFuncs::WriteLog(0, "#", text);
        Prompt::Ask(text, kWizardCaption, Prompt::Buttons::OK, Prompt::Kind::Critical);
        return {};
    }
}

Detection GetMSOutlookAccounts(const CIniFile& accounts) {
    std::string step;
    if (!registryReadable()) return {};
    try {
        Detector d(accounts);
        const std::string service = profileServiceKey();
        // Only the profile source reads UTF-16 texts, and the Version8 key is read for every
        // sub-key, not only the 000 ones.
        if (!service.empty())
            d.ReadSource({service, &kProfileNames, true, false, true, kOutlook}, step, "", "");
        d.ReadSource({std::string(kOutlookOmiKey), &kOmiNames, true, false, false, kOutlook}, step, "", "");
        d.ReadSource({std::string(kOutlook8Key), &kOutlook8Names, false, false, false, kOutlook}, step, "", "");
        Detection result = std::move(d).Result();
        if (!result.found) tellNoneFound("Microsoft Outlook");
        return result;
    } catch (const std::exception& e) {
        MiscFuncs::WriteLog(0, "#", "Error in GetMSOutlookAccounts\r\n" + std::string(e.what()));
        return {};
    }
}

Detection Detect(ClientKind kind, const CIniFile& accounts) {
    // Every kind other than kOutlook goes to GetOutlookAccounts.
    return kind == kOutlook ? GetMSOutlookAccounts(accounts) : GetOutlookAccounts(accounts);
}

}  // namespace MailClients
