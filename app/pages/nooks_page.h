#pragma once

#include "app/pages/page_parts.h"
#include "engine/value.h"

#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

namespace oru {

class ShellBridge;

// The "Vozur" page: the Nooks the household added ("Yours") and those it can add ("Discover"). It draws from
// the bridge's listing at every change, rows matched by id so only what changed is touched, and reads the
// listing when it is made and on every return.
class NooksPage : public QWidget, public KeptPage {
    Q_OBJECT
public:
    explicit NooksPage(ShellBridge& bridge, QWidget* parent = nullptr);
    ~NooksPage() override;

    bool showsDiscover() const { return m_discover; }
    bool isBusy() const { return m_busy; }
    bool readFailed() const { return m_readFailed && !hasListing(); }
    // A read of the listing is out and there is none to show meanwhile: the loading state stands.
    bool isLoading() const { return m_reading && !hasListing(); }

protected:
    void returned() override;

private:
    bool hasListing() const;
    void redraw();
    PagePart tabRow();
    void addYours(std::vector<PagePart>& parts, const Value& listing);
    void addDiscover(std::vector<PagePart>& parts, const Value& listing);
    // The list shown (yours or discover): one group, its rows made a step at a time.
    void listRows(std::vector<PagePart>& parts, const QString& key, std::vector<Value> items, int gapBefore);
    PagePart listRow(const Value& item);
    PagePart yoursRow(const Value& item);
    PagePart discoverRow(const Value& item);
    void showTab(bool discover);
    void read();
    QCoro::Task<> refresh();
    QCoro::Task<> add(Value item);

    ShellBridge& m_bridge;
    std::unique_ptr<PartColumn> m_parts;
    bool m_discover = false;
    bool m_busy = false;
    int m_reading = 0;         // reads of the listing still out
    bool m_readFailed = false; // the listing could not be read and the bridge has none either
    QString m_listKey;         // the list's group among the parts, if one is shown
    std::vector<Value> m_listed;
    bool m_canAdd = false;
    RowSteps m_listRows; // the list's rows, a step at a time
};

} // namespace oru
