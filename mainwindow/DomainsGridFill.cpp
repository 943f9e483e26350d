/*
 * Builds the domains grid's rows and column widths from one tab's domain list, with no widgets
 * involved. SortedDomainRows splits each entry at its first TAB and orders the rows by the
 * lowercased domain. FillDomainsRows turns those rows into three-column rows with the tab's
 * picture, or into one placeholder row in two columns for an empty list. DomainsColumnWidths sizes
 * the columns for either layout.
 */
#include "mainwindow/DomainsGridFill.h"

#include <algorithm>
#include <utility>

#include "core/util/MiscUtils.h"

namespace mainwindow {

namespace {

// The picture column, and what the two text columns leave for the borders.
constexpr int kPictureColTwips = 255;
constexpr int kBorderTwips = 570;

}  // namespace

std::vector<DomainRow> SortedDomainRows(const std::vector<std::string>& entries) {
    std::vector<std::pair<std::string, DomainRow>> keyed;
    keyed.reserve(entries.size());
    for (const std::string& entry : entries) {
        const std::size_t tab = entry.find('\t');
        // An entry with no TAB becomes the domain in full, with an empty description.
        DomainRow row{entry.substr(0, tab), tab == std::string::npos ? std::string() : entry.substr(tab + 1)};
        keyed.emplace_back(text::LowerCase(row.domain), std::move(row));
    }
    // The stable sort keeps domains that differ only in case, such as "Example.com" and
    // "example.com", in their list order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<DomainRow> rows;
    rows.reserve(keyed.size());
    for (auto& k : keyed) rows.push_back(std::move(k.second));
    return rows;
}

DomainsFill FillDomainsRows(const std::vector<std::string>& list, bool blockedTab) {
    DomainsFill f;
    const std::vector<DomainRow> rows = SortedDomainRows(list);
    if (rows.empty()) {
        // The placeholder sits in the Domain column, with an empty picture cell and no picture.
        f.rows.Add({"", blockedTab ? kNoBlockedDomains : kNoPermittedDomains});
        f.columns = kDomainsPlaceholderColumns;
        f.headers = {"    ", "Domain "};
        return f;
    }
    const std::string picture = blockedTab ? "DomainBlocked" : "DomainOk";
    f.rows.Reserve(rows.size());
    for (const DomainRow& row : rows) f.rows.Add({"", row.domain, row.description}, picture);
    f.columns = kDomainsColumns;
    f.headers = {"    ", "Domain ", ""};
    return f;
}

DomainsWidths DomainsColumnWidths(int columns, int gridWidthTwips) {
    DomainsWidths w;
    // The picture column is not taken from the rest. A 3570-twip grid leaves 3000: 2000 for the
    // domain and 1000 for the description. With 3001 twips integer division still gives 2000 and
    // 1000, and a grid narrower than the borders gives 0.
    const int rest = gridWidthTwips - kBorderTwips;
    w.col[Col(DomainsColumn::Picture)] = kPictureColTwips;
    if (columns == kDomainsColumns) {
        w.col[Col(DomainsColumn::Domain)] = std::max(0, rest / 3 * 2);
        w.col[Col(DomainsColumn::Description)] = std::max(0, rest / 3);
    } else {
        w.col[Col(DomainsColumn::Domain)] = std::max(0, rest);
    }
    return w;
}

}  // namespace mainwindow
