// Any bytes from a client of the local POP3 server, in pieces of any size, before or
// after a login: the session never holds more than its bounds, says nothing once it
// has ended, and removes messages only when a QUIT came.
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/formats/CIniFile.h"
#include "core/model/CMessages.h"
#include "core/util/Environment.h"
#include "core/util/Log.h"
#include "core/model/MessageKey.h"
#include "core/util/MiscUtils.h"
#include "core/program/ProgramFiles.h"
#include "core/util/Scramble.h"
#include "protocol/Pop3ServerSession.h"

namespace {

namespace fs = std::filesystem;

const char kAccount[] = "fuzz@example.test";
const char* const kFiles[] = {"one.eml", "two.eml", "three.eml"};
// Lines starting with ".", a body without a final line end, and a lone "." line.
const char* const kBodies[] = {
    "Subject: one\r\n\r\nbody\r\n..dot\r\n",
    "Subject: two\r\n\r\nno line end",
    "Subject: three\r\nX: y\r\n\r\n\r\n.\r\n..\r\nlast\r\n",
};

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// Set by Store and removed at exit by RemoveFolder; errors are ignored there, so the cleanup never
// throws.
fs::path g_folder;

void RemoveFolder() {
    std::error_code ignored;
    fs::remove_all(g_folder, ignored);
}

// Built on first call and kept for the process, so the store and its files carry over from one
// input to the next. The scrambled password "pw" matches the PASS line sent on a login, and the
// inbox folder exists before the empty store is made.
CMessages& Store() {
    static CMessages* store = [] {
        std::string tmpl = (fs::temp_directory_path() / "glp-fuzz-pop3-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) abort();
        g_folder = tmpl;
        std::atexit(RemoveFolder);
        env::SetProgramFolder(tmpl);
        CIniFile(ProgramFiles::AccountsIniPath().string()).Value(kAccount, "POP3Password", MiscFuncs::ScrambleText("pw"));
        fs::create_directories(MessageKeys::FolderPath(kAccount, MessageKeys::kInBox));
        return new CMessages(CMessages::Start::Empty);
    }();
    return *store;
}

// Puts back whatever a QUIT of the last input removed.
void Restock(CMessages& store) {
    // Keys already present are skipped, so only messages that a QUIT removed come back. Each file
    // is written before AddMessage, so it is on disk when the store takes the message.
    for (int i = 0; i < 3; ++i) {
        const std::string key = MessageKeys::MakeKey(kAccount, MessageKeys::kInBox, kFiles[i]);
        if (store.Find(key)) continue;
        std::ofstream(MessageKeys::PathOfKey(key), std::ios::binary) << kBodies[i];
        store.AddMessage(kAccount, kFiles[i], MessageKeys::kInBox);
    }
}

// Any "QUIT" in any case anywhere counts, even inside another word, so the count check below is
// skipped whenever a QUIT might have reached the session. The i + 4 bound keeps data shorter than
// four bytes from matching.
bool HoldsQuit(std::string_view data) {
    for (std::size_t i = 0; i + 4 <= data.size(); ++i)
        if (text::EqualsIgnoreCase(data.substr(i, 4), "QUIT")) return true;
    return false;
}

// Takes what the session produced and checks its bounds.
void Drain(protocol::Pop3ServerSession& session) {
    // The output may never exceed two pieces plus two longest lines; the round cap traps a session
    // that keeps sending forever.
    int rounds = 0;
    do {
        check(session.OutputSize() <= 2 * protocol::Pop3ServerSession::kPieceBytes + 2 * protocol::Pop3ServerSession::kMaxLineBytes);
        session.TakeOutput();
        if (session.Sending()) session.ContinueSending();
        check(++rounds < 100000);
    } while (session.Sending() || session.OutputSize() > 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    CMessages& store = Store();
    // Runs before the empty-input return, so every input starts with all three messages.
    Restock(store);
    if (size == 0) return 0;
    const std::uint8_t shape = bytes[0];
    std::string_view data(reinterpret_cast<const char*>(bytes) + 1, size - 1);
    const bool quitSent = HoldsQuit(data);

    protocol::Pop3ServerSession session(store, 1);
    session.Open("127.0.0.1", "127.0.0.1");
    // Bit 0 of the first byte chooses whether the fuzz bytes arrive after a login.
    if (shape & 1) session.Receive("USER FUZZ@example.test\r\nPASS pw\r\n");
    Drain(session);
    // The other bits pick the first piece size, from 1 to 64; for example, shape 0x05 logs in and
    // starts with 1 + 2 = 3.
    std::size_t piece = 1 + (shape >> 1) % 64;
    while (!data.empty()) {
        // At least one byte is fed even when InputRoom is zero, so the loop always moves on.
        const std::size_t take = std::min({piece, data.size(), std::max<std::size_t>(session.InputRoom(), 1)});
        // Read before Receive: a session that had already ended must produce no output for later
        // bytes.
        const bool ended = session.Ended();
        session.Receive(data.substr(0, take));
        if (ended) check(session.OutputSize() == 0);
        data.remove_prefix(take);
        Drain(session);
        // Varies the piece size within 1 to 61: 3 becomes 22, then 33, then 49.
        piece = piece * 7 % 61 + 1;
    }
    check(session.MessageCount() <= 3);
    // Without a QUIT, no message may be removed.
    if (!quitSent) check(store.Count() == 3);
    return 0;
}
