#include "notices.h"

#include "app/core/bridge/shell_bridge.h"
#include "app/shell/glass/shell_toast.h"

#include <QVBoxLayout>

namespace oru {

Notices::Notices(ShellBridge& bridge, QWidget* child, QWidget* parent) : QWidget(parent), m_child(child)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    // The connection ends with this view, so nothing said after it is gone reaches it.
    connect(&bridge, &ShellBridge::said, this, [this](const QString& text) {
        if (!text.isEmpty() && isVisible())
            shellToast(this, text);
    });
}

} // namespace oru
