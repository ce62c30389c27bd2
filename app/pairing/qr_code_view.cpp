#include "qr_code_view.h"

#include <QPainter>
#include <cmath>
#include <memory>
#include <qrencode.h>

namespace oru {

namespace {
// Medium error correction: the code stays readable on a slightly glossy screen without growing much.
QImage encode(const QString& content)
{
    const QByteArray bytes = content.toUtf8();
    if (bytes.isEmpty())
        return {};
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        QRcode_free);
    if (!code)
        return {};
    const int side = code->width + 2 * QrCodeView::quietZone;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int y = 0; y < code->width; ++y) {
        uchar* line = image.scanLine(y + QrCodeView::quietZone);
        for (int x = 0; x < code->width; ++x) {
            // Bit 0 of each byte is the module's colour; the other bits describe its role.
            if (code->data[y * code->width + x] & 1)
                line[x + QrCodeView::quietZone] = 0;
        }
    }
    return image;
}
} // namespace

QrCodeView::QrCodeView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void QrCodeView::setContent(const std::optional<QString>& content)
{
    if (content == m_content)
        return;
    m_content = content;
    m_modules = content ? encode(*content) : QImage();
    update();
}

void QrCodeView::paintEvent(QPaintEvent*)
{
    if (m_modules.isNull())
        return;
    QPainter p(this);
    // Work in device pixels so a module never straddles a pixel edge.
    const qreal ratio = devicePixelRatioF();
    p.scale(1 / ratio, 1 / ratio);
    const int w = int(std::floor(width() * ratio));
    const int h = int(std::floor(height() * ratio));
    const int count = m_modules.width();
    const int side = std::min(w, h);
    const int module = side / count;
    p.fillRect(QRect(0, 0, w, h), Qt::white);
    if (module >= 1) {
        const int drawn = module * count;
        p.drawImage(QRect((w - drawn) / 2, (h - drawn) / 2, drawn, drawn), m_modules);
    } else {
        // Smaller than one pixel per module: no size can be crisp, so at least keep it square and whole.
        p.drawImage(QRect((w - side) / 2, (h - side) / 2, side, side), m_modules);
    }
}

} // namespace oru
