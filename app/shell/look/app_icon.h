#pragma once

#include <QImage>
#include <QWidget>
#include <optional>

namespace oru {

// The application's icon as a rounded square with a raised or a light contact shadow. The widget keeps a
// small margin round the icon so the shadow has room; iconRect() is the icon itself.
class OruAppIcon : public QWidget {
    Q_OBJECT
public:
    explicit OruAppIcon(double size, std::optional<double> radius = std::nullopt, bool shadow = false,
                        QWidget* parent = nullptr);

    double iconSize() const { return m_size; }
    // The corner radius in use: the given one, or 17/72 of the side.
    double cornerRadius() const;
    bool hasShadow() const { return m_shadow; }
    QRectF iconRect() const;
    QMargins shadowMargins() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QImage& face(const QSizeF& size);

    double m_size;
    std::optional<double> m_radius;
    bool m_shadow;
    QImage m_face;
    double m_faceRatio = 0;
    QSize m_facePixels;
};

// The icon's picture as bundled, decoded once for the process; a second thread asking while the first decodes
// waits for it. A start decodes it away from the window's thread before the first window draws.
const QImage& bundledAppIconPicture();

} // namespace oru
