#pragma once

#include <QString>
#include <optional>

namespace oru {

// The system clipboard's plain text, behind a seam so tests never touch the real one.
class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    virtual std::optional<QString> text() const = 0; // nothing when it holds no text
    virtual void setText(const QString& text) = 0;
    virtual void clear() = 0;
};

class SystemTextClipboard final : public TextClipboard {
public:
    std::optional<QString> text() const override;
    void setText(const QString& text) override;
    void clear() override;
};

// A clipboard in memory, for tests.
class MemoryTextClipboard final : public TextClipboard {
public:
    std::optional<QString> text() const override { return m_text; }
    void setText(const QString& text) override { m_text = text; }
    void clear() override { m_text.reset(); }

private:
    std::optional<QString> m_text;
};

} // namespace oru
