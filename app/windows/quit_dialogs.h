#pragma once

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

namespace oru {

class GlassModal;

// "Quit Oru Server?" over the shell of `context`: true only for "Stop server and quit"; a tap outside or
// "Cancel" answers false.
QCoro::Task<bool> confirmQuitDialog(QWidget* context);

// "Stopping the server…": shown without waiting and never closed by the person; it stays until the process
// ends.
GlassModal* showStoppingDialog(QWidget* context);

} // namespace oru
