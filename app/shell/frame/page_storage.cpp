#include "page_storage.h"

#include "app/shell/frame/shell_app.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QScrollBar>

namespace oru {

PageStorage* PageStorage::of(const QWidget* widget)
{
    ShellApp* app = ShellApp::of(widget);
    return app ? &app->storage() : nullptr;
}

void PageStorage::keepScroll(QAbstractScrollArea* area, const QString& key)
{
    QScrollBar* bar = area->verticalScrollBar();
    const QVariant saved = value(key);
    // Written only after the position is back, so a short first range cannot overwrite it.
    auto keep = [this, bar, key] {
        connect(bar, &QScrollBar::valueChanged, this, [this, key](int v) { setValue(key, v); });
    };
    if (!saved.isValid()) {
        keep();
        return;
    }
    const int position = saved.toInt();
    bar->setValue(position);
    keep();
    // The content may not have its height yet: try once more when its range arrives.
    QPointer<QScrollBar> guard(bar);
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(bar, &QScrollBar::rangeChanged, this, [guard, position, once](int, int max) {
        if (guard && max >= position) {
            guard->setValue(position);
            QObject::disconnect(*once);
        }
    });
}

} // namespace oru
