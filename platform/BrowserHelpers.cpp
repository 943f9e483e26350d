/*
 * Finds the program that opens web pages and opens addresses with it. FindAssociatedProgram asks
 * the finder set by SetAssociatedProgramFinder, or else the desktop lookup, and trims the path;
 * the browser tests read that path for "htm", and TheirBrowser2 checks it and the address length
 * before platform::OpenWebPage, prompting on each failure.
 */
#include "platform/BrowserHelpers.h"

#include <QStandardPaths>
#include <QStringList>

#include "core/util/MiscUtils.h"
#include "core/util/Prompt.h"
#include "platform/WebPages.h"

namespace BrowserHelpers {
namespace {

// A function-local static, so the slot exists on first use; an empty function restores the desktop
// lookup.
AssociatedProgramFn& finder() {
    static AssociatedProgramFn fn;
    return fn;
}

std::string desktopLookup(std::string_view extension) {
    const std::string ext = text::LowerCase(extension);
    if (ext != "htm" && ext != "html") return {};
    // Example: BROWSER="mybrowser -x:other" yields "mybrowser -x", whose first word is searched on
    // PATH; with none found xdg-open is tried, and an empty path results if that is missing too.
    const QString browser = qEnvironmentVariable("BROWSER").split(':', Qt::SkipEmptyParts).value(0).trimmed();
    QString path = browser.isEmpty() ? QString() : QStandardPaths::findExecutable(browser.split(' ').value(0));
    if (path.isEmpty()) path = QStandardPaths::findExecutable("xdg-open");
    return path.toStdString();
}

}  // namespace

std::string FindAssociatedProgram(std::string_view extension) {
    const std::string path = finder() ? finder()(extension) : desktopLookup(extension);
    return std::string(text::TrimBlanks(path));
}

bool HasDefaultBrowser() { return FindAssociatedProgram("htm").size() > 10; }

bool IsInternetExplorerDefault() {
    const std::string path = text::LowerCase(FindAssociatedProgram("htm"));
    return path.find("iexplore.exe") != std::string::npos || path.find("internet explorer") != std::string::npos;
}

void SetAssociatedProgramFinder(AssociatedProgramFn fn) { finder() = std::move(fn); }

bool TheirBrowser2(std::string_view address) {
    if (!HasDefaultBrowser()) {
        Prompt::Ask("Could not find associated Browser", "Browser Not Found", Prompt::Buttons::OK,
                    Prompt::Kind::Exclamation);
        return false;
    }
    if (address.size() > platform::kWebAddressCap) {
        Prompt::Ask("Web Page not Opened\r\n\r\nThe text is too long to be passed to the browser. "
                    "Please shorten it and try again.",
                    "URL Failed", Prompt::Buttons::OK, Prompt::Kind::Exclamation);
        return false;
    }
    if (platform::OpenWebPage(address)) return true;
    Prompt::Ask("Web Page not Opened", "URL Failed", Prompt::Buttons::OK, Prompt::Kind::Exclamation);
    return false;
}

}  // namespace BrowserHelpers
