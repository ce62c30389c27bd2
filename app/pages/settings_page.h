#pragma once

#include "app/client/oru_status_records.h"
#include "app/core/legal_docs.h"
#include "app/pages/page_parts.h"

#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace oru {

class ShellBridge;

// The dashboard's "Settings" route: the household's switches, this Mac's settings, the ways to the other
// settings views and the encrypted export. Switches show what the bridge last read, never a local guess.
class SettingsPage : public QWidget, public KeptPage {
    Q_OBJECT
public:
    explicit SettingsPage(ShellBridge& bridge, QWidget* parent = nullptr);
    ~SettingsPage() override;

    bool backingUp() const { return m_backingUp; }
    bool exporting() const { return m_exporting; }
    const std::optional<OruPrivacyStatus>& privacy() const { return m_privacy; }
    bool docsLoaded() const { return m_docs.has_value(); }

signals:
    // Every run of the page's own flows that ends (loads, sends, backups, exports); tests wait on it.
    void settled();

protected:
    // Back on the page: what changed meanwhile is drawn, and the privacy status is read again.
    void returned() override;

private:
    void rebuild();
    QWidget* privacySection();
    QWidget* backupSection();
    QWidget* macSection();
    QWidget* linksGroup();
    QWidget* footer();

    QCoro::Task<> load();
    QCoro::Task<> send(QCoro::Task<bool> action, QString okText);
    QCoro::Task<> setAway(bool on, bool offline);
    QCoro::Task<> setOffline(bool on);
    QCoro::Task<> texts();
    QCoro::Task<> countingInfo();
    QCoro::Task<> keepAwake();
    QCoro::Task<> backupNow();
    QCoro::Task<> exportCopy();
    QCoro::Task<> ownFoldersReminder(Owner shown);
    QCoro::Task<> startAtLogin(bool on);
    void run(QCoro::Task<>&& task);

    ShellBridge& m_bridge;
    std::optional<OruPrivacyStatus> m_privacy;
    std::optional<LegalDocs> m_docs;
    bool m_backingUp = false;
    bool m_exporting = false;
    std::unique_ptr<PartColumn> m_parts;
};

} // namespace oru
