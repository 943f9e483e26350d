#pragma once
// The data folder is its owner's alone: the stored messages, the settings with the
// providers' passwords and the logs are nobody else's business on a shared machine.
// The program makes everything new in it 0700 (folders) and 0600 (files); a folder
// kept from before, or files copied in by hand, are tightened once at start-up here.

#include <cstddef>
#include <filesystem>
#include <string>

namespace files {

struct TightenResult {
    std::size_t folders = 0;  // folders that other users could enter or read
    std::size_t files = 0;    // files that other users could read or write
    std::size_t failed = 0;   // entries whose mode could not be changed
};

// Takes every permission of group and others from the folder, its subfolders and the
// regular files in them (the owner's bits stay as they are). Symbolic links are
// in it are neither followed nor changed, and each entry is opened without following a link
// before its mode is changed, so a link put in its place meanwhile changes nothing
// outside. Folders deeper than kMaxDepth are left alone.
inline constexpr int kMaxPrivateDepth = 16;
TightenResult MakeFolderPrivate(const std::filesystem::path& folder);

// The log line for a result ("" when nothing was changed or failed).
std::string TightenLogText(const std::filesystem::path& folder, const TightenResult& result);

}  // namespace files
