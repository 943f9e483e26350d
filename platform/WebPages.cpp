/*
 * Opens only http and https addresses that have a host. It uses the opener set by
 * SetWebPageOpener, or the desktop's default handler when none is set. Anything else is logged and
 * refused.
 */
#include "platform/WebPages.h"

#include <QDesktopServices>

#include <string>

#include "core/util/Log.h"
#include "platform/Text8.h"

namespace platform {
namespace {

WebPageOpenerFn& opener() {
    static WebPageOpenerFn fn;
    return fn;
}

}  // namespace

bool OpenWebPage(std::string_view address) {
    // Only the first kWebAddressCap bytes are parsed; a longer address is refused by the size test
    // below.
    const QUrl url = QUrl(FromText8(address.substr(0, kWebAddressCap)).trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (address.size() > kWebAddressCap || !url.isValid() || url.host().isEmpty() ||
        (scheme != "http" && scheme != "https")) {
        MiscFuncs::WriteLog(0, "!", "Not a web page address: " + std::string(address));
        return false;
    }
    // An empty std::function tests false, so the desktop handler is used.
    return opener() ? opener()(url) : QDesktopServices::openUrl(url);
}

void SetWebPageOpener(WebPageOpenerFn fn) { opener() = std::move(fn); }

}  // namespace platform
