/*
 * Hands a secret to the host's channel first and falls back to copying it here with a timer that
 * clears it. A host success ends the work, so no local timer runs then. The engine keeps one
 * helper as a service, which of() builds on the first call and returns afterwards.
 */
#include "secure_clipboard.h"

#include "app/core/host_channels.h"
#include "app/core/text_clipboard.h"
#include "engine/clock.h"
#include "engine/engine_context.h"
#include "engine/method_channel.h"
#include "engine/timings.h"

#include <chrono>

namespace oru {

namespace {

// Holds the clipboard that of() falls back on, since the helper itself keeps only a reference.
struct OwnedParts {
    SystemTextClipboard clipboard;
};

} // namespace

SecureClipboard::SecureClipboard(MethodChannel* channel, TextClipboard& clipboard, Clock& clock,
                                 const Timings& timings, QObject* parent)
    : QObject(parent), m_channel(channel), m_clipboard(clipboard), m_clock(clock), m_timings(timings)
{}

SecureClipboard::~SecureClipboard() = default;

SecureClipboard& SecureClipboard::of(EngineContext& engine)
{
    if (auto* existing = engine.service<SecureClipboard>())
        return *existing;
    auto owned = std::make_shared<OwnedParts>();
    TextClipboard* clipboard = engine.service<TextClipboard>();
    if (!clipboard)
        clipboard = &owned->clipboard; // the system's, unless the engine brings its own
    auto helper =
        std::make_shared<SecureClipboard>(engine.channel(QString::fromLatin1(channels::kSecureClipboard)),
                                          *clipboard, engine.require<Clock>(), engine.require<Timings>());
    // Shares ownership with the helper, so a fallback clipboard lives as long as the reference to
    // it.
    helper->m_owned = owned;
    engine.setService<SecureClipboard>(helper);
    return *helper;
}

QCoro::Task<> SecureClipboard::copyEphemeral(EngineContext& engine, QString text)
{
    auto copying = of(engine).copyEphemeral(std::move(text));
    co_await std::move(copying);
}

QCoro::Task<> SecureClipboard::copyEphemeral(QString text)
{
    if (m_channel) {
        const qint64 ttlSeconds =
            std::chrono::duration_cast<std::chrono::seconds>(m_timings.clipboardClear).count();
        // The cast to seconds drops fractions, so a limit of 500 ms becomes 0 and is raised to 1.
        const Value args{{"text", toStd(text)}, {"ttlSeconds", std::max<qint64>(ttlSeconds, 1)}};
        // The helper may be destroyed during the wait; this guard lives in the coroutine, so it
        // can be tested before any member is touched.
        QPointer<SecureClipboard> alive(this);
        auto call = m_channel->invoke(QStringLiteral("copyEphemeral"), args);
        const MethodResult result = co_await std::move(call);
        if (result.isSuccess() || !alive)
            co_return;
    }
    copyHere(text);
}

void SecureClipboard::copyHere(const QString& text)
{
    m_clipboard.setText(text);
    // A secret must not outlive its time on the clipboard, with or without the host.
    Timer::singleShot(m_clock, m_timings.clipboardClear, this, [this, text] {
        if (m_clipboard.text() == text)
            m_clipboard.clear();
    });
}

} // namespace oru
