/*
 * Parses the two programs' arguments into a Parsed record and answers help, version and errors on
 * the standard streams. EarlyAction only scans for --help or --version, while Parse walks the
 * whole list, taking --home with its value and any switch listed in extra. UsageText and
 * VersionLine supply what Answer prints.
 */
#include "core/program/CommandLine.h"

#include <algorithm>
#include <cstdio>

#include "core/program/ProductInfo.h"

namespace CommandLine {
namespace {

bool isHelp(std::string_view a) { return a == "--help" || a == "-h"; }
bool isVersion(std::string_view a) { return a == "--version"; }

}  // namespace

Action EarlyAction(const std::vector<std::string>& arguments) {
    for (const std::string& a : arguments) {
        // Nothing after -- is looked at, so a --help there does not count.
        if (a == "--") break;
        if (isHelp(a)) return Action::Help;
        if (isVersion(a)) return Action::Version;
    }
    return Action::Run;
}

Parsed Parse(const std::vector<std::string>& arguments, const std::vector<Switch>& extra) {
    Parsed p;
    const auto fail = [&p](std::string why) {
        p.action = Action::Error;
        p.error = std::move(why);
        return p;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // Help or version answers at once, but only when no earlier argument has already failed;
        // the comma expression returns p with the action set.
        if (isHelp(a)) return p.action = Action::Help, p;
        if (isVersion(a)) return p.action = Action::Version, p;
        if (a == "--home" || a.rfind("--home=", 0) == 0) {
            std::string value;
            if (a == "--home") {
                if (i + 1 >= arguments.size()) return fail("--home needs a folder");
                value = arguments[++i];
            } else {
                // 7 is the length of "--home=", so --home=/data gives /data; a bare --home= leaves
                // an empty value, which fails below.
                value = a.substr(7);
            }
            if (value.empty()) return fail("--home needs a folder");
            p.homeGiven = true;
            // A later --home replaces an earlier one.
            p.home = value;
            continue;
        }
        const auto known = std::find_if(extra.begin(), extra.end(), [&a](const Switch& s) { return s.name == a; });
        if (known != extra.end()) {
            p.switches.push_back(a);
            continue;
        }
        // Any argument that is neither built in nor in extra fails, a bare value or -- included.
        return fail("unknown option: " + a);
    }
    return p;
}

std::string UsageText(std::string_view program, std::string_view summary, const std::vector<Switch>& extra) {
    std::string t;
    t += "Usage: ";
    t += program;
    t += " [--home DIR]";
    for (const Switch& s : extra) {
        t += " [";
        t += s.name;
        t += "]";
    }
    t += "\n       ";
    t += program;
    t += " --help | --version\n\n";
    t += summary;
    t += "\n\n";
    t += "  --home DIR   the data folder (default: $GLIMMERPOST_HOME, else\n"
         "               $XDG_DATA_HOME/glimmerpost, else ~/.local/share/glimmerpost)\n";
    for (const Switch& s : extra) {
        std::string name(s.name);
        // Pads the name to 13 columns, the width of "--home DIR   ", so the help texts line up:
        // --monitor (9 characters) gets 4 spaces, and a longer name keeps at least one.
        name.resize(std::max<std::size_t>(name.size() + 1, 13), ' ');
        t += "  " + name + std::string(s.help) + "\n";
    }
    t += "  --help       print this help and exit\n"
         "  --version    print the version and exit\n";
    return t;
}

std::string VersionLine(std::string_view program) {
    return std::string(program) + " " + ProductInfo::FullVersionText();
}

int Answer(const Usage& usage, Action action, std::string_view error) {
    const std::string text = UsageText(usage.program, usage.summary, usage.extra);
    switch (action) {
    case Action::Help: std::fputs(text.c_str(), stdout); return 0;
    case Action::Version: std::printf("%s\n", VersionLine(usage.program).c_str()); return 0;
    // Every action but Help and Version, Run included, takes this path and gives exit code 2.
    default:
        std::fprintf(stderr, "%s: %s\n%s", std::string(usage.program).c_str(), std::string(error).c_str(),
                     text.c_str());
        return 2;
    }
}

std::vector<std::string> ArgumentsOf(int argc, char** argv) {
    std::vector<std::string> out;
    // argv[0] is skipped, and a null entry becomes an empty string.
    for (int i = 1; i < argc; ++i) out.emplace_back(argv[i] ? argv[i] : "");
    return out;
}

}  // namespace CommandLine
