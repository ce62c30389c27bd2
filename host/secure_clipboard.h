#pragma once

#include "engine/clock.h"
#include "engine/method_channel.h"
#include "engine/timings.h"

#include <QObject>
#include <QString>
#include <optional>

namespace oru::host {

// The system clipboard's plain text, behind a seam for tests.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual std::optional<QString> text() const = 0; // nothing when it holds no text
    virtual void setText(const QString& text) = 0;
    virtual void clear() = 0;
};

class SystemClipboard final : public Clipboard {
public:
    std::optional<QString> text() const override;
    void setText(const QString& text) override;
    void clear() override;
};

// The host's side of "<app id>/secure_clipboard": copies a secret and takes it away again after its time,
// but only while the clipboard still holds exactly that text.
class SecureClipboardChannel : public QObject {
    Q_OBJECT
public:
    SecureClipboardChannel(Clipboard& clipboard, Clock& clock, const Timings& timings,
                           QObject* parent = nullptr);

    void handle(const MethodCall& call, const MethodReply& reply);
    void copyEphemeral(const Value& args);

private:
    Clipboard& m_clipboard;
    Clock& m_clock;
    const Timings& m_timings;
};

} // namespace oru::host
