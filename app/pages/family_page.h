#pragma once

#include "app/client/oru_connected_family.h"
#include "app/client/oru_family_records.h"
#include "app/pages/page_parts.h"

#include <QHash>
#include <QList>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace oru {

class ShellBridge;

// The "Family" page: the devices that reach the server (each removable), the way to pair a phone, and the
// families this household is connected to. It reads its lists when first shown, on return and after a
// removal, never polls, and follows the bridge's own reads of the same lists (the newest read wins). Rows are
// matched by id and only what changed is touched; a long list is laid out in steps.
class FamilyPage : public QWidget, public KeptPage {
    Q_OBJECT
public:
    explicit FamilyPage(ShellBridge& bridge, QWidget* parent = nullptr);
    ~FamilyPage() override;
    // The page registry's factory.
    static QWidget* make(ShellBridge& bridge, const QString& route);

    // Reads the three lists and shows them; the newest load's answer is the one shown.
    QCoro::Task<> load();
    // Asks, removes the device and loads again; a refusal keeps the lists and says so.
    QCoro::Task<> remove(OruDevice device, QString name);

    // The person and device of a row: "Maya · iPhone", or the device alone without a person.
    static QString displayName(const OruDevice& device, const std::optional<OruMember>& member);

    // The rows are on screen (their people known; photos come in on their own), or the list could not be
    // read.
    bool isLoaded() const { return m_devices.has_value() && m_membersRead; }
    // The device list could not be read: its error and "Try again" show instead of the rows.
    bool devicesFailed() const { return m_devicesFailed; }

signals:
    // A load has replaced the lists (the page is drawn anew).
    void loaded();

protected:
    void showEvent(QShowEvent* event) override;
    void returned() override;

private:
    void follow();
    void rebuild();
    // The devices' section shows its spinner: the list or the members are still on their way.
    bool devicesWaiting() const;
    void addDeviceParts(std::vector<PagePart>& parts);
    void addFamilyParts(std::vector<PagePart>& parts);
    void fillRows();
    void retry();
    void takeDevices(const QList<OruDevice>& devices);
    QWidget* failedTile();
    PagePart deviceRow(const OruDevice& device);
    PagePart familyRow(const OruConnectedFamily& family);

    ShellBridge& m_bridge;
    std::unique_ptr<PartColumn> m_parts;
    bool m_started = false;
    quint64 m_shownSerial = 0;   // the read whose lists are shown
    quint64 m_membersSerial = 0; // the read whose members are shown
    RowSteps m_deviceRows;       // the devices' rows, a step at a time
    bool m_devicesFailed = false;
    bool m_familiesFailed = false;
    bool m_underPlaced = false; // the devices were laid out whole once: what comes under them is placed
    bool m_retrying = false;
    // The page's own read of the members has landed: rows are drawn only from then on, so none is drawn first
    // with a full name and again with a first name.
    bool m_membersRead = false;

    std::optional<QList<OruDevice>> m_devices; // none until the first load has finished
    QHash<QString, OruMember> m_members;
    QList<OruConnectedFamily> m_families;
};

} // namespace oru
