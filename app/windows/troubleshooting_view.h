#pragma once

#include "app/windows/popout_request.h"
#include "engine/clock.h"
#include "engine/timings.h"

#include <QWidget>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace oru {

class OruText;
class SoftButton;

// What the view keeps after a troubleshooting reply. A quiet (timed) refresh only renews the tiles' metrics
// and hardware; a visible check replaces everything. `stale` marks a reply sent before one already applied.
std::optional<Value> mergeTroubleshooting(const std::optional<Value>& data, const Value& reply, bool quiet,
                                          bool stale);

// This Mac's live tiles, the server's health checks, restart and the problem report.
class TroubleshootingView : public QWidget {
    Q_OBJECT
public:
    TroubleshootingView(PopoutRequest request, Clock& clock, const Timings& timings,
                        QWidget* parent = nullptr);
    ~TroubleshootingView() override;

    const std::optional<Value>& data() const { return m_data; }

private:
    QWidget* buildHealthCheck();
    QWidget* buildRestart();
    QWidget* buildReport();
    void run(bool quiet);
    QCoro::Task<> runCheck(bool quiet);
    QCoro::Task<> restart();
    QCoro::Task<> save();
    QCoro::Task<> email();
    void redraw();
    void redrawTiles();
    void redrawChecks();

    PopoutRequest m_request;
    Clock& m_clock;
    Timings m_timings;
    std::optional<Value> m_data;
    bool m_checking = false;
    bool m_saving = false;
    Timer* m_poll = nullptr;
    // Every troubleshooting request is numbered; a reply older than the last one applied must not undo it.
    quint64 m_sent = 0;
    quint64 m_applied = 0;

    QHBoxLayout* m_tiles = nullptr;
    QVBoxLayout* m_checks = nullptr;
    SoftButton* m_runAgain = nullptr;
    QWidget* m_savePill = nullptr;
};

} // namespace oru
