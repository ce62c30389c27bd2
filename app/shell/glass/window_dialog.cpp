#include "window_dialog.h"

#include "engine/one_shot.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QPointer>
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

// Rejects the dialog when `view` goes or is hidden by its own (a route left, the wizard replaced); a hide
// from outside the app (the window minimised) leaves it open.
class ViewWatch : public QObject {
public:
    ViewWatch(QDialog* dialog, QWidget* view) : QObject(dialog), m_dialog(dialog), m_view(view)
    {
        view->installEventFilter(this);
        connect(view, &QObject::destroyed, this, &ViewWatch::closeDialog);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_view && event->type() == QEvent::Hide && !event->spontaneous())
            closeDialog();
        return false;
    }

private:
    void closeDialog()
    {
        // Later, from the event loop: the view may be half way through going.
        QMetaObject::invokeMethod(
            m_dialog,
            [dialog = m_dialog] {
                dialog->reject();
                dialog->deleteLater();
            },
            Qt::QueuedConnection);
    }

    QDialog* m_dialog;
    QPointer<QWidget> m_view;
};

} // namespace

void closeWithView(QDialog* dialog, QWidget* view)
{
    new ViewWatch(dialog, view);
    // Asked for a view already put away: it goes at once.
    if (!view->isVisibleTo(view->window()) && view != view->window())
        QMetaObject::invokeMethod(
            dialog,
            [dialog] {
                dialog->reject();
                dialog->deleteLater();
            },
            Qt::QueuedConnection);
}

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
    // still goes when that view goes or is put away.
    if (QWidget* owner = dialog->parentWidget(); owner && owner->window() != owner) {
        dialog->setParent(owner->window(), dialog->windowFlags());
        closeWithView(dialog, owner);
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
