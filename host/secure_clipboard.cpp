/*
 * Puts a short-lived text on the clipboard for App and removes it when its time is up. A call
 * arrives in handle(), which passes the arguments on and replies once the text is set; a timer on
 * the given clock later compares the clipboard with its own copy of the text before clearing it.
 */
#include "secure_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>
#include <limits>

namespace oru::host {

std::optional<QString> SystemClipboard::text() const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

void SystemClipboard::setText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void SystemClipboard::clear()
{
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

SecureClipboardChannel::SecureClipboardChannel(Clipboard& clipboard, Clock& clock, const Timings& timings,
                                               QObject* parent)
    : QObject(parent), m_clipboard(clipboard), m_clock(clock), m_timings(timings)
{}

void SecureClipboardChannel::handle(const MethodCall& call, const MethodReply& reply)
{
    if (call.method == QLatin1String("copyEphemeral")) {
        copyEphemeral(call.args);
        reply.success();
    } else {
        reply.notImplemented();
    }
}

void SecureClipboardChannel::copyEphemeral(const Value& args)
{
    const QString text = textIfString(member(args, "text")).value_or(QString());
    const Value& ttlValue = member(args, "ttlSeconds");
    std::chrono::milliseconds ttl = m_timings.secureCopyDefaultTtl;
    if (ttlValue.is_number_integer()) {
        // Timers count in int milliseconds: a longer life is as good as forever, so it is capped there.
        const qint64 limit = std::numeric_limits<int>::max() / 1000;
        // The limit is 2147483647 / 1000 = 2147483 seconds, almost 25 days. An unsigned value is
        // capped before the conversion, as one above the signed range could otherwise turn
        // negative and be taken for "no timer".
        const qint64 seconds = ttlValue.is_number_unsigned()
                                   ? qint64(std::min<quint64>(ttlValue.get<quint64>(), quint64(limit)))
                                   : std::min<qint64>(ttlValue.get<qint64>(), limit);
        ttl = std::chrono::seconds(seconds);
    }

    m_clipboard.clear();
    m_clipboard.setText(text);
    // A life of zero, below zero or under a second sets no timer, so the text stays until
    // something replaces it. A missing or non-integer life has already become the default.
    if (ttl < std::chrono::seconds(1))
        return;
    Timer::singleShot(m_clock, ttl, this, [this, text] {
        const auto now = m_clipboard.text();
        if (now && *now == text)
            m_clipboard.clear();
    });
}

} // namespace oru::host
