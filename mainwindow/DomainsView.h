#pragma once
// DomainsView: the domains page at work, and the work behind the senders page's two
// domain commands, on the program's own lists. It owns the in-memory DomainLists (the
// one copy the program keeps: index 0 blocked, 1 permitted), reloads them from the
// domain list on its Change event and then refills the page, once. Its definitions are
// split by aspect: DomainsView.cpp (the fill and the page's commands) and
// DomainsViewActions.cpp; what it shows comes from DomainsGridFill.h.
//
// FillDomainsGrid shows the list of the selected tab (Permitted: the approved
// domains, Blocked: the blocked ones). Ok is enabled on the Blocked tab only, Block on
// the Permitted tab only. The current row keeps its position across a refill (or
// becomes the last row). Column widths follow the grid's width.
//
// The toolbar's Ok, Block and DomainDelete act on the domains of the selected rows,
// read before any question; DomainAdd and a double click open the domain editor.
// Nothing acts on the placeholder row.
//
// Every command acts on the domains it was given (keys, not grid rows), asks its
// questions one domain at a time, and after every question or editor checks that the
// program still has its lists: a shut-down during a question ends the command, and a
// closing program answers every question No. A failed write of Domains.ini or
// senders.ini is told to the user; the file then holds what it held before.
//
// ApplyDomainStatusToSenders gives every listed sender of a listed domain the
// domain's status, in one write of senders.ini, and does nothing for a domain that is
// not listed.

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CDomains.h"

namespace mainwindow {

class DomainsPage;
class GlimmerpostProgram;

class DomainsView : public QObject {
    Q_OBJECT

public:
    explicit DomainsView(GlimmerpostProgram& program);

    const DomainLists& Lists() const { return lists_; }
    // The list a tab shows: DomainStatus::Approved is list 1, Blocked list 0.
    const std::vector<std::string>& ListOf(DomainStatus status) const;

    // CDomains::LoadAllDomains into the lists (emptied once the program released it).
    void ReloadDomainLists();
    // The domain list changed: reload and refill, or only remember it while held.
    void DomainsChanged();

    void FillDomainsGrid();
    // The status of the list the selected tab shows.
    DomainStatus ShownStatus() const;
    // The domains of the selected rows, top to bottom; none on the placeholder.
    std::vector<std::string> SelectedDomains() const;

    void tsDomains_Click();
    void DomainsToolBar_ButtonClick(const QString& key);
    void fgDomains_DblClick();

    // The number of senders changed; 0 for a domain that is not listed.
    std::size_t ApplyDomainStatusToSenders(std::string_view domain);

    // The senders page's menu: each distinct domain of the addresses (blank ones
    // skipped, case ignored) is set, asked about and handled once.
    void BlockSendersDomain(const std::vector<std::string>& addresses);
    void ApproveSendersDomain(const std::vector<std::string>& addresses);

    // The domains page. `tab` is the status of the list shown.
    void AddDomain(DomainStatus tab);
    // Renames or describes the listed domain through the domain editor.
    void EditDomain(DomainStatus tab, const std::string& domain, const std::string& description);
    // The Ok and Block buttons on the selected domains.
    void SetStatusOf(const std::vector<std::string>& domains, DomainStatus status);
    // The Delete button, after one question.
    void DeleteDomains(const std::vector<std::string>& domains);

    // While a Hold lives, changes are only remembered; its end reloads and refills once.
    class Hold {
    public:
        explicit Hold(DomainsView& view);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        DomainsView& view_;
    };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DomainsPage* page() const;
    void join(DomainsPage& page);
    void applyWidths();
    void refillNow();

    // DomainsViewActions.cpp
    bool listsAlive();
    void sendersDomain(const std::vector<std::string>& addresses, DomainStatus status);
    bool setStatus(std::string_view domain, DomainStatus status, std::string_view description);
    bool askSearch(const std::string& question, DomainStatus status);
    void reportDomainsNotSaved();

    GlimmerpostProgram& program_;
    DomainLists lists_;
    QPointer<DomainsPage> joined_;
    int held_ = 0;
    bool stale_ = false;
};

}  // namespace mainwindow
