#pragma once
// The per-account state of POP3CollectorForm, shared by its two source files.
//
// A SessionRun lives from StartSession to the session end. Handlers that hold it
// keep it alive while they run; its SlotHandler serves the protocol session only while
// the run is still its slot's current one and the form is loaded, so a session that
// was ended or unloaded while a callback let events run stores and commits nothing.

#include <QPointer>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/util/AtomicFile.h"
#include "engines/POP3CollectorForm.h"

struct POP3CollectorForm::AccountSlot {
    int index = 0;
    std::string account;  // the accounts.ini section
    int countdown = 0;    // ticks between sessions
    int tick = 0;
    platform::TimerControl PullTimer;
    platform::TimerControl inactivity;
    // The deadline of the reply to the last command, as a whole.
    platform::TimerControl replyDeadline;
    qint64 replySince = 0;       // when the command went out (platform::MonotonicMs)
    qint64 replyBytes = 0;       // received since
    std::string replyCommand;    // its verb, for the log
    std::shared_ptr<SessionRun> run;
    std::string failure;  // why the last session failed, "" after a success
};

class POP3CollectorForm::SlotHandler : public protocol::Pop3SessionHandler {
public:
    SlotHandler(POP3CollectorForm* form, std::weak_ptr<AccountSlot> slot, const SessionRun* run)
        : form_(form), slot_(std::move(slot)), run_(run) {}

    protocol::Classified classify(int number, std::string headerData) override;
    bool store(int number, const protocol::Classified& decision, std::string message) override;
    bool commit() override;
    void progress(const protocol::Pop3Progress& step) override;
    void checkpoint(std::string_view point) override;
    // POP3CollectorUncollectable.cpp
    void uncollectable(const protocol::UncollectableMessage& message) override;
    std::vector<protocol::UncollectableMessage> knownUncollectable() override;
    void stillOnServer(std::vector<protocol::UncollectableMessage> present) override;

private:
    // The slot, when this run is still the one it serves; nullptr otherwise.
    std::shared_ptr<AccountSlot> live() const;

    QPointer<POP3CollectorForm> form_;
    std::weak_ptr<AccountSlot> slot_;
    const SessionRun* run_;
};

struct POP3CollectorForm::SessionRun {
    SessionRun(POP3CollectorForm* form, const std::shared_ptr<AccountSlot>& slot, protocol::Pop3SessionConfig config)
        : handler(form, slot, this), session(std::move(config), handler) {}

    SlotHandler handler;
    protocol::Pop3ClientSession session;
    files::SyncBatch batch;
    std::int32_t newCount = 0;
    // Messages that could not be stored (a file or senders.ini not written) and stay
    // on the server: a session that ends by QUIT has failed all the same.
    int unstored = 0;
    // The unknown senders asked to register in this session, whatever senders.ini says.
    std::set<std::string> requested;
};
