/*
 * Saves the options dialog's result as one unit across the options file, the aliases file, the
 * start with the desktop session and the accounts file. Save makes one Run per call. Run::go first
 * has a FilesBackup keep the current bytes of all three files, then writes them step by step and
 * records each finished file step in written_. On the first failing step, fail restores the kept
 * files in reverse order, sets the start entry back if it was touched, and builds the user's
 * message from what could not be put back. Keep must have run for a file before Restore can put it
 * back.
 */
#include "core/program/OptionsSave.h"

#include <system_error>

#include "core/model/Aliases.h"
#include "core/util/AtomicFile.h"
#include "core/formats/CIniFile.h"
#include "core/formats/IniStore.h"
#include "core/util/Log.h"

namespace fs = std::filesystem;

namespace OptionsSave {

// Reads at most IniStore::kMaxFileSize bytes. Missing is kept as existed == false with no bytes,
// so Restore will delete a file the save creates. Read is kept with its bytes. Any other status
// adds no entry and returns false, so the save must not go on.
bool FilesBackup::Keep(const fs::path& file, std::string* error) {
    Saved s;
    s.file = file;
    files::FileStamp stamp;
    std::string problem;
    const files::FileReadStatus status =
        files::ReadWholeFileStamped(file, s.bytes, IniStore::kMaxFileSize, stamp, &problem);
    if (status == files::FileReadStatus::Missing) {
        s.bytes.clear();
    } else if (status == files::FileReadStatus::Read) {
        s.existed = true;
    } else {
        if (error) *error = file.string() + " could not be read: " + problem;
        return false;
    }
    saved_.push_back(std::move(s));
    return true;
}

std::vector<fs::path> FilesBackup::Restore() const {
    std::vector<fs::path> failed;
    // Walks the kept files newest first, putting them back in the reverse of the order they were
    // kept. It goes on after a failure, so one stuck file does not stop the others.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        std::string problem, now;
        std::error_code ec;
        // A file the save did not get to change is left alone.
        if (it->existed && files::ReadWholeFile(it->file, now, it->bytes.size() + 1) && now == it->bytes) continue;
        // symlink_status does not follow links, so a dangling link created at the path still
        // counts as present and is removed.
        if (!it->existed && !fs::exists(fs::symlink_status(it->file, ec))) continue;
        bool ok = false;
        if (it->existed) {
            // The file was written by this save, so it may be replaced; its mode stays.
            files::WriteOptions options;
            options.refuseReadOnlyTarget = false;
            // The same atomic write the save uses, so a failed restore does not leave a
            // half-written file.
            ok = files::WriteFileAtomic(it->file, it->bytes, options, &problem);
        } else {
            fs::remove(it->file, ec);
            ok = !ec;
            if (ec) problem = ec.message();
        }
        // Each file that could not be put back is logged and returned, so fail can name it to the
        // user.
        if (ok) continue;
        MiscFuncs::WriteLog(0, "#", "Error in OptionsSave::Restore " + it->file.string() + ": " + problem);
        failed.push_back(it->file);
    }
    return failed;
}

namespace {

// Step::None has no text and gives an empty string.
std::string stepText(Step step, const Files& files) {
    switch (step) {
    case Step::Options: return "The options could not be saved to " + files.options.string() + ".";
    case Step::Aliases: return "The aliases could not be saved to " + files.aliases.string() + ".";
    case Step::AutoStart: return "The start with the desktop session could not be changed.";
    case Step::Accounts: return "The accounts could not be saved to " + files.accounts.string() + ".";
    case Step::None: break;
    }
    return "";
}

// What each step wrote, for the message when it could not be put back.
const char* writtenBy(Step step) {
    // written_ only ever holds Options and Aliases, the two steps that have a case here.
    switch (step) {
    case Step::Options: return "the options";
    case Step::Aliases: return "the aliases";
    default: return "the settings";
    }
}

class Run {
public:
    // Keeps references to both arguments, so a Run must not outlive them. Save builds it as a
    // temporary inside the call.
    Run(const Files& files, const Request& request) : files_(files), request_(request) {}

    Result go() {
        std::string problem;
        // All three files are kept before anything is written. A read failure is reported as the
        // Options step with no restore, because nothing has changed yet.
        for (const fs::path& f : {files_.options, files_.aliases, files_.accounts}) {
            if (backup_.Keep(f, &problem)) continue;
            result_.failed = Step::Options;
            result_.message = problem + "\r\nNothing has been saved; the settings are as they were.";
            return result_;
        }
        ProgramSettings settings(files_.options.string());
        // An empty reason makes fail use the step's stock text.
        if (!SaveDialogOptions(settings, request_.options)) return fail(Step::Options, "");
        written_.push_back(Step::Options);
        CIniFile aliases(files_.aliases.string());
        if (!Aliases::WriteAliases(aliases, request_.aliases)) return fail(Step::Aliases, "");
        written_.push_back(Step::Aliases);
        if (request_.setAutoStart) {
            // Set before the call, so a setter that fails halfway is also set back to
            // autoStartBefore.
            autoStartTouched_ = true;
            if (!request_.setAutoStart(request_.options.startWithWindows)) return fail(Step::AutoStart, "");
        }
        CIniFile accounts(files_.accounts.string());
        std::string error;
        bool renamed = false;
        // The accounts file goes last and passes its own error text. A failure here still restores
        // the options and aliases files written before it.
        if (!Accounts::SaveAccountList(accounts, request_.accounts, &error, &renamed))
            return fail(Step::Accounts, error);
        result_.saved = true;
        result_.renamed = renamed;
        return result_;
    }

private:
    Result fail(Step step, const std::string& reason) {
        result_.failed = step;
        // The account list's own reason (a refusal, the file not written) says it all.
        result_.message = reason.empty() ? stepText(step, files_) : reason;
        MiscFuncs::WriteLog(0, "#", "Error in AccountsOptionsDialog::OkButton_Click " + result_.message);
        // The files are put back before the start entry, and only then is the message built,
        // because it depends on both results.
        const std::vector<fs::path> stuck = backup_.Restore();
        bool autoStartBack = true;
        if (autoStartTouched_) autoStartBack = request_.setAutoStart(request_.autoStartBefore);
        std::vector<std::string> notBack;
        // Matches each stuck path to the step that wrote it, so the user is told which settings
        // now hold the new values. A stuck file no recorded step wrote is left out of the list.
        for (Step s : written_)
            for (const fs::path& f : stuck)
                if (f == (s == Step::Options ? files_.options : files_.aliases)) notBack.push_back(writtenBy(s));
        if (!autoStartBack) notBack.push_back("the start with the desktop session");
        if (notBack.empty()) {
            result_.message += "\r\nNothing has been saved; the settings are as they were.";
            return result_;
        }
        std::string list;
        // Joins the names as plain English. With three entries, i=0 adds nothing before the first,
        // i=1 adds ", " and i=2, the last, adds " and ": "the options, the aliases and the start
        // with the desktop session".
        for (std::size_t i = 0; i < notBack.size(); ++i)
            list += (i == 0 ? "" : i + 1 == notBack.size() ? " and " : ", ") + notBack[i];
        result_.message += "\r\nSaved all the same, as they could not be put back: " + list +
                           ". Nothing else has been saved.";
        return result_;
    }

    const Files& files_;
    const Request& request_;
    // Filled by go before any write and read by fail.
    FilesBackup backup_;
    // Only the file steps that completed, in order. fail uses it to name the files that still hold
    // the new settings.
    std::vector<Step> written_;
    bool autoStartTouched_ = false;
    Result result_;
};

}  // namespace

Result Save(const Files& files, const Request& request) { return Run(files, request).go(); }

}  // namespace OptionsSave
