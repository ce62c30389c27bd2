#pragma once

#include "engine/value.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace oru {

class ShellBridge;

// The "Vozur" page: the Nooks the household added ("Yours") and those it can add ("Discover"). It draws from
// the bridge's listing at every change and reads the listing once when it is made.
class NooksPage : public QWidget {
    Q_OBJECT
public:
    explicit NooksPage(ShellBridge& bridge, QWidget* parent = nullptr);

    bool showsDiscover() const { return m_discover; }
    bool isBusy() const { return m_busy; }
    bool readFailed() const { return m_readFailed && !hasListing(); }

private:
    bool hasListing() const;
    void redraw();
    void rebuild(const Value& listing);
    QWidget* tabRow();
    void addYours(QVBoxLayout* column, const Value& listing);
    void addDiscover(QVBoxLayout* column, const Value& listing);
    void showTab(bool discover);
    QCoro::Task<> refresh();
    QCoro::Task<> add(Value item);

    ShellBridge& m_bridge;
    bool m_discover = false;
    bool m_busy = false;
    bool m_readFailed = false; // the listing could not be read and the bridge has none either
    QWidget* m_body = nullptr;
    QByteArray m_drawn; // what the body shows, so an unrelated change of the bridge redraws nothing
};

} // namespace oru
