#include "decided_box.h"

#include <QAbstractButton>
#include <QSignalBlocker>

namespace oru {

void askOnToggle(QAbstractButton* box, std::function<bool()> decided, std::function<void(bool)> ask)
{
    // `toggled` is the one signal every way of changing the box emits; `clicked` misses assistive tools.
    QObject::connect(box, &QAbstractButton::toggled, box,
                     [box, decided = std::move(decided), ask = std::move(ask)](bool wanted) {
                         if (wanted == decided())
                             return;
                         {
                             const QSignalBlocker quiet(box);
                             box->setChecked(!wanted);
                         }
                         if (ask) {
                             // The answer may replace the form that holds the box: copy the callback first.
                             auto answer = ask;
                             answer(wanted);
                         }
                     });
}

} // namespace oru
