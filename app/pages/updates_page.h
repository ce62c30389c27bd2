#pragma once

#include "engine/value.h"

#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace oru {

class HooksOpener;
class OruUpdater;
class ShellBridge;
class Timer;

// "Software updates": whether a new version of the app is ready, installing it (behind the agreement when it
// brings new legal texts), and how this Mac looks for updates. Loads once when shown and again only after its
// own changes; it does not follow the update poll.
class UpdatesPage : public QWidget {
    Q_OBJECT
public:
    explicit UpdatesPage(ShellBridge& bridge, QWidget* parent = nullptr);
    ~UpdatesPage() override;

    bool loading() const { return m_loading; }
    bool updating() const { return m_updating; }
    bool checking() const { return m_checking; }
    bool installing() const { return m_installing; }
    bool switchingChannel() const { return m_switching; }
    bool agreed() const { return m_agreed; }

    static const QString kOfflineText;

signals:
    // Every run of the page's own flows that ends (loads, checks, installs, changes); tests wait on it.
    void settled();

private:
    friend struct UpdatesBusy;

    bool available() const;
    bool gate() const;
    bool offline() const;
    std::optional<qint64> noticeVersion() const;

    void rebuild();
    QWidget* build();
    QWidget* updateTile();
    QWidget* macSection();
    QWidget* notesTile();

    QCoro::Task<> load();
    QCoro::Task<> checkNow();
    QCoro::Task<> install();
    QCoro::Task<> agreeAndUpdate();
    QCoro::Task<> setChecks(bool on);
    QCoro::Task<> setBeta(bool on);
    QCoro::Task<> openNotes();
    // Asks the updater to install now; throws when it can't (or there is no updater on this engine).
    QCoro::Task<> applyNow();
    void run(QCoro::Task<>&& task);

    ShellBridge& m_bridge;
    OruUpdater* m_updater;
    std::unique_ptr<HooksOpener> m_opener;
    Timer* m_resetTimer;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;

    Value m_status = Value::object();
    QString m_version;
    bool m_autoInstall = false;
    std::optional<bool> m_updateCheck;
    bool m_loading = true;
    bool m_updating = false;
    bool m_checking = false;
    bool m_agreed = false;
    bool m_installing = false;
    std::optional<bool> m_beta;
    bool m_switching = false;
};

QWidget* makeUpdatesPage(ShellBridge& bridge, const QString& route);

} // namespace oru
