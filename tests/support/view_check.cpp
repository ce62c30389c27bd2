#include "view_check.h"

#include "app/shell/focus_ring.h"
#include "app/shell/look.h"
#include "app/shell/oru_text.h"
#include "app/shell/press.h"
#include "support/test_env.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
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

// A column that ends in a stretch keeps its parts at their height: a part taller than its content while the
// stretch is there took room meant for the stretch (a stretch of factor 0 shares its room with any part that
// can grow).
void checkStretchShare(QLayout* layout, QWidget* window, ViewCheck& out)
{
    auto* box = qobject_cast<QBoxLayout*>(layout);
    if (!box || (box->direction() != QBoxLayout::TopToBottom && box->direction() != QBoxLayout::BottomToTop))
        return;
    bool stretched = false;
    for (int i = 0; i < box->count(); ++i)
        if (QSpacerItem* spacer = box->itemAt(i)->spacerItem();
            spacer && (spacer->expandingDirections() & Qt::Vertical) && spacer->geometry().height() > 0)
            stretched = true;
    if (!stretched)
        return;
    for (int i = 0; i < box->count(); ++i) {
        QWidget* w = box->itemAt(i)->widget();
        if (!w || !w->isVisibleTo(window) || box->stretch(i) > 0 ||
            (w->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag) || !w->hasHeightForWidth())
            continue;
        const int wanted = std::max(w->heightForWidth(w->width()), w->minimumHeight());
        if (wanted <= 0 || w->height() <= wanted + 8)
            continue;
        // A page that fills its room and keeps what it does not need in a stretch of its own is sound.
        bool kept = false;
        if (auto* own = qobject_cast<QBoxLayout*>(w->layout()))
            for (int j = 0; j < own->count(); ++j)
                if (QSpacerItem* spacer = own->itemAt(j)->spacerItem();
                    spacer && spacer->geometry().height() >= w->height() - wanted - 8)
                    kept = true;
        if (!kept)
            out.faults << QStringLiteral("%1 took %2 px meant for the stretch below it")
                              .arg(describe(w))
                              .arg(w->height() - wanted);
    }
}

void checkLayouts(QWidget* window, ViewCheck& out)
{
    QList<QWidget*> all = window->findChildren<QWidget*>();
    all.prepend(window);
    for (QWidget* parent : std::as_const(all)) {
        if (!parent->isVisibleTo(window) || !parent->layout())
            continue;
        checkStretchShare(parent->layout(), window, out);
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

// Where a piece of text is drawn in its view, in `window`'s coordinates: the lines' box and the first
// baseline. Only for the kit's text view, whose drawing is known exactly; none when it draws nothing.
struct TextPlace {
    double top = 0, bottom = 0, baseline = 0;
    int lines = 0;
    double pixels = 0;
};

std::optional<TextPlace> textPlace(OruText* t, QWidget* window)
{
    if (t->text().trimmed().isEmpty() || t->size().isEmpty())
        return std::nullopt;
    const QStringList lines = t->linesAt(t->width());
    if (lines.isEmpty())
        return std::nullopt;
    const QFontMetricsF fm(t->style().font());
    const double box = t->lineBoxHeight();
    const double natural = fm.ascent() + fm.descent();
    const double total = lines.size() * box;
    double top = 0;
    if (t->alignment() & Qt::AlignVCenter)
        top = (t->height() - total) / 2;
    else if (t->alignment() & Qt::AlignBottom)
        top = t->height() - total;
    const double y = t->mapTo(window, QPoint(0, 0)).y();
    return TextPlace{y + top, y + top + total,
                     y + top + (natural > 0 ? box * fm.ascent() / natural : fm.ascent()), int(lines.size()),
                     t->style().size};
}

// The one text a control or a cell shows, when it shows exactly one and nothing else of its own.
OruText* onlyText(QWidget* w)
{
    if (auto* t = qobject_cast<OruText*>(w))
        return t;
    OruText* found = nullptr;
    for (QWidget* k : w->findChildren<QWidget*>()) {
        if (!k->isVisibleTo(w) || k->objectName() == QLatin1String("oruFocusRing"))
            continue;
        if (auto* t = qobject_cast<OruText*>(k)) {
            if (found)
                return nullptr;
            found = t;
        } else if (k->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).isEmpty()) {
            return nullptr; // something of its own beside the text: an icon, a switch, a picture
        }
    }
    return found;
}

// The one text a cell shows beside icons and pictures (a button's label), when it shows exactly one.
OruText* soleText(QWidget* w)
{
    if (auto* t = qobject_cast<OruText*>(w))
        return t;
    OruText* found = nullptr;
    for (OruText* t : w->findChildren<OruText*>()) {
        if (!t->isVisibleTo(w) || t->text().trimmed().isEmpty())
            continue;
        if (found)
            return nullptr;
        found = t;
    }
    return found;
}

// The vertical extent of what a row's item draws, in `window`'s coordinates: the text's lines for text, the
// union of its parts for a group, its box for anything else.
std::optional<std::pair<double, double>> drawnSpan(QLayoutItem* item, QWidget* window)
{
    if (QWidget* w = item->widget()) {
        if (!w->isVisibleTo(window) || w->size().isEmpty())
            return std::nullopt;
        if (auto* t = qobject_cast<OruText*>(w)) {
            const auto place = textPlace(t, window);
            if (!place)
                return std::nullopt;
            return std::pair{place->top, place->bottom};
        }
        if (!w->layout() || qobject_cast<Press*>(w)) {
            const double y = w->mapTo(window, QPoint(0, 0)).y();
            return std::pair{y, y + w->height()};
        }
        return drawnSpan(w->layout(), window);
    }
    QLayout* layout = item->layout();
    if (!layout)
        return std::nullopt;
    std::optional<std::pair<double, double>> span;
    for (int i = 0; i < layout->count(); ++i) {
        const auto part = drawnSpan(layout->itemAt(i), window);
        if (!part)
            continue;
        span =
            span ? std::pair{std::min(span->first, part->first), std::max(span->second, part->second)} : part;
    }
    return span;
}

// The first shown text in a group, to name it.
QString firstText(QLayout* layout, QWidget* window)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget(); w && w->isVisibleTo(window)) {
            if (hasText(w))
                return describe(w);
            for (QWidget* k : w->findChildren<QWidget*>())
                if (k->isVisibleTo(window) && hasText(k))
                    return describe(k);
        } else if (QLayout* inner = item->layout()) {
            const QString found = firstText(inner, window);
            if (!found.isEmpty())
                return found;
        }
    }
    return QString();
}

void collectLayouts(QLayout* layout, QList<QLayout*>& out)
{
    out << layout;
    for (int i = 0; i < layout->count(); ++i)
        if (QLayout* inner = layout->itemAt(i)->layout())
            collectLayouts(inner, out);
}

// Rows whose items the layout centres: every other item that could sit in the middle sits there too; a text
// alone in a control sits in its middle; texts side by side on one line share their baseline.
void checkAlignment(QWidget* window, ViewCheck& out)
{
    constexpr double kCentreSlack = 2.5; // odd leftovers split unevenly, and the text view rounds
    constexpr double kBaselineSlack = 1.0;
    QList<QWidget*> all = window->findChildren<QWidget*>();
    all.prepend(window);
    for (QWidget* parent : std::as_const(all)) {
        if (!parent->isVisibleTo(window) || !parent->layout())
            continue;
        // A control with one line of text and nothing else: the text sits in the control's middle.
        if (auto* press = qobject_cast<Press*>(parent); press && press->height() <= 64) {
            if (OruText* label = onlyText(press)) {
                const auto place = textPlace(label, window);
                const double middle = press->mapTo(window, QPoint(0, 0)).y() + press->height() / 2.0;
                if (place && place->lines == 1 &&
                    std::abs((place->top + place->bottom) / 2 - middle) > kCentreSlack)
                    out.faults << QStringLiteral("%1 sits %2 px off the middle of its control")
                                      .arg(describe(label))
                                      .arg((place->top + place->bottom) / 2 - middle, 0, 'f', 1);
            }
        }
        QList<QLayout*> layouts;
        collectLayouts(parent->layout(), layouts);
        for (QLayout* layout : std::as_const(layouts)) {
            // Texts side by side on one line (a sentence with links in it) share their baseline.
            std::vector<TextPlace> texts;
            std::vector<QWidget*> owners;
            for (int i = 0; i < layout->count(); ++i) {
                QWidget* w = layout->itemAt(i)->widget();
                if (!w || !w->isVisibleTo(window))
                    continue;
                if (OruText* t = soleText(w))
                    if (const auto place = textPlace(t, window); place && place->lines == 1) {
                        texts.push_back(*place);
                        owners.push_back(t);
                    }
            }
            for (size_t i = 0; i < texts.size(); ++i)
                for (size_t j = i + 1; j < texts.size(); ++j) {
                    const TextPlace& a = texts[i];
                    const TextPlace& b = texts[j];
                    const bool oneLine = std::min(a.bottom, b.bottom) - std::max(a.top, b.top) >
                                         0.5 * std::min(a.bottom - a.top, b.bottom - b.top);
                    if (oneLine && std::abs(a.pixels - b.pixels) < 0.5 &&
                        std::abs(a.baseline - b.baseline) > kBaselineSlack)
                        out.faults << QStringLiteral("%1 stands %2 px off the baseline of %3")
                                          .arg(describe(owners[j]))
                                          .arg(b.baseline - a.baseline, 0, 'f', 1)
                                          .arg(describe(owners[i]));
                }

            auto* box = qobject_cast<QBoxLayout*>(layout);
            if (!box ||
                (box->direction() != QBoxLayout::LeftToRight && box->direction() != QBoxLayout::RightToLeft))
                continue;
            const QRect row = box->geometry();
            if (row.isEmpty())
                continue;
            bool centring = false;
            for (int i = 0; i < box->count(); ++i) {
                QLayoutItem* item = box->itemAt(i);
                if ((item->alignment() & Qt::AlignVCenter) && drawnSpan(item, window))
                    centring = true;
            }
            if (!centring)
                continue;
            const double middle = parent->mapTo(window, row.topLeft()).y() + row.height() / 2.0;
            for (int i = 0; i < box->count(); ++i) {
                QLayoutItem* item = box->itemAt(i);
                if (item->alignment() & (Qt::AlignTop | Qt::AlignBottom | Qt::AlignBaseline))
                    continue; // placed on purpose
                const auto span = drawnSpan(item, window);
                if (!span || span->second - span->first > row.height() - 2 * kCentreSlack)
                    continue; // fills its row: nothing to centre
                const double off = (span->first + span->second) / 2 - middle;
                if (std::abs(off) > kCentreSlack) {
                    QWidget* w = item->widget();
                    QString what = w ? describe(w) : QString();
                    if (OruText* t = w ? onlyText(w) : nullptr)
                        what = describe(t);
                    else if (!w)
                        what = QStringLiteral("the group of %1").arg(firstText(item->layout(), window));
                    out.faults << QStringLiteral(
                                      "%1 sits %2 px off the middle of its row, where the row centres")
                                      .arg(what)
                                      .arg(off, 0, 'f', 1);
                }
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

QStringList waitingToShow(QWidget* root)
{
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        QWidget* parent = w->parentWidget();
        if (w->isWindow() || !parent || !parent->isVisible() || w->isVisible() ||
            w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            continue;
        out << describe(w);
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
    for (FocusRing* ring : window->findChildren<FocusRing*>()) {
        QWidget* target = ring->target();
        if (!ring->isVisibleTo(window) || !target || !ring->parentWidget())
            continue;
        const QRect control = target->geometry() & ring->parentWidget()->rect();
        if (!ring->geometry().contains(control) ||
            !target->geometry().adjusted(-4, -4, 4, 4).contains(ring->geometry()))
            out.faults << QStringLiteral("the focus ring of %1 stands away from it").arg(describe(target));
    }
    for (const QString& waiting : waitingToShow(window))
        out.faults << QStringLiteral("%1 waits to be shown: the frame is drawn without it").arg(waiting);
    checkLayouts(window, out);
    checkAlignment(window, out);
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
