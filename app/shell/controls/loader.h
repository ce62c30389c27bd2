#pragma once

#include <QColor>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <array>
#include <optional>

namespace oru {

enum class ColorRole;

// One frame of the three-dot wave on a surface of width w and height h at driver value t (0..1).
struct LoaderDot {
    QPointF centre;
    double radius = 0;
    QColor color;
};
std::array<LoaderDot, 3> loaderFrame(double t, double w, double h, const std::optional<QColor>& color);
// The standard ease-in-out curve (cubic Bézier 0.42, 0, 0.58, 1).
double easeInOut(double u);

// Three dots that rise and fall one after the other. `size` is the width of the row of dots.
class OruLoader : public QWidget {
    Q_OBJECT
public:
    explicit OruLoader(double size, std::optional<QColor> color = std::nullopt,
                       const QString& label = QStringLiteral("Loading"), QWidget* parent = nullptr);

    double loaderSize() const { return m_size; }
    void setLoaderSize(double size);
    void setColor(std::optional<QColor> color);
    std::optional<QColor> color() const { return m_color; }
    // Dots in a colour role of the window's current appearance, so they follow a change of it.
    void setRole(ColorRole role);
    double t() const { return m_t; }
    bool isRunning() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followMotionSetting();

    double m_size;
    std::optional<QColor> m_color;
    std::optional<ColorRole> m_role;
    double m_t = 0;
    // Guarded: hide events can arrive while the view is being torn down.
    QPointer<QVariantAnimation> m_driver;
    bool m_watching = false;
};

// What views put in their layout: a loader sized from the space it is given (at most 36 unless its box is
// fixed) and centred there.
class OruSpinner : public QWidget {
    Q_OBJECT
public:
    explicit OruSpinner(std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);
    explicit OruSpinner(ColorRole role, QWidget* parent = nullptr);

    OruLoader* loader() const { return m_loader; }
    void setColor(std::optional<QColor> color);

    QSize sizeHint() const override { return QSize(36, 36); }
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    OruLoader* m_loader;
};

} // namespace oru
