#include "window_dialog.h"

#include "engine/one_shot.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <memory>

namespace oru {

namespace {

// Resumes the waiter from the event loop: `finished` and `destroyed` come while the dialog (or its parent)
// is half way through closing.
void answerLater(const OneShot<int>& shot, int code)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [shot, code] { shot.answer(code); }, Qt::QueuedConnection);
}

} // namespace

QCoro::Task<int> awaitDialog(QDialog* dialog)
{
    OneShot<int> shot;
    // Direct connections: they run inside the emitting dialog, before any delete it posts can drop them.
    QObject::connect(dialog, &QDialog::finished, [shot](int code) { answerLater(shot, code); });
    QObject::connect(dialog, &QObject::destroyed, [shot] { answerLater(shot, QDialog::Rejected); });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    auto waiting = shot.awaiter();
    co_return co_await waiting;
}

QCoro::Task<std::optional<QString>> askFileDialog(QFileDialog* dialog)
{
    // Qt's own window sits on the top window, so a form's theme on the view that asked can't restyle it; it
    // still goes when that view goes.
    if (QWidget* owner = dialog->parentWidget(); owner && owner->window() != owner) {
        dialog->setParent(owner->window(), dialog->windowFlags());
        QObject::connect(owner, &QObject::destroyed, dialog, [dialog] {
            dialog->reject();
            dialog->deleteLater();
        });
    }
    auto chosen = std::make_shared<std::optional<QString>>();
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& path) {
        if (!path.isEmpty())
            *chosen = path;
    });
    auto closing = awaitDialog(dialog);
    const int code = co_await std::move(closing);
    if (code != QDialog::Accepted)
        co_return std::nullopt;
    co_return *chosen;
}

} // namespace oru
