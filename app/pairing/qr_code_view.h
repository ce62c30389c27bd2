#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>

namespace oru {

// A QR code drawn crisp at any size: every module covers the same whole number of device pixels, with a
// white quiet zone of four modules around the code, centred in the view. Without content (or with content
// too long to encode) it draws nothing, so the screen's own square shows through.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    explicit QrCodeView(QWidget* parent = nullptr);

    static constexpr int quietZone = 4; // modules

    void setContent(const std::optional<QString>& content);
    const std::optional<QString>& content() const { return m_content; }

    // The code at one pixel per module, quiet zone included; null when nothing is drawn.
    const QImage& modules() const { return m_modules; }

    QSize sizeHint() const override { return QSize(168, 168); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> m_content;
    QImage m_modules;
};

} // namespace oru
