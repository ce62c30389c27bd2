#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

namespace oru {

class Clock;
class EngineContext;
class MethodChannel;
class TextClipboard;
struct Timings;

// Copies a secret text (a recovery code, for instance) so that it leaves the clipboard again after 30 s,
// but only while the clipboard still holds exactly that text. The host does the clearing when its
// secure-clipboard channel takes the call; otherwise the text is copied here and this object clears it,
// since the app and the clipboard's owner are one process.
class SecureClipboard : public QObject {
    Q_OBJECT
public:
    // `channel` is the host's "<app id>/secure_clipboard", or null without a host.
    SecureClipboard(MethodChannel* channel, TextClipboard& clipboard, Clock& clock, const Timings& timings,
                    QObject* parent = nullptr);
    ~SecureClipboard() override;

    // The main engine's one helper, made on first use from the engine's channel and services.
    static SecureClipboard& of(EngineContext& engine);
    // The same as a single call: SecureClipboard::of(engine).copyEphemeral(text).
    static QCoro::Task<> copyEphemeral(EngineContext& engine, QString text);

    // Completes without error.
    QCoro::Task<> copyEphemeral(QString text);

private:
    void copyHere(const QString& text);

    QPointer<MethodChannel> m_channel;
    TextClipboard& m_clipboard;
    Clock& m_clock;
    const Timings& m_timings;
    std::shared_ptr<void> m_owned; // what of() made for this helper
};

} // namespace oru
