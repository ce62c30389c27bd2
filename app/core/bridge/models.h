#pragma once

#include "app/client/oru_model_records.h"

#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

class BridgeLinks;
class Owner;
class ShellBridge;

// The model download being watched.
struct PullProgress {
    QString name;
    double pct = 0; // 0 to 100
    QString tier;
};

// The server's models: what is there, the download being watched and the changes asked for here; a part of
// the shell bridge. Each change is a text for the user when it failed, nothing when it worked.
class BridgeModels : public QObject {
public:
    explicit BridgeModels(const BridgeLinks& links);

    const std::optional<OruModelInfo>& modelInfo() const { return m_modelInfo; }
    const std::optional<PullProgress>& pull() const { return m_pull; }
    // The server's models as a dashboard refresh read them; clear() forgets them with the session.
    void take(OruModelInfo info);
    void clear();
    // After a refresh took the models: a download under way on the server is watched unless one is watched
    // or being started here.
    void watchServerPull(const Owner& owner);

    QCoro::Task<std::optional<QString>> removeModel(OruModelTier tier, OruModelVersion version);
    QCoro::Task<std::optional<QString>> useModel(OruModelTier tier, OruModelVersion version);
    QCoro::Task<std::optional<QString>> download(OruModelTier tier, bool setActive, bool switchWhenDone,
                                                 std::optional<OruModelVersion> version = std::nullopt);
    QCoro::Task<std::optional<QString>> downloadActiveModel();
    QCoro::Task<bool> setSmarterDreams(bool on);
    QCoro::Task<bool> setKeepReady(bool on);

private:
    QCoro::Task<> watchPull(QString tier, QString name, std::optional<qint64> switchVersion = std::nullopt);

    ShellBridge& m_bridge;
    const BridgeLinks& m_links;
    std::optional<OruModelInfo> m_modelInfo;
    std::optional<PullProgress> m_pull;
    bool m_pullStarting = false; // download() is asking the server for a pull
};

} // namespace oru
