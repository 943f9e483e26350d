#pragma once
// What the domains grid shows for the list of one tab: the rows sorted by domain
// ignoring case, in all three columns; an empty list shows two columns (Picture and
// Domain) and its placeholder in the first row; the columns' widths. Pure functions of
// the lists, so they are tested without windows.

#include <QStringList>

#include <string>
#include <vector>

#include "platform/GridModel.h"

namespace mainwindow {

// The grid's columns, in order: the tab's picture, the domain (the row's key) and
// its description.
enum class DomainsColumn : int { Picture = 0, Domain, Description };
constexpr int Col(DomainsColumn c) { return static_cast<int>(c); }
// The column counts while the grid lists rows and while it shows a placeholder.
inline constexpr int kDomainsColumns = Col(DomainsColumn::Description) + 1;
inline constexpr int kDomainsPlaceholderColumns = Col(DomainsColumn::Domain) + 1;

inline constexpr const char* kNoBlockedDomains = "You have no blocked domains";
inline constexpr const char* kNoPermittedDomains = "You have not specified any permitted domains";

// One row of the domains grid: a DomainEntry split at its first TAB.
struct DomainRow {
    std::string domain, description;
};
// The rows of a list in the grid's order: by domain, ascending, ignoring case.
std::vector<DomainRow> SortedDomainRows(const std::vector<std::string>& entries);

struct DomainsFill {
    platform::GridRows rows;
    int columns = kDomainsPlaceholderColumns;
    QStringList headers;
};

// The grid for a tab's list (the Blocked tab's when blockedTab, else the Permitted).
DomainsFill FillDomainsRows(const std::vector<std::string>& list, bool blockedTab);

// Widths in twips of the columns of a grid with this many columns, this wide in twips:
// the picture's, then two thirds and one third of the rest (all of it for the
// placeholder), never negative.
struct DomainsWidths {
    int col[kDomainsColumns] = {};
    int operator[](DomainsColumn c) const { return col[Col(c)]; }
};
DomainsWidths DomainsColumnWidths(int columns, int gridWidthTwips);

}  // namespace mainwindow
