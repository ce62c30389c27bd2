#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QPainter;

namespace oru::host {

// A window that shows one engine's root view over a painted translucent backdrop (our stand-in for the
// system's glass). The engine's view keeps a transparent background so the backdrop shows through.
class GlassWindow : public QWidget {
    Q_OBJECT
public:
    // Window: the main window and the pop-outs. QuickMenu: the tray's panel.
    enum class Shape { Window, QuickMenu };

    // What the backdrop of a shape looks like. Windows dim to a flat tint when they lose the focus, as a
    // sidebar does; the panel keeps one tint, as a popover does, since it shows while others are in front.
    struct Look {
        qreal radius;
        QColor fill;
        bool operator==(const Look&) const = default;
    };
    static Look lookFor(Shape shape, bool dark, bool active);
    static void paintBackdrop(QPainter& painter, const QRect& rect, Shape shape, bool dark, bool active);

    explicit GlassWindow(Shape shape, QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    void setContent(QWidget* view);
    QWidget* content() const { return m_content; }
    Shape shape() const { return m_shape; }

    // The app's appearance, light or dark, as the host decides it.
    void setDark(bool dark);
    bool isDark() const { return m_dark; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Shape m_shape;
    bool m_dark = false;
    QPointer<QWidget> m_content;
};

} // namespace oru::host
