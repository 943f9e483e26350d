// What the domains grid shows for a list, and its columns' widths: pure functions.
#include "mainwindow/DomainsGridFill.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace mainwindow;

// Takes the fill by value so that its rows can be moved into the model; it reads one column as
// text, one entry per row.
std::vector<std::string> column(DomainsFill f, DomainsColumn col) {
    platform::GridModel model;
    model.SetRows(f.columns, std::move(f.rows));
    std::vector<std::string> out;
    for (int r = 0; r < model.Rows(); ++r) out.emplace_back(model.Text(r, Col(col)));
    return out;
}

TEST(DomainsGridFill, RowsSortIgnoringCaseAndAnEmptyListShowsItsTabsPlaceholder) {
    // Entries are "domain" or "domain\tdescription"; later TABs become spaces in the description,
    // so "b\twith a TAB" shows as "b with a TAB".
    const std::vector<std::string> list = {"charlie.net\tc", "Alpha.com", "beta.org\tb\twith a TAB"};
    DomainsFill f = FillDomainsRows(list, true);
    EXPECT_EQ(f.columns, kDomainsColumns);
    EXPECT_EQ(f.headers, (QStringList{"    ", "Domain ", ""}));
    EXPECT_EQ(column(f, DomainsColumn::Domain), (std::vector<std::string>{"Alpha.com", "beta.org", "charlie.net"}));
    EXPECT_EQ(column(FillDomainsRows(list, false), DomainsColumn::Description),
              (std::vector<std::string>{"", "b with a TAB", "c"}));

    for (const bool blocked : {true, false}) {
        // An empty list gives the two placeholder columns whatever the tab, and only its text
        // tells the blocked list from the permitted one.
        DomainsFill empty = FillDomainsRows({}, blocked);
        EXPECT_EQ(empty.columns, kDomainsPlaceholderColumns);
        EXPECT_EQ(empty.headers, (QStringList{"    ", "Domain "}));
        EXPECT_EQ(column(std::move(empty), DomainsColumn::Domain),
                  std::vector<std::string>{blocked ? kNoBlockedDomains : kNoPermittedDomains});
    }
}

TEST(DomainsGridFill, WidthsAreTwoThirdsAndOneThirdOfWhatThePictureAndBordersLeave) {
    struct Case {
        int columns, width;
        int picture, domain, description;
    };
    // From 3570 twips, 255 go to the picture and 315 to the borders, which leaves 3000: split 2000
    // and 1000 between domain and description, or 3000 to the placeholder's domain column. 100
    // twips would leave a negative remainder, and the widths are held at 0.
    const std::vector<Case> cases = {
        {kDomainsColumns, 3570, 255, 2000, 1000},
        {kDomainsPlaceholderColumns, 3570, 255, 3000, 0},
        {kDomainsColumns, 100, 255, 0, 0},  // never negative
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " columns, " + std::to_string(c.width) + " twips");
        const DomainsWidths w = DomainsColumnWidths(c.columns, c.width);
        EXPECT_EQ(w[DomainsColumn::Picture], c.picture);
        EXPECT_EQ(w[DomainsColumn::Domain], c.domain);
        EXPECT_EQ(w[DomainsColumn::Description], c.description);
    }
}

}  // namespace
