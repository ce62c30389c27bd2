#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

namespace oru::host {

// A window that shows one engine's root view over a painted translucent backdrop (our stand-in for the
// system's glass). The engine's view keeps a transparent background so the backdrop shows through.
class GlassWindow : public QWidget {
    Q_OBJECT
public:
    enum class Shape { Window, QuickMenu };

    explicit GlassWindow(Shape shape, QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    void setContent(QWidget* view);
    QWidget* content() const { return m_content; }
    // The appearance the user chose: dark or light glass whatever the system's palette is; none follows it.
    void setForcedDark(std::optional<bool> dark);
    std::optional<bool> forcedDark() const { return m_forcedDark; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shape m_shape;
    QPointer<QWidget> m_content;
    std::optional<bool> m_forcedDark;
};

} // namespace oru::host
