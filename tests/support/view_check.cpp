#include "view_check.h"

#include "app/shell/look.h"
#include "app/shell/oru_text.h"
#include "app/shell/press.h"
#include "support/test_env.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsEffect>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTextStream>
#include <QWidget>
#include <cmath>
#include <gtest/gtest.h>

namespace oru::test {

namespace {

double channel(double c)
{
    c /= 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c)
{
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// One piece of text as the check sees it.
struct Shown {
    QString text;
    double pixels = 13; // logical size
    int weight = 400;
};

std::optional<Shown> shownText(QWidget* w)
{
    auto fromFont = [](const QString& text, const QFont& font) {
        const double px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
        return Shown{text, px, font.weight()};
    };
    if (auto* t = qobject_cast<OruText*>(w))
        return Shown{t->text(), t->style().size, t->style().weight};
    if (auto* l = qobject_cast<QLabel*>(w))
        return fromFont(l->text(), l->font());
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return fromFont(b->text(), b->font());
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return fromFont(e->displayText(), e->font());
    return std::nullopt;
}

bool hasText(QWidget* w)
{
    const auto shown = shownText(w);
    return shown && !shown->text.trimmed().isEmpty();
}

// Large text: 18 pt, or 14 pt bold.
bool isLarge(const Shown& s)
{
    return s.pixels >= 24 || (s.pixels >= 18.66 && s.weight >= 600);
}

QString describe(QWidget* w)
{
    const auto shown = shownText(w);
    QString what = shown && !shown->text.isEmpty()
                       ? QLatin1Char('"') + shown->text.left(40) + QLatin1Char('"')
                       : w->accessibleName();
    if (what.isEmpty())
        what = w->objectName();
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + what;
}

void laidOut(QLayout* layout, QList<QWidget*>& out)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget())
            out << w;
        else if (QLayout* inner = item->layout())
            laidOut(inner, out);
    }
}

// The part of `w` its ancestors leave visible, in `window`'s coordinates.
QRect unclipped(QWidget* w, QWidget* window)
{
    QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    for (QWidget* a = w->parentWidget(); a && a != window; a = a->parentWidget()) {
        QRect ar(a->mapTo(window, QPoint(0, 0)), a->size());
        // A scroll view that fades its foot shows its lowest line only faintly, on purpose.
        if (auto* scroll = qobject_cast<QScrollArea*>(a);
            scroll && scroll->graphicsEffect() && scroll->graphicsEffect()->isEnabled())
            ar.setBottom(ar.bottom() - int(ar.height() * 0.05));
        r &= ar;
    }
    return r & window->rect();
}

// Whether something that is neither `w`'s own nor one of its containers is drawn over its middle.
bool covered(QWidget* w, QWidget* window)
{
    const QPoint centre = w->mapTo(window, w->rect().center());
    QWidget* top = window->childAt(centre);
    return top && top != w && !w->isAncestorOf(top) && !top->isAncestorOf(w);
}

// The least height a layout gives the widget: its own minimum when one is set, else its hint's.
int leastHeight(QWidget* w)
{
    if (w->minimumHeight() > 0)
        return w->minimumHeight();
    const QSizePolicy::Policy policy = w->sizePolicy().verticalPolicy();
    if (policy & QSizePolicy::ShrinkFlag)
        return w->minimumSizeHint().height();
    return std::max(w->sizeHint().height(), w->minimumSizeHint().height());
}

// Text placed in the middle or at the foot of its box (a button's label): its extra height is by design.
bool centredOrLow(QWidget* w)
{
    Qt::Alignment a;
    if (auto* t = qobject_cast<OruText*>(w))
        a = t->alignment();
    else if (auto* l = qobject_cast<QLabel*>(w))
        a = l->alignment();
    return a & (Qt::AlignVCenter | Qt::AlignBottom);
}

// A control that cannot be used now (no action yet): its faint label is exempt from contrast.
bool inactive(QWidget* w, QWidget* window)
{
    for (QWidget* a = w; a && a != window; a = a->parentWidget()) {
        if (!a->isEnabled())
            return true;
        if (auto* press = qobject_cast<Press*>(a); press && !press->hasAction())
            return true;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(a);
        if (face && face->state().disabled)
            return true;
    }
    return false;
}

// The appearance a window is drawn in: its own mark, else that of the first view inside it that carries one
// (a host window holds an engine's shell).
Look appearanceOf(QWidget* window)
{
    if (window->property("oruDark").isValid())
        return Look::of(window);
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->property("oruDark").isValid())
            return Look::of(w);
    return Look::of(window);
}

void checkLayouts(QWidget* window, ViewCheck& out)
{
    QList<QWidget*> all = window->findChildren<QWidget*>();
    all.prepend(window);
    for (QWidget* parent : std::as_const(all)) {
        if (!parent->isVisibleTo(window) || !parent->layout())
            continue;
        QList<QWidget*> kids;
        laidOut(parent->layout(), kids);
        kids.removeIf([&](QWidget* k) { return !k->isVisibleTo(window) || k->size().isEmpty(); });
        for (int i = 0; i < kids.size(); ++i) {
            QWidget* k = kids[i];
            for (int j = i + 1; j < kids.size(); ++j) {
                const QRect both = k->geometry() & kids[j]->geometry();
                if (both.width() > 0 && both.height() > 0)
                    out.faults << QStringLiteral("%1 overlaps %2").arg(describe(k), describe(kids[j]));
            }
            if (k->sizePolicy().verticalPolicy() == QSizePolicy::Ignored)
                continue;
            const int least = k->hasHeightForWidth() ? k->heightForWidth(k->width()) : leastHeight(k);
            // Two pixels of slack: a field a pixel or two short of its hint still shows whole.
            if (least > 0 && k->height() < least - 2) {
                out.faults << QStringLiteral("%1 is %2 px tall, needs %3")
                                  .arg(describe(k))
                                  .arg(k->height())
                                  .arg(least);
                continue;
            }
            // Room a header or a line of text was handed that should have gone to a stretch.
            const bool text = hasText(k) && qobject_cast<QLineEdit*>(k) == nullptr && !centredOrLow(k);
            if (text && !(k->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag)) {
                const int wanted =
                    k->hasHeightForWidth() ? k->heightForWidth(k->width()) : k->sizeHint().height();
                if (wanted > 0 && k->height() > wanted + 8)
                    out.faults << QStringLiteral("%1 was stretched to %2 px (needs %3)")
                                      .arg(describe(k))
                                      .arg(k->height())
                                      .arg(wanted);
            }
        }
    }
}

void checkTexts(QWidget* window, const QImage& picture, ViewCheck& out)
{
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || !hasText(w) || w->size().isEmpty())
            continue;
        if (auto* t = qobject_cast<OruText*>(w); t && t->maxLines() == 0 && !t->fitsWidth()) {
            const QString drawn = t->linesAt(t->width()).join(QString());
            if (drawn.endsWith(QChar(0x2026)) && !t->text().endsWith(QChar(0x2026)))
                out.faults << QStringLiteral("%1 is cut to \"%2\"").arg(describe(w), drawn);
        }
        if (auto* l = qobject_cast<QLabel*>(w);
            l && !l->wordWrap() && l->width() < l->minimumSizeHint().width() - 1)
            out.faults << QStringLiteral("%1 is cut (%2 px of %3)")
                              .arg(describe(w))
                              .arg(l->width())
                              .arg(l->minimumSizeHint().width());
        if (inactive(w, window))
            continue; // inactive controls are exempt from contrast
        const QRect full(w->mapTo(window, QPoint(0, 0)), w->size());
        if (unclipped(w, window) != full || covered(w, window))
            continue;
        // Inside the frame a field or a framed label draws: its border is not its text.
        QRect box = full;
        if (qobject_cast<QLineEdit*>(w))
            box = full.adjusted(4, 4, -4, -4);
        else if (qobject_cast<QLabel*>(w))
            box = QRect(w->mapTo(window, w->contentsRect().topLeft()), w->contentsRect().size());
        const MeasuredInk measured = measuredInk(picture, box);
        const double ratio = measured.ratio;
        if (ratio <= 0)
            continue;
        const Shown shown = *shownText(w);
        const double needed = isLarge(shown) ? 3.0 : 4.5;
        if (ratio < needed)
            out.faults << QStringLiteral("%1 has contrast %2:1 (needs %3:1; ink %4 on %5)")
                              .arg(describe(w))
                              .arg(ratio, 0, 'f', 2)
                              .arg(needed, 0, 'f', 1)
                              .arg(measured.ink.name(), measured.background.name());
        if (out.worstContrast == 0 || ratio < out.worstContrast) {
            out.worstContrast = ratio;
            out.worstText = shown.text.left(40);
        }
    }
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double measuredContrast(const QImage& picture, const QRect& box)
{
    return measuredInk(picture, box).ratio;
}

MeasuredInk measuredInk(const QImage& picture, const QRect& box)
{
    MeasuredInk out;
    const QRect r = box & picture.rect();
    if (r.isEmpty())
        return out;
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[picture.pixel(x, y) | 0xFF000000u];
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            out.background = QColor(it.key());
        }
    out.ink = out.background;
    out.ratio = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double ratio = contrastRatio(QColor(it.key()), out.background);
        if (ratio > out.ratio) {
            out.ratio = ratio;
            out.ink = QColor(it.key());
        }
    }
    return out;
}

ViewCheck checkView(QWidget* window)
{
    ViewCheck out;
    // Layouts still due are done first: the check judges the frame a person would see next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // What shows through a clear window is the desktop's glass: the picture is laid on it first.
    const QImage grabbed = window->grab().toImage();
    QImage picture(grabbed.size(), QImage::Format_RGB32);
    picture.setDevicePixelRatio(grabbed.devicePixelRatio());
    picture.fill(appearanceOf(window).dark ? QColor(0x2A, 0x27, 0x25) : QColor(0xEC, 0xE6, 0xDE));
    {
        QPainter p(&picture);
        p.drawImage(QPoint(0, 0), grabbed);
    }
    checkLayouts(window, out);
    checkTexts(window, picture, out);
    out.faults.removeDuplicates();
    return out;
}

void expectSoundView(QWidget* window, const QString& name)
{
    const ViewCheck check = checkView(window);
    const QString dir = QStringLiteral(ORU_TEST_OUTPUT_DIR "/screenshots");
    QDir().mkpath(dir);
    QFile file(dir + QStringLiteral("/contrast.txt"));
    if (file.open(QIODevice::Append | QIODevice::Text))
        QTextStream(&file) << name << '\t' << QString::number(check.worstContrast, 'f', 2) << '\t'
                           << check.worstText << '\n';
    for (const QString& fault : check.faults)
        ADD_FAILURE() << name.toStdString() << ": " << fault.toStdString();
}

QString viewPng(QWidget* window, const QString& name)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QString path = saveWidgetPng(window, name);
    expectSoundView(window, name);
    return path;
}

} // namespace oru::test
