#include "protocol/MessageFilter.h"

#include <algorithm>

#include "core/model/Address.h"
#include "core/model/CDomains.h"
#include "core/formats/CIniFile.h"
#include "core/model/CMailRules.h"
#include "core/model/CMessage.h"
#include "core/model/CSenders.h"
#include "core/util/Dates.h"
#include "core/program/InstallationSecret.h"
#include "core/util/Log.h"
#include "core/program/MailAccount.h"
#include "core/util/MiscUtils.h"
#include "core/program/ProgramSettings.h"
#include "core/program/ServiceAddresses.h"
#include "protocol/OwnMailSignature.h"

namespace protocol {

MessageFilter::MessageFilter(const CIniFile& accounts, const CIniFile& aliases, const ProgramSettings& settings,
                             const CDomains& domains, const CMailRules& rules, CSenders& senders)
    : accounts_(accounts), settings_(settings), domains_(domains), rules_(rules), senders_(senders),
      own_(accounts, aliases) {}

namespace {

// Whether the reading of a From header gave something shaped like an address: one
// "@" and none of the blanks, quotes, brackets and separators that a header we failed
// to take apart (a group, a display name without an address, text that is no mail
// header at all) leaves in it. A readable address may still be invalid.
bool readable(std::string_view sender) {
    if (std::count(sender.begin(), sender.end(), '@') != 1) return false;
    for (char c : sender) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F) return false;
        if (std::string_view("\"<>(),;:\\[]").find(c) != std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

FilterVerdict MessageFilter::FilterMessage(std::string_view account, const CMessage& message, std::string& reason,
                                           OwnRequests own, bool* ownRequest) {
    if (ownRequest) *ownRequest = false;
    std::string displayName;
    const std::string sender = MiscFuncs::ParseAddress(message.From, displayName);
    if (sender == ServiceAddresses::ServiceSenderAddress) return FilterVerdict::RegistrationReply;
    // A header we cannot read is no proof of a bad sender: the message stays.
    if (!readable(sender)) {
        reason = FilterReasons::NoSenderAddress;
        return FilterVerdict::LeaveOnServer;
    }
    if (!MiscFuncs::IsValidEmail(sender)) {
        reason = FilterReasons::InvalidSender;
        return FilterVerdict::DeleteFromServer;
    }
    std::string toName;
    if (MiscFuncs::ParseAddress(message.MessageTo, toName) == sender &&
        message.Subject.find(kTestMessageSubject) != std::string::npos) {
        reason = FilterReasons::TestMessage;
        return FilterVerdict::DeleteFromServer;
    }
    FilterVerdict verdict = FilterVerdict::LeaveOnServer;
    if (ownAddress(sender, reason, verdict) || listedDomain(sender, reason, verdict)) return verdict;
    if (own == OwnRequests::Signed && ownSignedRequest(sender, message)) {
        if (ownRequest) *ownRequest = true;
        return FilterVerdict::Accept;
    }
    if (const RuleActionRow* rule = RuleActionTable::Find(rules_.ActionForMessage(message, reason)))
        return rule->verdict;
    reason.clear();
    const std::string user = text::LowerCase(MiscFuncs::UserOf(sender));
    if (user == "mailer-daemon" || user == "postmaster") {
        reason = FilterReasons::ServiceMailbox;
        return FilterVerdict::ServiceMessage;
    }
    return bySenderList(account, sender, message, reason);
}

// One of this installation's own requests: the marker as a header field, under a
// signature that verifies. Anyone can write the marker; only we can sign. The
// signature is checked over the very header block the sender above was read from,
// whole, and the From it covers must be that sender: a signed block someone received
// cannot lend its word to a From of his own put after it.
bool MessageFilter::ownSignedRequest(const std::string& sender, const CMessage& message) const {
    if (!OwnMailSignature::HasRequestMarker(message.Headers)) return false;
    if (!OwnMailSignature::Verify(signingKey(), message.Headers)) return false;
    const std::optional<std::string> signedFrom = OwnMailSignature::FieldValue(message.Headers, "From");
    std::string displayName;
    return signedFrom && MiscFuncs::ParseAddress(*signedFrom, displayName) == sender;
}

bool MessageFilter::OwnRequestHolds(const CMessage& message) const {
    std::string displayName;
    const std::string sender = MiscFuncs::ParseAddress(message.From, displayName);
    if (!ownSignedRequest(sender, message)) return false;
    const std::string body = OwnMailSignature::Unstuffed(OwnMailSignature::BodyOf(message.MessageText()));
    return OwnMailSignature::Verify(signingKey(), message.Headers, body);
}

std::string MessageFilter::signingKey() const { return signingKey_ ? signingKey_() : InstallationSecret::Key(); }

bool MessageFilter::ownAddress(const std::string& sender, std::string& reason, FilterVerdict& verdict) {
    switch (own_.Classify(sender)) {
        case OwnAddressKind::Account: reason = FilterReasons::OwnAccount; break;
        case OwnAddressKind::Alias: reason = FilterReasons::OwnAlias; break;
        case OwnAddressKind::None: return false;
    }
    verdict = FilterVerdict::Accept;
    return true;
}

bool MessageFilter::listedDomain(const std::string& sender, std::string& reason, FilterVerdict& verdict) const {
    switch (domains_.StatusOf(MiscFuncs::DomainOf(sender))) {
        case DomainStatus::Approved:
            reason = FilterReasons::DomainApproved;
            verdict = FilterVerdict::Accept;
            return true;
        case DomainStatus::Blocked:
            reason = FilterReasons::DomainBlocked;
            verdict = FilterVerdict::DeleteFromServer;
            return true;
        case DomainStatus::NotListed: break;
    }
    return false;
}

FilterVerdict MessageFilter::bySenderList(std::string_view account, const std::string& sender,
                                          const CMessage& message, std::string& reason) {
    switch (senders_.StatusOf(sender)) {
        case SenderStatus::NotListed: reason = FilterReasons::SenderUnknown; return FilterVerdict::UnknownSender;
        case SenderStatus::Blocked: reason = FilterReasons::SenderBlocked; return FilterVerdict::DeleteFromServer;
        case SenderStatus::Approved: reason = FilterReasons::SenderApproved; return FilterVerdict::Accept;
        case SenderStatus::Unknown: return unregistered(account, sender, message, reason);
        case SenderStatus::WaitingAuth: break;
    }
    // He has registered; approval moves his held mail to the inbox, so it must be held.
    reason = FilterReasons::AwaitingApproval;
    return FilterVerdict::HoldUnregistered;
}

FilterVerdict MessageFilter::unregistered(std::string_view account, const std::string& sender,
                                          const CMessage& message, std::string& reason) {
    const std::size_t held = senders_.MessagesStoredAwaitingAuth(sender);
    // The account's own limit blocks at once; the General tab's limit blocks only with
    // its auto reject, and otherwise leaves the further messages on the server.
    std::optional<std::int64_t> limit = Accounts::UnknownSenderLimit(accounts_, account);
    bool reject = limit.has_value();
    if (!limit && settings_.LimitMessagesFromUnknown()) {
        limit = settings_.MaxMessagesCountFromUnknown();
        reject = settings_.AutoRejectSendersExceedingLimit();
    }
    if (limit && static_cast<std::int64_t>(held) >= *limit && !reject) {
        reason = FilterReasons::LimitExceeded;
        return FilterVerdict::LeaveOnServer;
    }
    if (limit && static_cast<std::int64_t>(held) >= *limit) {
        if (senders_.ChangeStatus("", sender, SenderStatus::Blocked, FilterReasons::BlockedAtLimit,
                                  dates::NowDate()) == ChangeResult::Failed)
            MiscFuncs::WriteLog(0, "#", "Error in POP3CollectorForm::FilterMessage the sender " + sender +
                                            " could not be blocked");
        reason = FilterReasons::LimitExceeded;
        return FilterVerdict::DeleteFromServer;
    }
    if (senders_.ChangeStatus("", sender, SenderStatus::Unknown, message.Subject, senderDate(message)) ==
        ChangeResult::Failed)
        MiscFuncs::WriteLog(0, "#", "Error in POP3CollectorForm::FilterMessage the sender " + sender +
                                        " could not be updated");
    reason = FilterReasons::LimitNotExceeded;
    return FilterVerdict::HoldUnregistered;
}

double MessageFilter::senderDate(const CMessage& message) const {
    switch (settings_.UseMessageDate()) {
        case MessageDateSource::DateHeader: return message.SendDateTime();
        case MessageDateSource::Received: return message.ReceivedDateTime();
        case MessageDateSource::Default: break;
    }
    return dates::NowDate();
}

}  // namespace protocol
