#pragma once

#include "app/client/oru_connected_family.h"
#include "app/client/oru_family_records.h"

#include <QHash>
#include <QList>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace oru {

class ShellBridge;

// The "Family" page: the devices that reach the server (each removable), the way to pair a phone, and the
// families this household is connected to. It reads its lists when first shown and after a removal; it
// never polls.
class FamilyPage : public QWidget {
    Q_OBJECT
public:
    explicit FamilyPage(ShellBridge& bridge, QWidget* parent = nullptr);
    // The page registry's factory.
    static QWidget* make(ShellBridge& bridge, const QString& route);

    // Reads the three lists and shows them; the newest load's answer is the one shown.
    QCoro::Task<> load();
    // Asks, removes the device and loads again; a refusal keeps the lists and says so.
    QCoro::Task<> remove(OruDevice device, QString name);

    // The person and device of a row: "Maya · iPhone", or the device alone without a person.
    static QString displayName(const OruDevice& device, const std::optional<OruMember>& member);

    bool isLoaded() const { return m_devices.has_value(); }

signals:
    // A load has replaced the lists (the page is drawn anew).
    void loaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    QWidget* deviceRow(const OruDevice& device);
    QWidget* familyRow(const OruConnectedFamily& family);

    ShellBridge& m_bridge;
    QVBoxLayout* m_column;
    QWidget* m_body = nullptr;
    bool m_started = false;
    int m_loadSerial = 0;

    std::optional<QList<OruDevice>> m_devices; // none until the first load has finished
    QHash<QString, OruMember> m_members;
    QList<OruConnectedFamily> m_families;
};

} // namespace oru
