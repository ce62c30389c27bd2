/*
 * Passes each read, write and clear on to Qt's clipboard and keeps no copy; without a clipboard,
 * reading gives nothing and the other calls do nothing.
 */
#include "text_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace oru {

std::optional<QString> SystemTextClipboard::text() const
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    // A clipboard holding only a picture gives nothing, not an empty string.
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

void SystemTextClipboard::setText(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

void SystemTextClipboard::clear()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->clear();
}

} // namespace oru
