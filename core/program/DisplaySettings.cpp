/*
 * Reads and writes the [display] keys of the options file through CIniFile. ReadWindowGeometry
 * passes each stored coordinate through a range check, and StartsHidden applies the start-hidden
 * rule to windowstate and the [options] start-with-session value. WriteWindowState stores all five
 * keys under one batch.
 */
#include "core/program/DisplaySettings.h"

#include "core/util/MiscUtils.h"
#include "core/program/ProgramSettings.h"

namespace Display {
namespace {

std::optional<int> coordinate(const CIniFile& options, std::string_view key) {
    const auto n = NumberOfSetting(options.Value(kSection, key));
    // The bounds are inclusive: 1000000 and -1000000 are kept, while 1000001 or text such as "abc"
    // leaves that value unset.
    if (!n || *n < -kMaxCoordinate || *n > kMaxCoordinate) return std::nullopt;
    return static_cast<int>(*n);
}

}  // namespace

WindowGeometry ReadWindowGeometry(const CIniFile& options) {
    WindowGeometry g;
    g.width = coordinate(options, "startupw");
    g.height = coordinate(options, "startuph");
    g.left = coordinate(options, "startupx");
    g.top = coordinate(options, "startupy");
    return g;
}

bool StartsHidden(std::string_view windowState, std::string_view startWithWindows) {
    const auto state = NumberOfSetting(windowState);
    const auto start = NumberOfSetting(startWithWindows);
    // A missing or non-numeric value in either one hides the window; windowstate 0 with
    // StartWithWindows 1 also hides it.
    if (!state || !start) return true;
    return *state == 1 || *start == 1;
}

bool StartsHidden(const CIniFile& options) {
    return StartsHidden(options.Value(kSection, "windowstate"),
                        options.Value(OptionKeys::kSection, OptionKeys::StartWithWindows));
}

bool WriteWindowState(CIniFile& options, int left, int top, int width, int height, bool minimisedOrHidden) {
    CIniFile::Batch batch(options);
    options.Value(kSection, "startupy", top);
    options.Value(kSection, "startupx", left);
    options.Value(kSection, "startupw", width);
    options.Value(kSection, "startuph", height);
    options.Value(kSection, "windowstate", minimisedOrHidden ? "1" : "0");
    return batch.Commit();
}

// Only the exact text "1" counts as shown.
bool TrayCloseMsgShown(const CIniFile& options) { return options.Value(kSection, "TrayCloseMsgShow") == "1"; }

bool SetTrayCloseMsgShown(CIniFile& options) { return options.Value(kSection, "TrayCloseMsgShow", "1"); }

}  // namespace Display
