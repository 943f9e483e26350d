/*
 * Builds, copies and reads the TAB-separated lines a MessageIndexEntry holds. An entry keeps a
 * pointer and offsets into text that lives in own_ or is only viewed; key and sender are slices
 * placed by offsets, the other fields are found by counting TABs. Copies and moves rebind text_
 * through take, so the offsets always refer to the text the entry now uses.
 */
#include "core/model/MessageIndexEntry.h"

#include <cstring>

#include "core/model/Address.h"
#include "core/util/Dates.h"

namespace {

// Stops after kMaxDisplayField bytes are written; dropped TABs do not count, so "a", TAB, "b"
// fills two bytes.
void appendDisplay(std::string& out, std::string_view text) {
    std::size_t room = MessageIndexEntry::kMaxDisplayField;
    for (char c : text) {
        if (room == 0) break;
        if (c == '\t') continue;
        out += (c == '\r' || c == '\n') ? ' ' : c;
        --room;
    }
}

}  // namespace

std::string MessageIndexEntry::MakeText(std::string_view from, std::string_view subject, std::string_view dateText,
                                        std::string_view key, std::int32_t minutes) {
    std::string out;
    out.reserve(from.size() + subject.size() + dateText.size() + key.size() + 16);
    appendDisplay(out, from);
    out += '\t';
    appendDisplay(out, subject);
    out += '\t';
    appendDisplay(out, dateText);
    out += '\t';
    out.append(key);
    out += '\t';
    out += dates::MinutesToText(minutes);
    return out;
}

MessageIndexEntry::MessageIndexEntry(std::string_view from, std::string_view subject, std::string_view dateText,
                                     std::string_view key, std::int32_t minutes)
    : own_(MakeText(from, subject, dateText, key, minutes)), minutes_(minutes) {
    text_ = own_.data();
    size_ = static_cast<std::uint32_t>(own_.size());
    const std::size_t lastTab = own_.rfind('\t');
    // The key ends at the last TAB: for "a", TAB, "b", TAB, "c", TAB, "k1", TAB, minutes, that TAB
    // is at 8 and the key starts at 6.
    keyAt_ = static_cast<std::uint32_t>(lastTab - key.size());
    keySize_ = static_cast<std::uint32_t>(key.size());
    // Last, since findSender reads the key through text_ and the offsets set above.
    findSender();
}

MessageIndexEntry MessageIndexEntry::Viewing(std::string_view text, std::size_t keyAt, std::size_t keySize,
                                             std::int32_t minutes) {
    MessageIndexEntry e;
    e.text_ = text.data();
    e.size_ = static_cast<std::uint32_t>(text.size());
    e.keyAt_ = static_cast<std::uint32_t>(keyAt);
    e.keySize_ = static_cast<std::uint32_t>(keySize);
    e.minutes_ = minutes;
    e.findSender();
    return e;
}

// Offsets carry over since the text holds the same bytes; the chain links do not, so the result is
// in no sender chain.
void MessageIndexEntry::take(const MessageIndexEntry& other, std::string_view text) {
    text_ = text.data();
    size_ = other.size_;
    keyAt_ = other.keyAt_;
    keySize_ = other.keySize_;
    senderAt_ = other.senderAt_;
    senderSize_ = other.senderSize_;
    minutes_ = other.minutes_;
}

MessageIndexEntry::MessageIndexEntry(const MessageIndexEntry& other)
    : own_(other.Text()), fromSender_(other.fromSender_) {
    take(other, own_);
}

MessageIndexEntry::MessageIndexEntry(MessageIndexEntry&& other) noexcept : fromSender_(std::move(other.fromSender_)) {
    // Tested before the move empties other.own_; a moved short string may sit at a new address, so
    // owned text is rebound to own_, while viewed text stays viewed.
    const bool owned = other.text_ == other.own_.data();
    own_ = std::move(other.own_);
    take(other, owned ? std::string_view(own_) : other.Text());
}

MessageIndexEntry& MessageIndexEntry::operator=(const MessageIndexEntry& other) {
    if (this != &other) {
        own_.assign(other.Text());
        fromSender_ = other.fromSender_;
        take(other, own_);
    }
    return *this;
}

MessageIndexEntry& MessageIndexEntry::operator=(MessageIndexEntry&& other) noexcept {
    if (this != &other) {
        const bool owned = other.text_ == other.own_.data();
        own_ = std::move(other.own_);
        fromSender_ = std::move(other.fromSender_);
        take(other, owned ? std::string_view(own_) : other.Text());
    }
    return *this;
}

std::string_view MessageIndexEntry::Sender() const {
    if (!fromSender_.empty()) return fromSender_;
    return {text_ + senderAt_, senderSize_};
}

void MessageIndexEntry::findSender() {
    const std::string_view key = Key();
    const void* lastSlash = key.empty() ? nullptr : ::memrchr(key.data(), '\\', key.size());
    const std::size_t fileAt = lastSlash ? static_cast<const char*>(lastSlash) - key.data() + 1 : 0;
    const std::size_t blank = key.find(' ', fileAt);
    fromSender_.clear();
    senderAt_ = senderSize_ = 0;
    // A file name without a blank, or starting with one, falls back to the address parsed from
    // From.
    if (blank != std::string_view::npos && blank > fileAt) {
        senderAt_ = static_cast<std::uint32_t>(keyAt_ + fileAt);
        senderSize_ = static_cast<std::uint32_t>(blank - fileAt);
        return;
    }
    std::string name;
    fromSender_ = MiscFuncs::ParseAddress(From(), name);
}

std::string_view MessageIndexEntry::field(int n) const {
    const std::string_view text = Text();
    std::size_t begin = 0;
    for (int i = 0; i < n; ++i) {
        begin = text.find('\t', begin);
        // Fewer than n TABs give an empty field.
        if (begin == std::string_view::npos) return {};
        ++begin;
    }
    const std::size_t end = text.find('\t', begin);
    return text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}
