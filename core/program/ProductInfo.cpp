/*
 * Holds the program-wide product texts in one function-local Identity, filled by
 * SetProductIdentity and read through accessors that return references to it. The version texts
 * are built on each call from the build-time constants and do not depend on the identity. Until
 * SetProductIdentity runs every text is empty, and DisplayName then falls back to kProductName.
 * Calling SetProductIdentity again overwrites every field, and the references handed out earlier
 * then show the new values.
 */
#include "core/program/ProductInfo.h"

namespace ProductInfo {
namespace {

struct Identity {
    std::string productName, productNameCopy, windowTitle, aboutLine, referrer;
    std::string helpPage, helpPageWithoutReferrer, homePage, siteAddress, termsPage;
};

// A function-local static, built on first use and kept until the program ends, so the references
// the accessors return stay valid.
Identity& identity() {
    static Identity id;
    return id;
}

}  // namespace

// With major 1 and minor 0 this gives "1.0". FullVersionText adds the revision: "1.0.0".
std::string VersionText() { return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor); }

std::string FullVersionText() { return VersionText() + "." + std::to_string(kVersionRevision); }

std::string MainWindowCaption() { return std::string(kProductName) + " " + FullVersionText(); }

void SetProductIdentity(std::string_view productName) {
    Identity& id = identity();
    // Both names get the same text. They are separate strings, so a later change to one does not
    // touch the other.
    id.productName = id.productNameCopy = std::string(productName);
    // For a version of 1.0 this ends in " sender-approval mail filter v1.0", after the given name.
    id.windowTitle = id.productName + " sender-approval mail filter v" + VersionText();
    id.aboutLine = id.productName +
                   " admits mail only from senders you have approved. Made by the Glimmerpost developers.";
    // The referrer is always empty here, so the help, home and terms pages end in "ref=" with
    // nothing after it.
    id.referrer.clear();
    id.siteAddress = std::string(kSiteAddress);
    id.helpPage = id.siteAddress + "help.asp?ref=" + id.referrer;
    id.helpPageWithoutReferrer = id.siteAddress + "help.asp";
    id.homePage = id.siteAddress + "default.asp?ref=" + id.referrer;
    id.termsPage = id.siteAddress + "terms.asp?ref=" + id.referrer;
}

const std::string& ProductName() { return identity().productName; }
const std::string& ProductNameCopy() { return identity().productNameCopy; }
const std::string& WindowTitle() { return identity().windowTitle; }
const std::string& AboutLine() { return identity().aboutLine; }
const std::string& Referrer() { return identity().referrer; }
const std::string& HelpPage() { return identity().helpPage; }
const std::string& HelpPageWithoutReferrer() { return identity().helpPageWithoutReferrer; }
const std::string& HomePage() { return identity().homePage; }
const std::string& SiteAddress() { return identity().siteAddress; }
const std::string& TermsPage() { return identity().termsPage; }

// Returns a copy, not a reference, because the fallback is built from the string_view constant.
std::string DisplayName() { return ProductName().empty() ? std::string(kProductName) : ProductName(); }

}  // namespace ProductInfo
