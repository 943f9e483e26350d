/*
 * Builds collector forms over the fixture's domains, senders, store and rules lists, with hooks
 * that count started sessions, record each ended session's number and keep each queued mail. The
 * form holds references to those lists, so teardown destroys the form before the base fixture
 * tears them down.
 */
#pragma once
// The collector over a program folder with accounts and the four program-wide lists
// (protocol/ProgramListsFixture.h): its form, and hooks that record what it reports.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engines/POP3CollectorForm.h"
#include "protocol/ProgramListsFixture.h"

namespace testing_support {

// One call to the addNewMessage hook, copied out of its string_views so it stays valid after the
// call returns.
struct QueuedMail {
    MessageType type = MessageType::Test;
    std::string account, recipient, subject;
};

class CollectorTest : public ProgramListsTest {
protected:
    void TearDown() override {
        form.reset();
        ProgramListsTest::TearDown();
    }

    // Passes the lists by reference, so they must be open before a form is built and must outlive
    // it.
    POP3CollectorForm::Lists lists() { return {*domains, *senders, *store, *rules}; }

    POP3CollectorForm::Hooks recordingHooks() {
        POP3CollectorForm::Hooks hooks;
        hooks.sessionStarted = [this] { ++started; };
        hooks.sessionEnded = [this](std::int32_t n) { ended.push_back(n); };
        hooks.addNewMessage = [this](MessageType type, std::string_view account, std::string_view recipient,
                                     std::string_view subject) {
            queued.push_back({type, std::string(account), std::string(recipient), std::string(subject)});
            // Always reports success, so the collector carries on as if the mail had been queued.
            return true;
        };
        return hooks;
    }
    POP3CollectorForm& makeForm() {
        form = std::make_unique<POP3CollectorForm>(lists(), recordingHooks());
        return *form;
    }

    std::unique_ptr<POP3CollectorForm> form;
    std::vector<QueuedMail> queued;
    std::vector<std::int32_t> ended;
    int started = 0;
};

}  // namespace testing_support
