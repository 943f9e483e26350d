/*
 * Creates a new file under the first free name of a numbered series, either in a given folder or
 * in an account's mail box folder. CreateInAccountFolder resolves and creates that folder, then
 * passes it to CreateInSeries, which tries numbers upward from 1 and writes without ever replacing
 * a file. Every failure returns an empty path and, when a string is given, a message.
 */
#include "core/model/SeriesFile.h"

#include <cstdio>
#include <system_error>

#include "core/util/AtomicFile.h"
#include "core/program/MailAccount.h"
#include "core/util/MiscUtils.h"
#include "core/program/ProgramFiles.h"

namespace fs = std::filesystem;

namespace files {
namespace {

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

bool isTaken(const FileSeries& series, const fs::path& folder, int n) {
    // A test supplied by the series takes the place of the existence check; when fs::exists fails
    // it reports false, so the write decides.
    if (series.taken) return series.taken(folder, n);
    std::error_code ec;
    return fs::exists(folder / series.fileName(n), ec);
}

}  // namespace

std::string SeriesName(std::string_view base, int n) {
    // Numbers up to 1 give the base itself, others "_" and at least four digits: base "log" with n
    // 7 gives "log_0007".
    if (n <= 1) return std::string(base);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%04d", n);
    return std::string(base) + suffix;
}

fs::path AccountMailFolder(std::string_view account, std::string_view box) {
    const std::string name(text::TrimBlanks(account));
    // An empty path here is what CreateInAccountFolder turns into its error.
    if (MiscFuncs::IsBlank(name) || !Accounts::IsSafeFolderName(name)) return {};
    return ProgramFiles::InAccountsFolder(name) / "MailDir" / std::string(box);
}

fs::path CreateInSeries(const fs::path& folder, const FileSeries& series, std::string_view text, std::string* error) {
    for (int n = 1; n <= kMaxNamesPerSeries; ++n) {
        if (isTaken(series, folder, n)) continue;
        const fs::path path = folder / series.fileName(n);
        std::string problem;
        // Replace::Never keeps a file that appeared after the check from being overwritten.
        if (WriteFileAtomic(path, text, Replace::Never, nullptr, &problem)) return path;
        // Taken between the check and the write: try the next name.
        if (!isTaken(series, folder, n)) {
            // The name is still free, so the write failed for another reason, which is reported
            // without trying further numbers.
            setError(error, problem);
            return {};
        }
    }
    setError(error, "Every name for the time stamp " + series.stamp + " is taken in " + folder.string());
    return {};
}

fs::path CreateInAccountFolder(std::string_view account, std::string_view box, const FileSeries& series,
                               std::string_view text, std::string* error) {
    const fs::path folder = AccountMailFolder(account, box);
    if (folder.empty()) {
        setError(error, "The account name \"" + std::string(account) + "\" cannot be a folder name");
        return {};
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        setError(error, "Cannot create the folder " + folder.string() + ": " + ec.message());
        return {};
    }
    return CreateInSeries(folder, series, text, error);
}

}  // namespace files
