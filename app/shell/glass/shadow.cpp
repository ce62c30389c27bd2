/*
 * Draws a blurred rounded rectangle by rasterising it into an alpha mask, blurring that as floats
 * and colouring the result into a premultiplied image. The image then goes into a per-thread
 * cache, and a later call with the same key only has to draw it.
 */
#include "shadow.h"

#include <QCache>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <vector>

namespace oru {

namespace {

constexpr int kCacheKb = 8 * 1024; // blurred shadows kept, by size

// One pass of a box blur over the alpha channel, along rows (horizontal) or columns.
void boxBlur(std::vector<float>& a, int w, int h, int r, bool horizontal)
{
    if (r <= 0)
        return;
    std::vector<float> out(a.size());
    const int len = horizontal ? w : h;
    const int lines = horizontal ? h : w;
    // The window holds 2r + 1 samples, so r = 2 scales by 1/5. Samples beyond the line count as 0
    // but keep their share, which fades the ends.
    const float scale = 1.0f / float(2 * r + 1);
    for (int line = 0; line < lines; ++line) {
        auto at = [&](int i) -> float& {
            return horizontal ? a[size_t(line * w + i)] : a[size_t(i * w + line)];
        };
        auto outAt = [&](int i) -> float& {
            return horizontal ? out[size_t(line * w + i)] : out[size_t(i * w + line)];
        };
        // Full sum for the window centred on index 0; the later ones are derived from it, so the
        // cost per pixel does not grow with r.
        float sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += (i >= 0 && i < len) ? at(i) : 0.0f;
        for (int i = 0; i < len; ++i) {
            outAt(i) = sum * scale;
            // With r = 2 and i = 3 the window 1..5 becomes 2..6: sample 6 joins and sample 1
            // leaves.
            const int add = i + r + 1, drop = i - r;
            sum += (add < len ? at(add) : 0.0f) - (drop >= 0 ? at(drop) : 0.0f);
        }
    }
    // Swapped only at the end: writing in place would feed blurred values back into the running
    // sum.
    a.swap(out);
}

} // namespace

void paintShadow(QPainter& painter, const QRectF& shape, double cornerRadius, const BoxShadow& shadow)
{
    if (shadow.color.alpha() == 0)
        return;
    // The usual conversion of a blur radius into the deviation of a Gaussian.
    const double sigma = shadow.blurRadius > 0 ? shadow.blurRadius * 0.57735 + 0.5 : 0;
    // Room for the blur to fade out on each side: a blur radius of 10 gives a sigma of 6.27 and a
    // pad of 20.
    const int pad = int(std::ceil(sigma * 3)) + 1;
    const QRectF target = shape.translated(shadow.offset).adjusted(-pad, -pad, pad, pad);
    const int w = int(std::ceil(target.width())), h = int(std::ceil(target.height()));
    if (w <= 0 || h <= 0)
        return;

    // A card's shadow is the same on every paint: blurred once, then drawn from the cache.
    thread_local QCache<QString, QImage> cache(kCacheKb);
    // The offset is left out because it only moves the finished image. Whatever else changes the
    // pixels has to be in the key, or a wrong shadow would be drawn from the cache.
    const QString key = QString::asprintf("%.2f %.2f %.2f %.2f %08x", shape.width(), shape.height(),
                                          cornerRadius, shadow.blurRadius, shadow.color.rgba());
    if (const QImage* cached = cache.object(key)) {
        painter.drawImage(target.topLeft(), *cached);
        return;
    }

    QImage mask(w, h, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter mp(&mask);
        mp.setRenderHint(QPainter::Antialiasing);
        mp.setPen(Qt::NoPen);
        mp.setBrush(Qt::black);
        mp.drawRoundedRect(QRectF(pad, pad, shape.width(), shape.height()), cornerRadius, cornerRadius);
    }
    std::vector<float> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar* line = mask.constScanLine(y);
        for (int x = 0; x < w; ++x)
            alpha[size_t(y * w + x)] = line[x] / 255.0f;
    }
    // Three box passes come close to a Gaussian of the same deviation.
    const int r = int(std::lround(sigma * 0.9));
    // For a sigma of 6.27, r is 6, so three passes spread the edge by 18 pixels, inside the pad of
    // 20.
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(alpha, w, h, r, true);
        boxBlur(alpha, w, h, r, false);
    }
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    const QColor c = shadow.color;
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Rounding in the running sum can drift slightly past 0 or 1, hence the clamp.
            const float a = std::clamp(alpha[size_t(y * w + x)], 0.0f, 1.0f) * float(c.alphaF());
            line[x] = qPremultiply(qRgba(c.red(), c.green(), c.blue(), int(std::lround(a * 255))));
        }
    }
    // Drawn before it is moved into the cache, which then owns it and deletes at once an image
    // that costs more than the whole limit.
    painter.drawImage(target.topLeft(), image);
    // The cost is in KB, plus one so that a tiny image still counts: 100 x 50 pixels take 20000
    // bytes and cost 20.
    const int kb = int(image.sizeInBytes() / 1024) + 1;
    cache.insert(key, new QImage(std::move(image)), kb);
}

} // namespace oru
