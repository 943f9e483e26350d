#pragma once
// The local POP3 server's form over the session fixture (protocol/Pop3SessionFixture.h).
// The server runs in the test's own thread; clients run through RunPython
// (support/Peers.h), which keeps events running.

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include "core/util/Prompt.h"
#include "engines/POP3ServerForm.h"
#include "platform/EventWait.h"
#include "protocol/Pop3SessionFixture.h"
#include "support/Peers.h"

namespace pop3test {

// A POP3ServerForm listening on a free port, with the account kAccount (password
// "secret"); started holds the slots of its sessions in the order they started.
// TearDown drops a test clock (platform::SetMonotonicClock) and a test prompt.
class Pop3FormTestBase : public Pop3ServerTest {
protected:
    static constexpr char kAccount[] = "alice@example.test";

    void SetUp() override {
        Pop3ServerTest::SetUp();
        addAccount(kAccount, "secret");
        form = std::make_unique<POP3ServerForm>(*messages);
        form->hooks.SessionStarted = [this](int slot) { started.push_back(slot); };
        port = testing_support::ListenOnFreePort([&](quint16 free) { return form->Form_Load(std::to_string(free)); });
        ASSERT_NE(port, 0);
    }
    void TearDown() override {
        form.reset();
        platform::SetMonotonicClock(nullptr);
        Prompt::SetPrompt(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Pop3ServerTest::TearDown();
    }

    std::unique_ptr<POP3ServerForm> form;
    quint16 port = 0;
    std::vector<int> started;
};

}  // namespace pop3test
