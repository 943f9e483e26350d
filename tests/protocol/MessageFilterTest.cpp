// The filter's ten tests, in their order, with the cases where the order matters.
#include "protocol/MessageFilter.h"

#include <gtest/gtest.h>

#include "ProgramListsFixture.h"
#include "core/program/ProgramSettings.h"
#include "core/program/InstallationSecret.h"
#include "core/program/ServiceAddresses.h"
#include "protocol/OwnMailSignature.h"

using namespace testing_support;

namespace {

// Pairs the verdict with the reason that FilterMessage writes through its out parameter.
struct Verdict {
    FilterVerdict verdict;
    std::string reason;
};

}  // namespace

// Two accounts, one single alias and one wildcard alias for a whole domain; every message is
// filtered for kMe.
class MessageFilterTest : public ProgramListsTest {
protected:
    void SetUp() override {
        ProgramListsTest::SetUp();
        addAccount(kMe);
        addAccount("second@home.test");
        addAlias("other@elsewhere.test");
        addAlias("*@alias.test");
    }
    // Built on the first call only. Tests that write to domains, rules or senders call this first
    // so the lists are open. Options set before the first call exist when ProgramSettings is
    // constructed. The filter keeps references to accounts_, aliases_ and settings_, so those must
    // outlive filter_.
    protocol::MessageFilter& filter() {
        if (!filter_) {
            openLists();
            accounts_ = std::make_unique<CIniFile>(ProgramFiles::AccountsIniPath().string());
            aliases_ = std::make_unique<CIniFile>(ProgramFiles::AliasesIniPath().string());
            settings_ = std::make_unique<ProgramSettings>();
            filter_ = std::make_unique<protocol::MessageFilter>(*accounts_, *aliases_, *settings_, *domains, *rules, *senders);
        }
        return *filter_;
    }
    // Builds the message from the header text alone and filters it for kMe.
    Verdict run(const std::string& headers) {
        const CMessage m = message(headers);
        Verdict v;
        v.verdict = filter().FilterMessage(kMe, m, v.reason);
        return v;
    }
    // A From line, a To line naming kMe and the extra headers, which default to a plain subject.
    Verdict from(const std::string& sender, const std::string& more = "Subject: hello") {
        return run("From: " + sender + "\r\nTo: " + kMe + "\r\n" + more);
    }
    // Saving matters: the rule must be in the stored rules, not only in memory. A failed ASSERT
    // returns from this helper only; the test itself goes on.
    void addRule(const std::string& name, const std::string& subject, RuleAction action) {
        auto rule = std::make_shared<CRule>();
        rule->Name(name);
        rule->SubjectPattern(subject);
        rule->Action(action);
        ASSERT_TRUE(rules->Add(rule));
        ASSERT_TRUE(rules->SaveRules());
    }
    // Writes a message into kMe's WaitingAuth folder and registers it in the store, which counts
    // as one more held message from that sender. The number keeps each file name distinct.
    void hold(const std::string& sender, int n) {
        const std::string name = sender + " " + std::to_string(n) + ".eml";
        WriteFile(folder(kMe, "WaitingAuth") / name, "From: " + sender + "\r\nSubject: s\r\n\r\nbody\r\n");
        ASSERT_TRUE(store->AddMessage(kMe, name, "MailDir\\WaitingAuth"));
    }

    // The filter is destroyed first, while the lists it refers to are still open; the base
    // TearDown may close them.
    void TearDown() override {
        filter_.reset();
        ProgramListsTest::TearDown();
    }

    std::unique_ptr<CIniFile> accounts_, aliases_;
    std::unique_ptr<ProgramSettings> settings_;
    std::unique_ptr<protocol::MessageFilter> filter_;
};

// The service's own address, even behind a display name, gives RegistrationReply with an empty
// reason; the other tests do not affect it.
TEST_F(MessageFilterTest, RepliesOfTheApprovalServiceComeFirst) {
    const Verdict v = from("\"Approval\" <" + std::string(ServiceAddresses::ServiceSenderAddress) + ">");
    EXPECT_EQ(v.verdict, FilterVerdict::RegistrationReply);
    EXPECT_EQ(v.reason, "");
}

// Addresses the filter reads as invalid are deleted. A From that is present but yields no usable
// single address is left on the server: a display name without an address, a group, an encoded
// word, a non-ASCII local part, an empty <> or an empty field.
TEST_F(MessageFilterTest, SendersWithoutAUsableAddress) {
    const struct {
        std::string from;
        FilterVerdict verdict;
        std::string_view reason;
    } cases[] = {
        {"a@b", FilterVerdict::DeleteFromServer, protocol::FilterReasons::InvalidSender},
        {"Odd <a+b@x.example>", FilterVerdict::DeleteFromServer, protocol::FilterReasons::InvalidSender},
        // Present but unreadable: never deleted unread.
        {"Someone <not an address>", FilterVerdict::LeaveOnServer, protocol::FilterReasons::NoSenderAddress},
        {"Friends: a@b.example, c@d.example;", FilterVerdict::LeaveOnServer, protocol::FilterReasons::NoSenderAddress},
        {"=?UTF-8?Q?Fr=C3=BCnd?=", FilterVerdict::LeaveOnServer, protocol::FilterReasons::NoSenderAddress},
        {"\"x\" <fr\xC3\xBCnd@good.example>", FilterVerdict::LeaveOnServer, protocol::FilterReasons::NoSenderAddress},
        {"<>", FilterVerdict::LeaveOnServer, protocol::FilterReasons::NoSenderAddress},
        {"", FilterVerdict::LeaveOnServer, protocol::FilterReasons::NoSenderAddress},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        const Verdict v = from(c.from);
        EXPECT_EQ(v.verdict, c.verdict);
        EXPECT_EQ(v.reason, c.reason);
    }
    // A message with no From header at all is left on the server as well.
    const Verdict none = run("To: " + kMe + "\r\nSubject: no From at all");
    EXPECT_EQ(none.verdict, FilterVerdict::LeaveOnServer);
}

TEST_F(MessageFilterTest, TheAccountTestMailIsDeletedOnlyWhenSentToItself) {
    // From kMe to the same address in another case is the account test mail and is deleted. The
    // same sender writing to someone else with a "Re:" subject is accepted as one of the user's
    // own accounts.
    const Verdict self = run("From: Me <me@home.test>\r\nTo: me@HOME.test\r\nSubject: Glimmerpost test message");
    EXPECT_EQ(self.verdict, FilterVerdict::DeleteFromServer);
    EXPECT_EQ(self.reason, "Test message of Glimmerpost");
    const Verdict other =
        run("From: me@home.test\r\nTo: friend@there.test\r\nSubject: Re: Glimmerpost test message");
    EXPECT_EQ(other.verdict, FilterVerdict::Accept);
    EXPECT_EQ(other.reason, "Message from your one of your accounts");
}

// Accounts and aliases match regardless of case. The wildcard alias covers any mailbox at
// alias.test but not a subdomain of it, which falls through to the sender list.
TEST_F(MessageFilterTest, OwnAccountsAndAliasesAreAccepted) {
    const struct {
        std::string from;
        FilterVerdict verdict;
        std::string_view reason;
    } cases[] = {
        {"SECOND@home.test", FilterVerdict::Accept, protocol::FilterReasons::OwnAccount},
        {"Other <other@elsewhere.test>", FilterVerdict::Accept, protocol::FilterReasons::OwnAlias},
        {"anyone@ALIAS.test", FilterVerdict::Accept, protocol::FilterReasons::OwnAlias},
        {"anyone@sub.alias.test", FilterVerdict::UnknownSender, protocol::FilterReasons::SenderUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        const Verdict v = from(c.from);
        EXPECT_EQ(v.verdict, c.verdict);
        EXPECT_EQ(v.reason, c.reason);
    }
}

// Bob is blocked in the sender list but his domain is approved, so he is accepted; Carol is
// approved but her domain is blocked, so she is deleted. The domain list therefore decides first.
TEST_F(MessageFilterTest, TheDomainListComesBeforeTheSenderList) {
    filter();
    domains->SetStatus("friends.test", DomainStatus::Approved, "");
    domains->SetStatus("spam.test", DomainStatus::Blocked, "");
    senders->SetStatus("", "bob@friends.test", SenderStatus::Blocked, "r");
    senders->SetStatus("", "carol@spam.test", SenderStatus::Approved, "r");
    const Verdict approved = from("bob@friends.test");
    EXPECT_EQ(approved.verdict, FilterVerdict::Accept);
    EXPECT_EQ(approved.reason, "Domain is in approved list");
    const Verdict blocked = from("carol@spam.test");
    EXPECT_EQ(blocked.verdict, FilterVerdict::DeleteFromServer);
    EXPECT_EQ(blocked.reason, "Domain is in blocked list");
}

namespace {

// The header block of one of this installation's requests, with the fields the program
// writes and signs (engines/OwnMails.h), from an address that is no account (any more).
std::string SignedRequestHead(const std::string& from, const std::string& to) {
    // The signature covers the marker, the Message-ID, the whole From value with its display name,
    // the recipient and "text". The block ends without a line break, so callers can append to it.
    const std::string sender = "\"Former\" <" + from + ">";
    const std::string messageId = "<0123456789ABCDEF0123456789ABCDEF@host.test>";
    const std::string signature = protocol::OwnMailSignature::Sign(
        InstallationSecret::Key(), protocol::OwnMailSignature::kRequestMarker, messageId, sender, to, "text");
    return "From: " + sender + "\r\nTo:" + to + "\r\nReply-To: " + from + "\r\nSubject: RE:request\r\nMessage-ID: " +
           messageId + "\r\nX-GLP-RCPT: " + to + "\r\nX-GLP-MESSAGE: REGREQUEST\r\nX-GLP-SIGNATURE: " + signature +
           "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative;\r\n\tboundary=\"----=_request_2\"";
}

}  // namespace

TEST_F(MessageFilterTest, OwnRequestsComeBeforeRulesAndRulesBeforeTheRest) {
    filter();
    // The request's subject "RE:request" matches "drop requests", yet the request is accepted,
    // because the signed-request check comes before the rules.
    addRule("drop requests", "request", RuleAction::DeleteFromServer);
    addRule("keep", "keep me", RuleAction::LeaveOnServer);
    const Verdict request = run(SignedRequestHead("former@home.test", "stranger@there.test"));
    EXPECT_EQ(request.verdict, FilterVerdict::Accept);
    EXPECT_EQ(request.reason, "");
    const Verdict kept = from("stranger@there.test", "Subject: please keep me");
    EXPECT_EQ(kept.verdict, FilterVerdict::LeaveOnServer);
    EXPECT_EQ(kept.reason, "Rule(s): keep;");
    const Verdict dropped = from("postmaster@there.test", "Subject: your request");
    // A postmaster sender would otherwise be a service message; the rule deletes it first.
    EXPECT_EQ(dropped.verdict, FilterVerdict::DeleteFromServer) << "a rule beats the service mailbox test";
}

// Anyone can write the marker: a stranger's message that carries it, as a field of its
// own, folded into another field, or under the signed headers of a request he received
// copied onto his own message, is filtered like any other (here: he is unknown).
TEST_F(MessageFilterTest, AnUnsignedOrCopiedRequestMarkerEarnsNothing) {
    filter();
    const std::string copied = SignedRequestHead("former@home.test", "stranger@there.test");
    std::string ownFrom = copied;
    // From is the first line, at position 0, so find("\r\n") + 2 is that line's full length, and
    // the whole line with its CR LF is replaced by the stranger's From.
    ownFrom.replace(ownFrom.find("From: "), ownFrom.find("\r\n") + 2, "From: stranger@there.test\r\n");
    std::string signatureOnly;  // the signed lines, without the request's own From
    // Keeps the X-GLP- and Message-ID lines and drops From, To, Reply-To, Subject and the MIME
    // lines. The last line has no CR LF, so end falls back to the text's size, and pos then passes
    // the end and stops the loop.
    for (std::size_t pos = 0; pos < copied.size();) {
        std::size_t end = copied.find("\r\n", pos);
        if (end == std::string::npos) end = copied.size();
        const std::string line = copied.substr(pos, end - pos);
        if (line.starts_with("X-GLP-") || line.starts_with("Message-ID:")) signatureOnly += line + "\r\n";
        pos = end + 2;
    }
    const struct {
        const char* what;
        std::string headers;
    } cases[] = {
        {"the marker on a line of its own", "From: stranger@there.test\r\nSubject: hi\r\nX-GLP-MESSAGE: REGREQUEST"},
        {"the marker folded into another field",
         "From: stranger@there.test\r\nSubject: hi\r\n X-GLP-MESSAGE: REGREQUEST\r\nX-Other: a\r\n\tX-GLP-MESSAGE: REGREQUEST"},
        {"a forged signature", "From: stranger@there.test\r\nX-GLP-RCPT: stranger@there.test\r\n"
                               "Message-ID: <a@b>\r\nX-GLP-MESSAGE: REGREQUEST\r\nX-GLP-SIGNATURE: "
                               "0123456789ABCDEF0123456789ABCDEF 0123456789abcdef0123456789abcdef"},
        {"a request's signed headers under his own From", ownFrom},
        {"a request's signed headers added to his own message",
         "From: stranger@there.test\r\nSubject: buy now\r\n" + signatureOnly},
        // The filter reads the whole block and takes its last From: the signature must
        // cover the same block, whole.
        {"a request's signed headers, more than the signature reads of filler, his own From", [&] {
             // Filler lines of 1002 bytes each are added until the block exceeds kMaxHeaderBytes,
             // so the stranger's From comes after everything the signature check reads.
             std::string h = copied + "\r\n";
             while (h.size() <= protocol::OwnMailSignature::kMaxHeaderBytes) h += "X-Filler: " + std::string(990, 'f') + "\r\n";
             return h + "From: stranger@there.test";
         }()},
        {"a request's signed headers, a bare LF and an empty line, his own From",
         copied + "\n\r\nFrom: stranger@there.test"},
    };
    // Every case must fall through to the sender list, where the stranger is unknown.
    for (const auto& c : cases) {
        const Verdict v = run(c.headers);
        EXPECT_EQ(v.verdict, FilterVerdict::UnknownSender) << c.what;
        EXPECT_EQ(v.reason, "Sender is unknown") << c.what;
    }
    InstallationSecret::Forget();
}

TEST_F(MessageFilterTest, ServiceMailboxesInAnyCase) {
    // Mailbox names match in any case, and both give the same reason text.
    for (const std::string sender : {"MAILER-DAEMON@there.test", "PostMaster@there.test"}) {
        const Verdict v = from(sender);
        EXPECT_EQ(v.verdict, FilterVerdict::ServiceMessage) << sender;
        EXPECT_EQ(v.reason, "From service mailbox (postmaster)");
    }
}

// Each status decides the verdict, and the list matches the address regardless of case.
TEST_F(MessageFilterTest, TheSenderListDecidesLast) {
    filter();
    senders->SetStatus("", "blocked@there.test", SenderStatus::Blocked, "r");
    senders->SetStatus("", "approved@there.test", SenderStatus::Approved, "r");
    senders->SetStatus("", "waiting@there.test", SenderStatus::WaitingAuth, "r");
    const struct {
        std::string from;
        FilterVerdict verdict;
        std::string_view reason;
    } cases[] = {
        {"new@there.test", FilterVerdict::UnknownSender, protocol::FilterReasons::SenderUnknown},
        {"blocked@there.test", FilterVerdict::DeleteFromServer, protocol::FilterReasons::SenderBlocked},
        {"Approved@there.test", FilterVerdict::Accept, protocol::FilterReasons::SenderApproved},
        {"waiting@there.test", FilterVerdict::HoldUnregistered, protocol::FilterReasons::AwaitingApproval},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        const Verdict v = from(c.from);
        EXPECT_EQ(v.verdict, c.verdict);
        EXPECT_EQ(v.reason, c.reason);
    }
    EXPECT_EQ(senders->StatusOf("waiting@there.test"), SenderStatus::WaitingAuth) << "held, status untouched";
}

// Three messages are already held. A blank limit, a non-numeric one and 4 all hold the next
// message, and each time the sender's reason becomes the latest held subject. This helper's
// messages are not added to the store, so the count stays at 3.
TEST_F(MessageFilterTest, AnUnregisteredSenderIsHeldUpToTheAccountsLimit) {
    filter();
    const std::string who = "unreg@there.test";
    senders->SetStatus("", who, SenderStatus::Unknown, "first");
    for (int i = 1; i <= 3; ++i) hold(who, i);
    for (const std::string limit : {"", "soon", "4"}) {
        SCOPED_TRACE("limit '" + limit + "'");
        setAccountKey(kMe, "UnAuthSenderMaxMessageCount", limit);
        const Verdict v = from(who, "Subject: newest (" + limit + ")");
        EXPECT_EQ(v.verdict, FilterVerdict::HoldUnregistered);
        EXPECT_EQ(v.reason, "Sender is not registered, but message limit is not exceeded");
        EXPECT_EQ(senders->ReasonOf(who), "newest (" + limit + ")") << "the reason is the latest held subject";
    }
    // At a limit of 3 with three held, the next message is deleted and the sender is blocked with
    // a fixed reason in place of the subject.
    setAccountKey(kMe, "UnAuthSenderMaxMessageCount", "3");
    const Verdict over = from(who, "Subject: fourth");
    EXPECT_EQ(over.verdict, FilterVerdict::DeleteFromServer);
    EXPECT_EQ(over.reason, "Sender is not registered, message limit is exceeded");
    EXPECT_EQ(senders->StatusOf(who), SenderStatus::Blocked);
    EXPECT_EQ(senders->ReasonOf(who), "Maximum number of messages exceeded");
}

// "Limit number of messages from unknown senders to" and "Auto reject senders exceeding
// limit" of the General tab, and the account's own limit, which takes their place.
TEST_F(MessageFilterTest, TheGeneralTabsLimitHoldsLeavesOrRejectsAnUnregisteredSender) {
    // The four settings are the general limit switch, the general count, auto-reject and the
    // account's own limit. Every case holds two messages before a third arrives. A blank count
    // acts as 5. The account's limit replaces the general count: 9 holds where 2 would have
    // rejected. A limit of 2 deletes and blocks even with auto-reject or the general limit off.
    const struct {
        const char* limitOn;
        const char* count;
        const char* reject;
        const char* accountLimit;
        FilterVerdict verdict;
        SenderStatus after;
    } cases[] = {
        {"0", "2", "1", "", FilterVerdict::HoldUnregistered, SenderStatus::Unknown},  // no limit checked
        {"", "2", "1", "", FilterVerdict::HoldUnregistered, SenderStatus::Unknown},   // fresh settings
        {"1", "3", "1", "", FilterVerdict::HoldUnregistered, SenderStatus::Unknown},  // 2 held, below 3
        {"1", "2", "0", "", FilterVerdict::LeaveOnServer, SenderStatus::Unknown},     // at the limit, kept
        {"1", "2", "1", "", FilterVerdict::DeleteFromServer, SenderStatus::Blocked},  // at the limit, rejected
        {"1", "", "1", "", FilterVerdict::HoldUnregistered, SenderStatus::Unknown},   // blank count: 5
        {"1", "2", "1", "9", FilterVerdict::HoldUnregistered, SenderStatus::Unknown}, // the account's own limit
        {"1", "9", "0", "2", FilterVerdict::DeleteFromServer, SenderStatus::Blocked}, // ... blocks at it
        {"0", "", "0", "2", FilterVerdict::DeleteFromServer, SenderStatus::Blocked},
    };
    filter();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("limit ") + c.limitOn + " count " + c.count + " reject " + c.reject + " account " +
                     c.accountLimit);
        // A new sender for each case, so that statuses and held messages from earlier cases do not
        // carry over.
        const std::string who = "flood" + std::to_string(++n) + "@there.test";
        setOption("LimitMessagesFromUnknown", c.limitOn);
        setOption("MaxMessagesCountFromUnknown", c.count);
        setOption("AutoRejectSendersExceedingLimit", c.reject);
        setAccountKey(kMe, "UnAuthSenderMaxMessageCount", c.accountLimit);
        ASSERT_TRUE(senders->SetStatus("", who, SenderStatus::Unknown, "first"));
        hold(who, 1);
        hold(who, 2);
        const Verdict v = from(who, "Subject: third");
        EXPECT_EQ(v.verdict, c.verdict);
        EXPECT_EQ(senders->StatusOf(who), c.after);
        // The reason depends only on whether the message is held; leaving it on the server and
        // deleting it give the same text.
        EXPECT_EQ(v.reason, c.verdict == FilterVerdict::HoldUnregistered
                                ? "Sender is not registered, but message limit is not exceeded"
                                : "Sender is not registered, message limit is exceeded");
    }
}

// The option is set before filter() first builds ProgramSettings.
TEST_F(MessageFilterTest, TheHeldSendersDateFollowsUseMessageDate) {
    setOption("UseMessageDate", "1");
    filter();
    const std::string who = "dated@there.test";
    senders->SetStatus("", who, SenderStatus::Unknown, "first");
    // A held sender's date is taken from the message's Date header.
    from(who, "Subject: s\r\nDate: Tue, 10 Dec 2002 13:45:12 +0100");
    const SenderEntry* entry = senders->List(SenderStatus::Unknown).Find(who);
    ASSERT_NE(entry, nullptr);
    // The clock time is taken as written in the header; the +0100 offset does not change the
    // expected minutes.
    EXPECT_EQ(entry->Minutes, MiscFuncs::DateToMinutes(dates::DateSerial(2002, 12, 10) +
                                                       dates::TimeSerial(13, 45, 12)));
}
