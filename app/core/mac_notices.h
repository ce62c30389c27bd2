#pragma once

#include "app/core/health.h"
#include "engine/value.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

class HubClient;
class PreferenceStore;

// One desktop notice: its key (also the notification's id at the host), title and body.
struct Notice {
    QString key;
    QString title;
    QString body;
};

// The notices a health and an update map call for, in posting order: the lasting problems in the health's
// order ("problem:<id>"), then a ready update ("update:<build>", or "update:<name>" without a usable build).
QList<Notice> currentNotices(const Health& health, const Value& update);

// Turns lasting problems and ready updates into native notifications through the host's window command
// "post". A condition is posted on its second consecutive sighting, so a passing glitch posts nothing, and
// only once while it lasts; the posted keys are kept in the preference store so a restart doesn't repeat
// them. Lives in the main engine only.
class MacNotices : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kShownKey = "oru.shell.notified";

    MacNotices(HubClient& hub, PreferenceStore& preferences, QObject* parent = nullptr);

    // Asks the host whether alerts are on, then takes the posted keys from the preference store.
    QCoro::Task<> load();
    // Turns alerts on or off at the host; answers the setting now in force.
    QCoro::Task<bool> setEnabled(bool on);
    // Looks at one health computation (nothing: no change at all) and the update map that goes with it.
    QCoro::Task<> consider(std::optional<Health> health, Value update);

    bool enabled() const { return m_enabled; }
    const QStringList& shown() const { return m_shown; }
    const QStringList& pending() const { return m_pending; }

private:
    void readShown();
    void writeShown();

    QPointer<HubClient> m_hub;
    PreferenceStore& m_preferences;
    bool m_enabled = true;
    QStringList m_shown;   // posted, or passed over while alerts were off; kept in the store
    QStringList m_pending; // seen once, waiting for the next sighting; memory only
};

} // namespace oru
