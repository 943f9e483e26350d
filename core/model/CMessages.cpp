#include "core/model/CMessages.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>

#include "core/model/Address.h"
#include "core/formats/CIniFile.h"
#include "core/model/CMessage.h"
#include "core/util/AtomicFile.h"
#include "core/util/Dates.h"
#include "core/util/Log.h"
#include "core/model/MessageKey.h"
#include "core/util/MiscUtils.h"
#include "core/program/ProgramFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoSuchKey = "Invalid procedure call or argument: ";
constexpr std::string_view kKeyTaken = "This key is already associated with an element of this collection: ";

std::string errnoText() { return std::strerror(errno); }

// A move that never replaces a file: renameat2 where the file system has it, else
// a hard link and the removal of the old name.
bool renameNoReplace(const fs::path& from, const fs::path& to, std::string& why) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) {
        why = errnoText();
        return false;
    }
    if (::link(from.c_str(), to.c_str()) != 0) {
        why = errnoText();
        return false;
    }
    if (::unlink(from.c_str()) == 0) return true;
    why = errnoText();
    ::unlink(to.c_str());
    return false;
}

dates::DateValue localDate(std::time_t when) {
    std::tm tm{};
    if (!localtime_r(&when, &tm)) return 0;
    return dates::DateOf({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

bool crsAreLineBreaks(std::string_view text) {
    for (std::size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', cr + 1))
        if (cr + 1 >= text.size() || text[cr + 1] != '\n') return false;
    return true;
}

constexpr std::size_t kHeadRead = 16384;

// Takes the head of a stored message from the file's first read, as
// CMessage::LoadHeadersFromFile reads the file: the usual file (its header end within
// that read, every CR part of a CR LF) needs nothing more; others go through
// LoadHeadersFromFile.
bool parseHead(std::string_view head, const std::string& path, CMessage& message) {
    const std::size_t end = head.find("\r\n\r\n");
    if (end == std::string_view::npos || !crsAreLineBreaks(head.substr(0, end + 4)))
        return message.LoadHeadersFromFile(path);
    // The long way keeps the first body line too; the index reads header fields only.
    std::string text;
    text.reserve(end + 9);
    text.append(head.substr(0, end + 4)).append("msg\r\n");
    message.CreateFromText(std::move(text));
    return true;
}

// Reads the head of a stored message and the file's time, with one open.
bool readHead(const std::string& path, CMessage& message, dates::DateValue* fileDate) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fileDate) *fileDate = ::fstat(fd, &st) == 0 ? localDate(st.st_mtime) : 0;
    char buf[kHeadRead];
    ssize_t n;
    do n = ::read(fd, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0) return false;
    return parseHead(std::string_view(buf, static_cast<std::size_t>(n)), path, message);
}

// readHead for a file whose bytes the caller has just written: the same head, from
// memory; only the file's time (when wanted) is asked of the file system.
bool readStoredHead(const std::string& path, std::string_view bytes, CMessage& message,
                    dates::DateValue* fileDate) {
    if (fileDate) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return false;
        *fileDate = localDate(st.st_mtime);
    }
    return parseHead(bytes.substr(0, kHeadRead), path, message);
}

}  // namespace

MessageIndexEntry* CMessages::addEntry(MessageIndexEntry&& entry, std::size_t hash) {
    MessageIndexEntry* stored = index_.AddHashed(std::move(entry), hash);
    if (stored && sendersReady_) linkSender(*stored);
    return stored;
}

void CMessages::dropEntry(std::string_view key) {
    MessageIndexEntry* entry = index_.Find(key);
    if (!entry) return;
    if (sendersReady_) unlinkSender(*entry);
    index_.Remove(key);
}

void CMessages::linkSender(MessageIndexEntry& entry) const {
    MessageIndexEntry::SenderChain* chain = senders_.Find(entry.Sender());
    if (!chain) chain = senders_.Add(std::string(entry.Sender()), {});
    entry.chain_ = chain;
    entry.prevOfSender_ = chain->tail;
    entry.nextOfSender_ = nullptr;
    if (chain->tail) chain->tail->nextOfSender_ = &entry;
    else chain->head = &entry;
    chain->tail = &entry;
    ++chain->count;
}

void CMessages::unlinkSender(MessageIndexEntry& entry) {
    MessageIndexEntry::SenderChain& c = *entry.chain_;
    if (entry.prevOfSender_) entry.prevOfSender_->nextOfSender_ = entry.nextOfSender_;
    else c.head = entry.nextOfSender_;
    if (entry.nextOfSender_) entry.nextOfSender_->prevOfSender_ = entry.prevOfSender_;
    else c.tail = entry.prevOfSender_;
    if (--c.count == 0) senders_.Remove(entry.Sender());
}

// The sender table costs a pass over the index; start-up leaves it to the first
// question about a sender, and from then on every change keeps it up to date.
void CMessages::ensureSenders() const {
    if (sendersReady_) return;
    senders_.Reserve(index_.Count() / 4 + 16);
    // The entries belong to this object; the index hands them out read-only.
    for (const auto& item : index_) linkSender(const_cast<MessageIndexEntry&>(item.value));
    sendersReady_ = true;
}

std::vector<std::string> CMessages::SenderKeys(std::string_view sender, std::string_view account,
                                               std::string_view folder) const {
    std::vector<std::string> keys;
    ensureSenders();
    const MessageIndexEntry::SenderChain* chain = senders_.Find(sender);
    if (!chain) return keys;
    const std::string_view wantFolder = folder.empty() ? std::string_view() : MessageKeys::CanonicalFolder(folder);
    if (!folder.empty() && wantFolder.empty()) return keys;
    for (const MessageIndexEntry* e = chain->head; e; e = e->nextOfSender_) {
        MessageKeys::KeyParts parts;
        if (!MessageKeys::SplitKey(e->Key(), parts)) continue;
        if (!account.empty() && !text::CaseInsensitiveEqual{}(parts.account, account)) continue;
        if (!wantFolder.empty() && parts.canonical != wantFolder) continue;
        keys.emplace_back(e->Key());
    }
    return keys;
}

std::size_t CMessages::SenderMessageCount(std::string_view sender, std::string_view account,
                                          std::string_view folder) const {
    if (account.empty() && folder.empty()) {
        ensureSenders();
        const MessageIndexEntry::SenderChain* chain = senders_.Find(sender);
        return chain ? chain->count : 0;
    }
    return SenderKeys(sender, account, folder).size();
}

CMessages::DateSource CMessages::dateSource() const {
    // Kept bound, so a read is a look at the file's stamp, not an open and a parse;
    // bound afresh when the program folder changed.
    const std::string path = ProgramFiles::OptionsIniPath().string();
    if (!options_) options_ = std::make_unique<CIniFile>(path);
    else if (options_->IniFile() != path) options_->IniFile(path);
    const std::string value = options_->Value("options", "UseMessageDate");
    const std::string_view how = text::TrimBlanks(value);
    if (how == "1") return DateSource::SendDate;
    if (how == "2") return DateSource::ReceivedDate;
    return DateSource::FileTime;
}

bool CMessages::AddMessage(std::string_view account, std::string_view file, std::string_view folder,
                           std::optional<std::string_view> storedBytes) {
    if (!addFile(account, file, folder, dateSource(), {}, storedBytes)) return false;
    Change.Raise();
    return true;
}

// path is the file's path when the caller has it at hand (a folder walk), else "".
bool CMessages::addFile(std::string_view account, std::string_view file, std::string_view folder,
                        DateSource source, std::string path, std::optional<std::string_view> bytes) {
    const std::string_view canonical = MessageKeys::CanonicalFolder(folder);
    std::string key = MessageKeys::MakeKey(account, canonical.empty() ? folder : canonical, file);
    MessageKeys::KeyParts parts;
    const char* why = nullptr;
    CMessage message;
    dates::DateValue date = 0;
    if (!MessageKeys::SplitKey(key, parts)) why = "Bad file name or number: ";
    else if (index_.Contains(key)) why = kKeyTaken.data();
    else if (path.empty()) path = MessageKeys::PathOfKey(key).string();
    dates::DateValue* const fileDate = source == DateSource::FileTime ? &date : nullptr;
    if (!why && !(bytes ? readStoredHead(path, *bytes, message, fileDate) : readHead(path, message, fileDate)))
        why = "File not found: ";
    if (why) {
        MiscFuncs::WriteLog(0, "#", "Error in Messages::addMessage" + std::string(why) + std::string(key));
        return false;
    }
    if (source == DateSource::SendDate) date = message.SendDateTime();
    if (source == DateSource::ReceivedDate) date = message.ReceivedDateTime();
    return addEntry(MessageIndexEntry(message.From, message.Subject, dates::ListDateText(date), key,
                                      MiscFuncs::DateToMinutes(date))) != nullptr;
}

bool CMessages::MoveMessage(std::string_view key, std::string_view newFolder) {
    const auto* stored = index_.FindItem(key);
    const std::string oldKey(stored ? stored->Key() : key);
    const std::string newKey = stored ? MessageKeys::KeyInFolder(oldKey, newFolder) : std::string();
    std::string why;
    if (!stored) why = std::string(kNoSuchKey) + std::string(oldKey);
    else if (newKey.empty()) why = std::string(kNoSuchKey) + std::string(newFolder);
    const fs::path from = MessageKeys::PathOfKey(oldKey), to = MessageKeys::PathOfKey(newKey);
    if (why.empty() && from == to) return true;
    if (why.empty() && index_.Contains(newKey)) why = std::string(kKeyTaken) + newKey;
    std::error_code ec;
    if (why.empty()) fs::create_directories(to.parent_path(), ec);
    if (why.empty() && !renameNoReplace(from, to, why)) why += ": " + oldKey + " -> " + newKey;
    if (!why.empty()) {
        MiscFuncs::WriteLog(0, "#", "Error in Messages::MoveMessage" + why);
        return false;
    }
    // The new folder entry is made durable (a journalling file system commits the old
    // one's removal with it): a message the collector stored in this session must be
    // on disk wherever it is at its QUIT, and the collector syncs only the folder it
    // stored it in. The file has moved either way, so the index follows it.
    if (unsyncedFolders_) {
        const auto sameFolder = [&](const fs::path& moved) { return moved.parent_path() == to.parent_path(); };
        if (std::none_of(unsyncedFolders_->begin(), unsyncedFolders_->end(), sameFolder)) unsyncedFolders_->push_back(to);
    } else if (!files::SyncFolderOf(to)) {
        MiscFuncs::WriteLog(0, "#", "Error in Messages::MoveMessage cannot sync the folder of " + to.string() + ": " +
                                        errnoText());
    }
    const MessageIndexEntry& old = stored->value;
    MessageIndexEntry moved(old.From(), old.Subject(), old.DateText(), newKey, old.Minutes());
    dropEntry(oldKey);
    addEntry(std::move(moved));
    Change.Raise();
    return true;
}

CMessages::MoveSeries::MoveSeries(CMessages& messages) : messages_(messages), outer_(!messages.unsyncedFolders_) {
    if (outer_) messages_.unsyncedFolders_ = &folders_;
}

CMessages::MoveSeries::~MoveSeries() {
    if (!outer_) return;
    messages_.unsyncedFolders_ = nullptr;
    for (const fs::path& moved : folders_)
        if (!files::SyncFolderOf(moved))
            MiscFuncs::WriteLog(0, "#", "Error in Messages::MoveMessage cannot sync the folder of " + moved.string() +
                                            ": " + errnoText());
}

bool CMessages::RemoveMessage(std::string_view key) {
    const auto* stored = index_.FindItem(key);
    if (!stored) {
        MiscFuncs::WriteLog(0, "#",
                            "Error in Messages::RemoveMessage" + std::string(kNoSuchKey) + std::string(key));
        return false;
    }
    const std::string found(stored->Key());
    const fs::path path = MessageKeys::PathOfKey(found);
    if (::unlink(path.c_str()) != 0) {
        const bool gone = errno == ENOENT;
        MiscFuncs::WriteLog(1, "#", "Failed to delete file " + MiscFuncs::GetShortPath(path.string()));
        // An entry stays as long as its file does, so the two never drift apart.
        if (!gone) return false;
    }
    dropEntry(found);
    Change.Raise();
    return true;
}

void CMessages::ResetCollection() {
    index_.Clear();
    senders_.Clear();
    sendersReady_ = false;
    // Caches written from an emptied index would hide every stored message at the
    // next start: until LoadMessages refills an account, its cache is dropped.
    for (const std::string& account : accountList()) incomplete_.insert(text::LowerCase(account));
    cacheTexts_.clear();
}

bool CMessages::LoadMessages(std::string_view account) {
    if (!MessageKeys::IsSafeName(account)) {
        MiscFuncs::WriteLog(0, "#",
                            "Error in Messages::LoadMessagesBad file name or number: " + std::string(account));
        return false;
    }
    const DateSource source = dateSource();
    const std::size_t before = index_.Count();
    bool ok = true;
    for (std::string_view folder : {MessageKeys::kWaitingAuth, MessageKeys::kInBox, MessageKeys::kRecycled})
        ok = loadFolder(account, folder, source) && ok;
    const std::string lower = text::LowerCase(account);
    if (ok) incomplete_.erase(lower);
    else incomplete_.insert(lower);
    if (index_.Count() != before) Change.Raise();
    return ok;
}

bool CMessages::loadFolder(std::string_view account, std::string_view folder, DateSource source) {
    const fs::path path = MessageKeys::FolderPath(account, folder);
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        if (errno == ENOENT) return true;  // a folder never made holds no messages
        MiscFuncs::WriteLog(0, "#", "Error in Messages::LoadMessages" + errnoText() + ": " + path.string());
        return false;
    }
    ::closedir(dir);
    files::DirList list;
    const std::string base = path.string() + "/";
    for (std::string file = MiscFuncs::SafeDir(list, base + "*.eml"); !file.empty();
         file = MiscFuncs::SafeDir(list, "")) {
        if (index_.Contains(MessageKeys::MakeKey(account, folder, file))) continue;
        addFile(account, file, folder, source, base + file);
    }
    return true;
}
