/*
 * Builds the two dialogs of quitting and opens each as a modal over a context widget. The question
 * waits for the modal's result and turns it into a bool; the stopping card is returned at once and
 * has no callback that could close it.
 */
#include "quit_dialogs.h"

#include "app/shell/glass/glass_dialog.h"
#include "app/shell/glass/glass_modal.h"

#include <memory>

namespace oru {

namespace {
constexpr int kCardWidth = 360;
}

QCoro::Task<bool> confirmQuitDialog(QWidget* context)
{
    // With no widget to show the question over, the answer is yes, so the quit is not held up.
    if (!context)
        co_return true;
    // The callbacks are made before the modal exists, so they share this holder, which is filled
    // right after opening. Its QPointer turns null once the modal is destroyed, and a late tap
    // then does nothing.
    auto holder = std::make_shared<QPointer<GlassModal>>();
    auto* dialog = new GlassDialog({
        .title = QStringLiteral("Quit Oru Server?"),
        .body =
            QStringLiteral("This stops the server too. Oru will be unreachable for everyone in your family "
                           "until the server is started again."),
        .cancelLabel = QStringLiteral("Cancel"),
        .confirmLabel = QStringLiteral("Stop server and quit"),
        .onCancel =
            [holder] {
                if (*holder)
                    (*holder)->close(false);
            },
        .onConfirm =
            [holder] {
                if (*holder)
                    (*holder)->close(true);
            },
        .cardWidth = kCardWidth,
    });
    GlassModal* modal = GlassModal::open(context, dialog, true);
    *holder = modal;
    QCoro::Task<Value> answer = modal->result();
    const Value value = co_await std::move(answer);
    co_return isTrue(value);
}

GlassModal* showStoppingDialog(QWidget* context)
{
    if (!context)
        return nullptr;
    auto* dialog = new GlassDialog({
        .title = QStringLiteral("Stopping the server\u2026"),
        .body = QStringLiteral("Oru Server will close on its own in a few seconds."),
        .busy = true,
        .cardWidth = kCardWidth,
    });
    return GlassModal::open(context, dialog, false);
}

} // namespace oru
