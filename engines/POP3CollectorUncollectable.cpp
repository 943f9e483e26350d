// The messages of an account that cannot be collected (protocol/Pop3ClientSession.h):
// kept in the account's folder, one line each, "number TAB size TAB unique-id", so
// that later sessions, of this run or the next, leave them without reading them
// again. The file is written whole and atomically; one that cannot be read or written
// costs at most a download of those messages again, never a message.
#include <string>
#include <vector>

#include "core/program/ProgramFiles.h"
#include "core/util/AtomicFile.h"
#include "core/util/Log.h"
#include "core/util/Numbers.h"
#include "engines/POP3CollectorForm.h"
#include "engines/POP3CollectorSlot.h"

namespace {

// A mailbox holds at most so many that the file stays small.
constexpr std::size_t kMaxKept = 1000;
constexpr std::size_t kMaxFileBytes = kMaxKept * 128;

std::filesystem::path keptPath(const std::string& account) {
    return ProgramFiles::InAccountsFolder(account) / std::string(POP3CollectorForm::kUncollectableFile);
}

std::vector<protocol::UncollectableMessage> readKept(const std::string& account) {
    std::vector<protocol::UncollectableMessage> kept;
    std::string text;
    if (!files::ReadWholeFile(keptPath(account), text, kMaxFileBytes)) return kept;
    std::string_view rest = text;
    while (!rest.empty() && kept.size() < kMaxKept) {
        const std::size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        const std::size_t tab1 = line.find('\t');
        const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos) continue;
        const auto number = numbers::DigitsNumber(line.substr(0, tab1), 9);
        const auto size = numbers::DigitsNumber(line.substr(tab1 + 1, tab2 - tab1 - 1));
        if (!number || !size) continue;
        kept.push_back({static_cast<int>(*number), static_cast<unsigned long long>(*size), std::string(line.substr(tab2 + 1))});
    }
    return kept;
}

void writeKept(const std::string& account, const std::vector<protocol::UncollectableMessage>& kept) {
    std::string text;
    for (const protocol::UncollectableMessage& each : kept)
        text += std::to_string(each.number) + "\t" + std::to_string(each.size) + "\t" + each.uid + "\n";
    std::string error;
    files::WriteOptions options;
    options.createFolder = true;
    if (kept.empty()) {
        std::error_code ec;
        std::filesystem::remove(keptPath(account), ec);
    } else if (!files::WriteFileAtomic(keptPath(account), text, options, &error)) {
        MiscFuncs::WriteLog(0, "#", "Error in POP3CollectorForm::uncollectable " + error);
    }
}

}  // namespace

void POP3CollectorForm::SlotHandler::uncollectable(const protocol::UncollectableMessage& message) {
    const std::shared_ptr<AccountSlot> slot = live();
    if (!slot) return;
    std::vector<protocol::UncollectableMessage> kept = readKept(slot->account);
    if (kept.size() >= kMaxKept) kept.erase(kept.begin());
    kept.push_back(message);
    writeKept(slot->account, kept);
}

std::vector<protocol::UncollectableMessage> POP3CollectorForm::SlotHandler::knownUncollectable() {
    const std::shared_ptr<AccountSlot> slot = live();
    return slot ? readKept(slot->account) : std::vector<protocol::UncollectableMessage>{};
}

void POP3CollectorForm::SlotHandler::stillOnServer(std::vector<protocol::UncollectableMessage> present) {
    const std::shared_ptr<AccountSlot> slot = live();
    if (!slot) return;
    if (present != readKept(slot->account)) writeKept(slot->account, present);
}
