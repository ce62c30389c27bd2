#pragma once

#include "app/client/oru_model_records.h"
#include "app/pages/page_parts.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace oru {

class ShellBridge;
struct PullProgress;

// The "Models" page: the model the server answers with, its two switches and every version on this Mac or
// chosen, with use, download and remove. It keeps no server data: each redraw reads the bridge, which
// watches downloads and re-reads after every action, and touches only the parts whose data changed.
class ModelsPage : public QWidget, public KeptPage {
    Q_OBJECT
public:
    explicit ModelsPage(ShellBridge& bridge, QWidget* parent = nullptr);
    ~ModelsPage() override;
    // The page registry's factory.
    static QWidget* make(ShellBridge& bridge, const QString& route);

    using Action = std::function<QCoro::Task<std::optional<QString>>()>;

    // The one gate of the page's actions: one at a time; the error (else `ok`) as one toast at the end.
    QCoro::Task<> run(Action action, std::optional<QString> ok = std::nullopt);
    // Ask first, then start the download (the active tier's chosen version downloads as the active model).
    QCoro::Task<> download(OruModelTier tier, OruModelVersion version, bool activeChoice);
    QCoro::Task<> remove(OruModelTier tier, OruModelVersion version);

    bool isBusy() const { return m_busy; }

signals:
    // A flow started from the page has ended (also when its route was left meanwhile).
    void settled();

public:
    // The line under a version's name.
    static QString rowStatus(const OruModelVersion& version, bool inUse,
                             const std::optional<PullProgress>& pull);
    // The header's line for the active model and the runtime state ("waking", "recovering", ...).
    static QString headerStatus(bool activeDownloaded, const QString& runtimeState);

protected:
    void returned() override
    {
        // An action of the last visit ended when it was left: the page comes back clean.
        m_busy = false;
        rebuild();
    }

private:
    void rebuild();
    QWidget* header(const OruModelInfo& info);
    QWidget* versionRow(const OruModelInfo& info, const OruModelTier& tier, const OruModelVersion& version,
                        const std::optional<PullProgress>& pull, bool anyPull);
    void addRows(std::vector<PagePart>& parts, const OruModelInfo& info);
    QWidget* versionRows();
    void updateProgress(QWidget* rows);
    void start(Action action, std::optional<QString> ok = std::nullopt);
    void runFlow(QCoro::Task<>&& flow);

    ShellBridge& m_bridge;
    std::unique_ptr<PartColumn> m_parts;
    bool m_busy = false;
};

} // namespace oru
