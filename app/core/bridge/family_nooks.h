#pragma once

#include "app/client/oru_connected_family.h"
#include "app/client/oru_family_records.h"
#include "engine/value.h"

#include <QList>
#include <QObject>
#include <optional>

namespace oru {

class BridgeLinks;
class ShellBridge;

// The family's devices and connected families, and the Vozur listing; a part of the shell bridge.
class BridgeFamily : public QObject {
public:
    explicit BridgeFamily(const BridgeLinks& links);

    const std::optional<Value>& nooks() const { return m_nooks; }
    bool showNooks() const;
    // The Vozur pages and the updates page hand their fresh listing here; listeners are told, nothing is
    // published.
    void setNooks(Value listing);
    const std::optional<qint64>& activeDevices() const { return m_activeDevices; }
    const QList<OruConnectedFamily>& families() const { return m_families; }
    // The last lists of the family's devices (every status) and connected families (none "disconnected")
    // that were read without failing, and the number of the read that gave them. Reads of the same lists
    // elsewhere take their number from `takeReadSerial`, so whoever shows them keeps the newest.
    const std::optional<QList<OruDevice>>& familyDevices() const { return m_familyDevices; }
    const std::optional<QList<OruConnectedFamily>>& connectedFamilies() const { return m_connectedFamilies; }
    quint64 familyReadSerial() const { return m_familyReadSerial; }
    quint64 takeReadSerial() { return ++m_readSerial; }

    // What a dashboard refresh read of the family, each missing where its read failed; `serial` is the number
    // the refresh took as its reads went out. The lists are kept only when no newer read is in already.
    void take(const std::optional<QList<OruDevice>>& devices,
              const std::optional<QList<OruConnectedFamily>>& families, quint64 serial,
              const std::optional<Value>& nooks);
    // Forgets what the session read of the family; the Vozur listing stays.
    void clear();

private:
    ShellBridge& m_bridge;
    const BridgeLinks& m_links;
    std::optional<Value> m_nooks;
    std::optional<qint64> m_activeDevices;
    QList<OruConnectedFamily> m_families;
    std::optional<QList<OruDevice>> m_familyDevices;
    std::optional<QList<OruConnectedFamily>> m_connectedFamilies;
    quint64 m_familyReadSerial = 0;
    quint64 m_readSerial = 0;
};

} // namespace oru
