#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

class QDialog;
class QFileDialog;

namespace oru {

// Opens `dialog` (a window of its own, such as Qt's file dialogs) window-modal, without a nested loop, and
// answers its result code once it has closed: QDialog::Accepted, or QDialog::Rejected for every other way
// of closing, the dialog being destroyed unanswered included (its parent, the page or window it belongs to,
// went). The dialog is deleted after it closes. The answer comes from `finished` or `destroyed` through a
// OneShot resumed from the event loop, never through a call whose context is the dialog, so the dialog's
// own deferred delete can't drop it. Give the dialog its page as parent: it then closes with the page.
//
//     auto asking = awaitDialog(new QDialog(this));
//     const int code = co_await std::move(asking);
QCoro::Task<int> awaitDialog(QDialog* dialog);

// Ties a dialog that is a window of its own to the view it was opened for: when the view goes or is put
// away (hidden by the app: its route left, the view replaced), the dialog is rejected and goes too.
void closeWithView(QDialog* dialog, QWidget* view);

// The path a file dialog (open, save or folder) was closed with, or nothing for any other way of closing.
QCoro::Task<std::optional<QString>> askFileDialog(QFileDialog* dialog);

} // namespace oru
