/*
 * Keeps a registry of keys and values in one text file in the export format, as a tree of Node
 * objects under one node per root key. Every public call first runs refresh, which compares the
 * file's stamp with the one last seen and rebuilds the tree from the file only when they differ.
 * Reads then walk the tree. Changes go through mutate, which applies a change to the tree, locks
 * the file's folder, re-reads the file and re-applies the change if another writer replaced it
 * meanwhile, and writes the whole tree back through serialize and emit. stamp_, loaded_ and
 * readable_ carry the state between these steps.
 */
#include "core/formats/RegistryStore.h"

#include <iterator>
#include <system_error>
#include <utility>

#include "core/util/Log.h"
#include "core/util/MiscUtils.h"

namespace fs = std::filesystem;
using RegFile::RegValue;
using RegFile::Statement;
using files::FileStamp;

// One key, with its values and sub-keys in creation order. Sub-keys are held through unique_ptr,
// so a Node* taken from find stays valid when a sibling is appended, until that node or an
// ancestor is erased or the tree is reset.
struct RegistryStore::Node {
    std::string name;
    std::vector<RegValue> values;
    std::vector<std::unique_ptr<Node>> subKeys;
    // False for a key that exists only as the parent of a listed one: it gets no
    // section of its own in the file, as it had none in the file it came from.
    bool listed = false;

    // Linear search ignoring case. Only createPath adds sub-keys, and it checks here first, so no
    // key holds two sub-keys of equal names.
    Node* child(std::string_view n) const {
        for (const auto& k : subKeys)
            if (text::EqualsIgnoreCase(k->name, n)) return k.get();
        return nullptr;
    }
    RegValue* value(std::string_view n) {
        for (RegValue& v : values)
            if (text::EqualsIgnoreCase(v.name, n)) return &v;
        return nullptr;
    }
};

namespace {

// Each failure in this file is logged with the prefix the header promises, followed by the public
// operation (or Load/Save) that failed.
void logError(const char* procedure, const std::string& text) {
    MiscFuncs::WriteLog(0, "#", std::string("Error in RegistryStore::") + procedure + " " + text);
}

// The registry's files are the owner's alone, whatever mode they had before. A file
// that is a link (a dotfile kept in a folder of its own) stays one: what it leads to is
// written, the file the undo files name (core/mailclients/MailClientFiles.h).
files::WriteOptions registryWrite() {
    files::WriteOptions options;
    options.throughSymlink = true;
    options.newFileMode = 0600;
    options.keepMode = false;
    options.refuseReadOnlyTarget = false;
    options.createFolder = true;
    return options;
}

// Reads and parses a file in the export format; false, logged under procedure, when
// either fails. stamp is that of the version read.
bool readStatements(const char* procedure, const fs::path& file, std::vector<Statement>& statements,
                    FileStamp& stamp, std::string* why = nullptr) {
    std::string text, error;
    const files::FileReadStatus status =
        files::ReadWholeFileStamped(file, text, RegFile::kMaxFileSize, stamp, &error);
    // Any status other than Read is a failure. For TooLarge the error is replaced by one naming
    // the limit, shifted from bytes to whole MiB and rounded down.
    if (status != files::FileReadStatus::Read) {
        if (status == files::FileReadStatus::TooLarge)
            error = "the file is larger than " + std::to_string(RegFile::kMaxFileSize >> 20) + " MiB";
        logError(procedure, file.string() + ": " + error);
        if (why) *why = error;
        return false;
    }
    // Parse errors are logged with the file name too. When why is given, it gets the bare error,
    // as it does for read errors.
    if (!RegFile::Parse(text, statements, &error)) {
        logError(procedure, file.string() + ", " + error);
        if (why) *why = error;
        return false;
    }
    return true;
}

}  // namespace

// The tree starts as the bare root keys; nothing is read until the first call that runs refresh.
RegistryStore::RegistryStore(fs::path file) : file_(std::move(file)) { resetTree(); }

RegistryStore::~RegistryStore() = default;

// Builds one empty, unlisted node per entry of RegFile::kRootKeys, in that order. rootOf depends
// on this order, because it indexes roots_ with RegFile::RootIndex.
void RegistryStore::resetTree() {
    roots_.clear();
    for (const RegFile::RootKey& r : RegFile::kRootKeys) {
        roots_.push_back(std::make_unique<Node>());
        roots_.back()->name = std::string(r.name);
    }
}

// Returns whether the tree mirrors a readable file. When the stamp cannot be taken, only the first
// failure after a readable state is logged. Setting loaded_ to false forces a full reload once the
// stamp can be taken again.
bool RegistryStore::refresh() {
    FileStamp now;
    std::string error;
    if (!files::StampOf(file_, now, &error)) {
        if (readable_) logError("Load", file_.string() + ": " + error);
        loaded_ = false;
        readable_ = false;
        readError_ = error;
        return false;
    }
    // With the same stamp, the tree is kept as it is, including any change that mutate applied to
    // it.
    if (loaded_ && now == stamp_) return readable_;
    loaded_ = true;
    stamp_ = now;
    resetTree();
    readError_.clear();
    // A missing file reads as an empty registry and counts as readable, so the first change
    // creates it.
    readable_ = !now.exists || load();
    return readable_;
}

// Runs refresh so the message matches the file as it is now.
std::string RegistryStore::ReadError() {
    refresh();
    return readable_ ? std::string() : readError_;
}

bool RegistryStore::load() {
    std::vector<Statement> statements;
    FileStamp read;
    // readError_ receives the reason, which ReadError returns while readable_ is false.
    const bool ok = readStatements("Load", file_, statements, read, &readError_);
    // A file that could not even be opened keeps the stamp it was seen with.
    if (read.exists) stamp_ = read;
    // On a parse failure apply is skipped, so the tree stays as resetTree left it and reads see an
    // empty registry.
    if (ok) apply(statements);
    return ok;
}

// fn changes the tree and reports Changed, Unchanged or Failed. Unchanged returns true and Failed
// returns false, both without locking or writing. fn may run twice, so it must act on whatever
// tree is current and keep no state between runs.
template <typename Fn> bool RegistryStore::mutate(const char* procedure, Fn&& fn) {
    if (!refresh()) {
        logError(procedure, file_.string() + " is not a readable registry file; nothing written");
        return false;
    }
    ChangeResult change = fn();
    if (change != ChangeResult::Changed) return change == ChangeResult::Unchanged;
    // The folder of the file itself, whichever link led here: a writer that names the
    // file and one that names a link to it wait for each other.
    std::error_code ec;
    // weakly_canonical follows the links. If it fails, the lock uses the folder of the path as
    // named.
    const fs::path real = fs::weakly_canonical(file_, ec);
    // The lock object lives until mutate returns, so it covers the re-read and the write.
    files::FolderLock lock(files::FolderOf(ec ? file_ : real));
    // Another writer may have replaced the file since it was read: redo the change on
    // its version rather than overwrite it.
    const FileStamp before = stamp_;
    if (!refresh()) return false;
    // A changed stamp means refresh rebuilt the tree from the other writer's file and dropped the
    // first run of fn, so fn is applied again. An equal stamp means the first run is still in the
    // tree and is written as it is.
    if (!(stamp_ == before)) {
        change = fn();
        if (change != ChangeResult::Changed) return change == ChangeResult::Unchanged;
    }
    if (!save()) {
        logError(procedure, "the registry file could not be written");
        // The tree now holds a change the file lacks. Setting loaded_ to false makes the next
        // refresh rebuild the tree from the file, which drops the unsaved change.
        loaded_ = false;
        return false;
    }
    return true;
}

// Writes the whole tree each time. Because the size check uses the serialized text, a change that
// would push the file past RegFile::kMaxFileSize fails and leaves the file as it was.
bool RegistryStore::save() {
    const std::string text = serialize();
    std::string error;
    if (text.size() > RegFile::kMaxFileSize) {
        logError("Save", file_.string() + ": the registry would grow beyond its limit");
        return false;
    }
    if (!files::WriteFileAtomic(file_, text, registryWrite(), &error)) {
        logError("Save", error);
        return false;
    }
    // The new stamp is recorded so that the next refresh takes the store's own write as already
    // loaded and does not read it again.
    return files::StampOf(file_, stamp_, &error);
}

// Returns nullptr for a name that RegFile::RootIndex does not know; it reports that with a value
// below zero.
RegistryStore::Node* RegistryStore::rootOf(std::string_view name) {
    const int i = RegFile::RootIndex(name);
    return i < 0 ? nullptr : roots_[static_cast<std::size_t>(i)].get();
}

// parts[0] names the root and each later part one level below it. An empty list, an unknown root
// or any missing level yields nullptr. Example: {R, "Software", "X"} returns X only when Software
// exists under root R and X exists under Software.
RegistryStore::Node* RegistryStore::find(const std::vector<std::string>& parts) {
    Node* node = parts.empty() ? nullptr : rootOf(parts[0]);
    for (std::size_t i = 1; node && i < parts.size(); ++i) node = node->child(parts[i]);
    return node;
}

// A path that RegFile::SplitPath rejects finds nothing, just as a missing key does.
RegistryStore::Node* RegistryStore::find(std::string_view keyPath) {
    std::vector<std::string> parts;
    if (!RegFile::SplitPath(keyPath, parts)) return nullptr;
    return find(parts);
}

namespace {

// Creates the missing part of a path below its root and lists the key itself; true
// when anything changed.
template <typename NodeT>
bool createPath(NodeT* node, const std::vector<std::string>& parts) {
    bool created = false;
    // Keys made along the way stay unlisted; only the last one is marked listed below. Example:
    // creating R\A\B when R\A exists makes B, lists it and returns true, and a second call returns
    // false. Creating R\A afterwards returns true only if A was still unlisted.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        NodeT* next = node->child(parts[i]);
        if (!next) {
            node->subKeys.push_back(std::make_unique<NodeT>());
            next = node->subKeys.back().get();
            next->name = parts[i];
            created = true;
        }
        node = next;
    }
    if (node->listed) return created;
    node->listed = true;
    return true;
}

// Erasing the unique_ptr frees the key with all its sub-keys and values. A null parent or no match
// changes nothing and returns false.
template <typename NodeT>
bool removeChild(NodeT* parent, std::string_view name) {
    if (!parent) return false;
    for (auto it = parent->subKeys.begin(); it != parent->subKeys.end(); ++it) {
        if (text::EqualsIgnoreCase((*it)->name, name)) {
            parent->subKeys.erase(it);
            return true;
        }
    }
    return false;
}

// Returns false only when a value of that name already holds the same type and data. An existing
// value keeps the case of its name. A new value is appended, so values list in the order they were
// first set.
template <typename NodeT>
bool setValue(NodeT* node, const RegValue& v) {
    node->listed = true;
    if (RegValue* old = node->value(v.name)) {
        if (old->type == v.type && old->data == v.data) return false;
        old->type = v.type;
        old->data = v.data;
        return true;
    }
    node->values.push_back(v);
    return true;
}

// Only the first name match is erased, ignoring case. Returns false when the key or the value is
// missing.
template <typename NodeT>
bool eraseValue(NodeT* node, std::string_view name) {
    if (!node) return false;
    for (auto it = node->values.begin(); it != node->values.end(); ++it) {
        if (text::EqualsIgnoreCase(it->name, name)) {
            node->values.erase(it);
            return true;
        }
    }
    return false;
}

// Drops the last part. Both callers pass at least two parts: apply checks the size and DeleteKey
// refuses fewer than two.
std::vector<std::string> parentOf(const std::vector<std::string>& parts) {
    return std::vector<std::string>(parts.begin(), parts.end() - 1);
}

}  // namespace

// Runs the parsed statements in order against the current tree. A key statement creates its key,
// so the values after it have a key to land on. Values for a missing key, deletions of missing
// keys or values, and deletion of a root are skipped without failing the import. The result is
// Changed when any statement altered the tree.
ChangeResult RegistryStore::apply(const std::vector<Statement>& statements) {
    bool changed = false;
    for (const Statement& st : statements) {
        switch (st.op) {
        case Statement::Op::Key: changed |= createPath(rootOf(st.key[0]), st.key); break;
        case Statement::Op::DeleteKey:
            if (st.key.size() > 1) changed |= removeChild(find(parentOf(st.key)), st.key.back());
            break;
        case Statement::Op::SetValue:
            if (Node* node = find(st.key)) changed |= setValue(node, st.value);
            break;
        case Statement::Op::DeleteValue: changed |= eraseValue(find(st.key), st.value.name); break;
        }
    }
    return changed ? ChangeResult::Changed : ChangeResult::Unchanged;
}

// Returns false both for a missing key and for an unreadable file.
bool RegistryStore::KeyExists(std::string_view keyPath) { return refresh() && find(keyPath) != nullptr; }

// An invalid path is refused before anything is read or locked.
bool RegistryStore::CreateKey(std::string_view keyPath) {
    std::vector<std::string> parts;
    if (!RegFile::SplitPath(keyPath, parts)) return false;
    // Unchanged, meaning the key already exists and is listed, still counts as success.
    return mutate("CreateKey", [&] {
        return createPath(rootOf(parts[0]), parts) ? ChangeResult::Changed : ChangeResult::Unchanged;
    });
}

// A root is a single part, so it cannot be deleted.
bool RegistryStore::DeleteKey(std::string_view keyPath) {
    std::vector<std::string> parts;
    if (!RegFile::SplitPath(keyPath, parts) || parts.size() < 2) return false;
    return mutate("DeleteKey", [&] {
        // A missing key reports Failed, so the call returns false and nothing is written.
        return removeChild(find(parentOf(parts)), parts.back()) ? ChangeResult::Changed : ChangeResult::Failed;
    });
}

bool RegistryStore::SetValue(std::string_view keyPath, const RegValue& value) {
    std::vector<std::string> parts;
    if (!RegFile::SplitPath(keyPath, parts)) return false;
    // The limits are checked before the file is read, so an oversized value never reaches the
    // tree.
    if (!RegFile::IsValidValueName(value.name) || value.data.size() > RegFile::kMaxValueDataSize) {
        logError("SetValue", "the value name or its data exceeds the registry's limits");
        return false;
    }
    return mutate("SetValue", [&] {
        Node* node = find(parts);
        if (!node) return ChangeResult::Failed;
        return setValue(node, value) ? ChangeResult::Changed : ChangeResult::Unchanged;
    });
}

bool RegistryStore::SetValues(std::string_view keyPath, const std::vector<RegValue>& values) {
    std::vector<std::string> parts;
    if (!RegFile::SplitPath(keyPath, parts)) return false;
    // Every value is checked first, so one bad value refuses the whole set.
    for (const RegValue& value : values) {
        if (!RegFile::IsValidValueName(value.name) || value.data.size() > RegFile::kMaxValueDataSize) {
            logError("SetValues", "a value name or its data exceeds the registry's limits");
            return false;
        }
    }
    return mutate("SetValues", [&] {
        Node* node = find(parts);
        if (!node) return ChangeResult::Failed;
        bool changed = false;
        // setValue comes first in the expression, so it runs for every value even after changed
        // has become true.
        for (const RegValue& value : values) changed = setValue(node, value) || changed;
        return changed ? ChangeResult::Changed : ChangeResult::Unchanged;
    });
}

bool RegistryStore::DeleteValue(std::string_view keyPath, std::string_view valueName) {
    std::vector<std::string> parts;
    if (!RegFile::SplitPath(keyPath, parts)) return false;
    return mutate("DeleteValue", [&] {
        // A missing key or value reports Failed, so a second deletion of the same value returns
        // false.
        return eraseValue(find(parts), valueName) ? ChangeResult::Changed : ChangeResult::Failed;
    });
}

// out is left untouched unless the value is found.
bool RegistryStore::GetValue(std::string_view keyPath, std::string_view valueName, RegValue& out) {
    Node* node = refresh() ? find(keyPath) : nullptr;
    const RegValue* v = node ? node->value(valueName) : nullptr;
    if (!v) return false;
    out = *v;
    return true;
}

bool RegistryStore::ListSubKeys(std::string_view keyPath, std::vector<std::string>& names) {
    names.clear();
    Node* node = refresh() ? find(keyPath) : nullptr;
    if (!node) return false;
    for (const auto& k : node->subKeys) names.push_back(k->name);
    return true;
}

bool RegistryStore::ListValues(std::string_view keyPath, std::vector<RegValue>& values) {
    values.clear();
    Node* node = refresh() ? find(keyPath) : nullptr;
    if (!node) return false;
    // This is a copy, so later changes to the store do not reach it.
    values = node->values;
    return true;
}

// Writes a key's section, then the sections of its sub-keys depth first, with paths joined by a
// backslash. Always forces the first key's section, as export needs. Root skips a root that holds
// nothing of its own.
void RegistryStore::emit(const std::string& path, const Node& node, std::string& out, Section section) const {
    // A key with no section of its own is still written when nothing below it would
    // bring it back; a root always exists and needs none.
    const bool leaf = node.subKeys.empty() && section != Section::Root;
    // Example: an unlisted key A with no values and a sub-key B is skipped, because B's section
    // recreates it. Once B is deleted, A becomes a leaf and is written so that it survives. An
    // empty root is not written.
    if (section == Section::Always || node.listed || !node.values.empty() || leaf) {
        out += RegFile::FormatKeyLine(path);
        for (const RegValue& v : node.values) out += RegFile::FormatValue(v);
        // Each section ends with an empty line.
        out += "\r\n";
    }
    for (const auto& k : node.subKeys) emit(path + "\\" + k->name, *k, out, Section::WhenNeeded);
}

namespace {
std::string headerText() { return std::string(RegFile::kHeader) + "\r\n\r\n"; }
}  // namespace

// Roots are written in kRootKeys order, so an unchanged tree always yields the same text.
std::string RegistryStore::serialize() const {
    std::string out = headerText();
    for (const auto& root : roots_) emit(root->name, *root, out, Section::Root);
    return out;
}

// When the file cannot be parsed, the tree was reset before the read, so the text is only the
// header: no root holds anything.
std::string RegistryStore::Text() {
    refresh();
    return serialize();
}

std::string RegistryStore::ExportText(std::string_view keyPath) {
    std::vector<std::string> parts;
    // An invalid path, an unreadable file and a missing key all give "", which ExportKey treats as
    // a missing key.
    if (!RegFile::SplitPath(keyPath, parts) || !refresh()) return "";
    // The path is written in the keys' own case, whatever case the caller used.
    const Node* node = rootOf(parts[0]);
    std::string path = node->name;
    // If any level is missing, node becomes null and the loop stops.
    for (std::size_t i = 1; node && i < parts.size(); ++i) {
        node = node->child(parts[i]);
        if (node) path += "\\" + node->name;
    }
    if (!node) return "";
    std::string out = headerText();
    // With Always, the exported key gets a section even when it is unlisted and empty, so
    // importing the text recreates it.
    emit(path, *node, out, Section::Always);
    return out;
}

bool RegistryStore::ExportKey(std::string_view keyPath, const fs::path& file) {
    const std::string text = ExportText(keyPath);
    if (text.empty()) {
        logError("ExportKey", "no such key: " + std::string(keyPath));
        return false;
    }
    std::string error;
    // The export file gets the same write options as the registry: owner-only, folder created,
    // links written through.
    if (files::WriteFileAtomic(file, text, registryWrite(), &error)) return true;
    logError("ExportKey", error);
    return false;
}

bool RegistryStore::ImportText(std::string_view text) {
    std::vector<Statement> statements;
    std::string error;
    // The text is parsed before mutate runs, so a malformed text changes nothing and takes no
    // lock.
    if (!RegFile::Parse(text, statements, &error)) {
        logError("ImportText", error);
        return false;
    }
    // apply may run twice if the file changed in between, and it reuses the same parsed
    // statements.
    return mutate("ImportText", [&] { return apply(statements); });
}

bool RegistryStore::ImportFile(const fs::path& file) {
    std::vector<Statement> statements;
    // The imported file's stamp plays no part.
    FileStamp ignored;
    if (!readStatements("ImportFile", file, statements, ignored)) return false;
    return mutate("ImportFile", [&] { return apply(statements); });
}

bool RegistryStore::ImportFiles(const std::vector<fs::path>& files, std::string_view requiredKey) {
    std::vector<Statement> statements;
    // All files are read and parsed before the store is touched, and the first failure aborts with
    // nothing changed.
    for (const fs::path& file : files) {
        std::vector<Statement> more;
        FileStamp ignored;
        if (!readStatements("ImportFiles", file, more, ignored)) return false;
        statements.insert(statements.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return mutate("ImportFiles", [&] {
        // The check runs inside the change, so it is judged against the tree as re-read under the
        // lock.
        if (!requiredKey.empty() && !find(requiredKey)) return ChangeResult::Failed;
        return apply(statements);
    });
}
