#include "bounded_wait.h"

#include "engine/clock.h"
#include "engine/one_shot.h"

#include <QObject>
#include <exception>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace oru {

namespace {
class WaitState : public QObject {
    Q_OBJECT
public:
    bool finished = false;
    bool cancelled = false;
    bool woken = false;
    std::optional<QString> error;
    void wake()
    {
        if (!woken) {
            woken = true;
            emit done();
        }
    }
signals:
    void done();
};

// Outlives the caller's wait when the limit passes first; it then finishes into the shared state.
QCoro::Task<> runInto(QCoro::Task<> task, std::shared_ptr<WaitState> state)
{
    try {
        co_await std::move(task);
    } catch (const WaitCancelled&) {
        state->cancelled = true; // hands the cancel on: waitAtMost throws it to whoever waited
    } catch (const std::exception& e) {
        state->error = QString::fromUtf8(e.what());
    } catch (...) {
        state->error = QStringLiteral("unknown error");
    }
    state->finished = true;
    state->wake();
}
} // namespace

QCoro::Task<std::optional<QString>> waitAtMost(Clock& clock, std::chrono::milliseconds limit,
                                               QCoro::Task<> task)
{
    auto state = std::make_shared<WaitState>();
    runInto(std::move(task), state);
    if (!state->finished) {
        Timer timer(clock);
        timer.setSingleShot(true);
        QObject::connect(&timer, &Timer::timeout, state.get(), [s = state.get()] { s->wake(); });
        timer.start(limit);
        auto woken = qCoro(state.get(), &WaitState::done);
        co_await std::move(woken);
    }
    if (state->cancelled)
        throw WaitCancelled{}; // not a failure: whoever waited goes too
    if (!state->finished)
        co_return QStringLiteral("gave up after %1 s").arg(double(limit.count()) / 1000.0);
    co_return state->error;
}

} // namespace oru

#include "bounded_wait.moc"
