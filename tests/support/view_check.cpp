#include "view_check.h"

#include "app/shell/controls/press.h"
#include "app/shell/focus/focus_ring.h"
#include "app/shell/layout/foot_fade.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"
#include "support/test_env.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollArea>
#include <QTextStream>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>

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
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // An empty field shows its placeholder, which must be as readable as typed text.
        if (e->displayText().isEmpty() && !e->placeholderText().isEmpty())
            return fromFont(e->placeholderText(), e->font());
        return fromFont(e->displayText(), e->font());
    }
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

// A text as a fault names it, with what could be a code a person types (four digits or more in a row, a
// word of capitals and digits, a six-character pairing code) masked: the report must not carry a secret it
// met on screen.
QString forReport(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("[0-9]{4,}"));
    static const QRegularExpression pairing(QStringLiteral("^[A-Z0-9]{3} ?[A-Z0-9]{3}$"));
    static const QRegularExpression mixed(
        QStringLiteral("\\b(?=[A-Z-]*[0-9])(?=[0-9-]*[A-Z])[A-Z0-9-]{5,}\\b"));
    QString out = text.left(40);
    if (pairing.match(out).hasMatch())
        return QStringLiteral("###");
    return out.replace(mixed, QStringLiteral("###")).replace(digits, QStringLiteral("###"));
}

QString describe(QWidget* w)
{
    const auto shown = shownText(w);
    QString what = shown && !shown->text.isEmpty()
                       ? QLatin1Char('"') + forReport(shown->text) + QLatin1Char('"')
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

// Whether `w` lies in a scroll view, which shows a part of it at a time on purpose.
bool insideScrollView(QWidget* w, QWidget* window)
{
    for (QWidget* a = w->parentWidget(); a && a != window; a = a->parentWidget())
        if (qobject_cast<QAbstractScrollArea*>(a))
            return true;
    return false;
}

// Texts placed by hand (outside their parent's layout) on top of other text of the same parent.
void checkPlacedOverlaps(QWidget* window, ViewCheck& out)
{
    QList<QWidget*> all = window->findChildren<QWidget*>();
    all.prepend(window);
    for (QWidget* parent : std::as_const(all)) {
        if (!parent->isVisibleTo(window) || parent->window() != window)
            continue;
        QList<QWidget*> managed;
        if (parent->layout())
            laidOut(parent->layout(), managed);
        // Each shown child with its texts' boxes in the parent's coordinates.
        std::vector<std::pair<QWidget*, QList<QRect>>> kids;
        for (QWidget* k : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // A layer over the whole parent (a dialog's veil) covers what is under it on purpose.
            if (k->isWindow() || !k->isVisibleTo(window) || k->size().isEmpty() ||
                k->geometry().contains(parent->rect()))
                continue;
            QList<QRect> texts;
            QList<QWidget*> inside = k->findChildren<QWidget*>();
            inside.prepend(k);
            for (QWidget* t : std::as_const(inside))
                if (t->isVisibleTo(window) && hasText(t) && !t->size().isEmpty())
                    texts << QRect(t->mapTo(parent, QPoint(0, 0)), t->size());
            if (!texts.isEmpty())
                kids.emplace_back(k, texts);
        }
        for (size_t i = 0; i < kids.size(); ++i)
            for (size_t j = i + 1; j < kids.size(); ++j) {
                if (managed.contains(kids[i].first) && managed.contains(kids[j].first))
                    continue; // the layout rule judges these
                // Known and left: toasts share one place, the newest over the older until they go.
                const auto toast = [](QWidget* w) { return w->objectName() == QLatin1String("oruToast"); };
                if (toast(kids[i].first) && toast(kids[j].first))
                    continue;
                bool over = false;
                for (const QRect& a : kids[i].second)
                    for (const QRect& b : kids[j].second) {
                        const QRect both = a & b;
                        over = over || (both.width() > 2 && both.height() > 2);
                    }
                if (over)
                    out.faults << QStringLiteral("%1 is placed over the text of %2")
                                      .arg(describe(kids[j].first), describe(kids[i].first));
            }
    }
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

// Records the text a widget draws itself (its paint event, not its children), with the pen it is drawn in:
// text painted straight onto a widget is none of the kinds checkTexts knows. Also the shapes it fills, which
// may be text drawn as a path.
class TextRecorder final : public QPaintDevice {
public:
    struct Item {
        QString text;
        QList<QColor> inks; // the pen's colour, or every colour of a gradient pen; none: a pen it cannot read
        QRectF box;         // in the widget's coordinates
        QFont font;
        double opacity = 1;
        QRectF clip; // the painter's own clip, in the widget's coordinates; null: none
    };
    // A filled shape: its box, the colours of its brush, how many outlines it holds.
    struct Shape {
        QRectF box;
        QList<QColor> inks;
        double opacity = 1;
        int outlines = 0;
    };

    explicit TextRecorder(QSize size) : m_size(size), m_engine(this) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    std::vector<Item> items;
    std::vector<Shape> shapes;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    // The colours a brush lays down: its own, each stop of a gradient, none for a pattern or a picture.
    static QList<QColor> inksOf(const QBrush& brush)
    {
        if (const QGradient* gradient = brush.gradient()) {
            QList<QColor> inks;
            for (const QGradientStop& stop : gradient->stops())
                inks << stop.second;
            return inks;
        }
        if (brush.style() == Qt::SolidPattern)
            return {brush.color()};
        return {};
    }

    class Engine final : public QPaintEngine {
    public:
        explicit Engine(TextRecorder* device) : QPaintEngine(QPaintEngine::AllFeatures), m_device(device) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override
        {
            if (state.state() & DirtyPen)
                m_pen = state.pen();
            if (state.state() & DirtyBrush)
                m_brush = state.brush();
            if (state.state() & DirtyTransform)
                m_transform = state.transform();
            if (state.state() & DirtyOpacity)
                m_opacity = state.opacity();
        }
        // Only text, and shapes that may be text, are wanted: every other kind of drawing is taken and
        // dropped here, so no default falls back from one kind to another.
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
        void drawPath(const QPainterPath& path) override
        {
            if (m_brush.style() == Qt::NoBrush || path.isEmpty())
                return;
            int outlines = 0;
            for (int i = 0; i < path.elementCount(); ++i)
                outlines += path.elementAt(i).isMoveTo() ? 1 : 0;
            m_device->shapes.push_back(
                {m_transform.mapRect(path.boundingRect()), inksOf(m_brush), m_opacity, outlines});
        }
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawRects(const QRectF*, int) override {}
        void drawRects(const QRect*, int) override {}
        void drawLines(const QLineF*, int) override {}
        void drawLines(const QLine*, int) override {}
        void drawEllipse(const QRectF&) override {}
        void drawEllipse(const QRect&) override {}
        void drawPoints(const QPointF*, int) override {}
        void drawPoints(const QPoint*, int) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override
        {
            const QFontMetricsF fm(item.font());
            const QRectF box(p.x(), p.y() - fm.ascent(), item.width(), fm.ascent() + fm.descent());
            // What the painter's own clip leaves of the widget (its painter's state, in the same terms).
            QRectF clip;
            if (const QPainter* owner = painter(); owner && owner->hasClipping())
                clip = m_transform.mapRect(owner->clipBoundingRect());
            m_device->items.push_back(
                {item.text(), inksOf(m_pen.brush()), m_transform.mapRect(box), item.font(), m_opacity, clip});
        }
        Type type() const override { return QPaintEngine::User; }

    private:
        TextRecorder* m_device;
        QPen m_pen;
        QBrush m_brush;
        QTransform m_transform;
        double m_opacity = 1;
    };

    QSize m_size;
    mutable Engine m_engine;
};

// How strongly `w` shows through the effects on it and on its parents up to `window`; nothing when one of
// them is of a kind the check cannot read. An opacity's mask and the foot fade fade a scroll view's foot on
// purpose, as its lowest line is meant to show faintly.
std::optional<double> throughEffects(QWidget* w, QWidget* window)
{
    double opacity = 1;
    for (QWidget* a = w; a; a = a->parentWidget()) {
        QGraphicsEffect* effect = a->graphicsEffect();
        if (effect && effect->isEnabled()) {
            if (auto* faded = qobject_cast<QGraphicsOpacityEffect*>(effect))
                opacity *= faded->opacity();
            else if (!dynamic_cast<FootFade*>(effect))
                return std::nullopt;
        }
        if (a == window)
            break;
    }
    return opacity;
}

// Shapes a widget fills that spell its name: at least as many outlines as the name has letters, with no
// text drawn beside them. Read as that text, in the shapes' box and colours.
std::optional<TextRecorder::Item> textAsShapes(QWidget* w, const TextRecorder& recorder)
{
    if (!recorder.items.empty() || recorder.shapes.empty())
        return std::nullopt;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    const QString name = face ? face->text(QAccessible::Name).trimmed() : QString();
    const qsizetype letters = std::count_if(name.begin(), name.end(), [](QChar c) { return !c.isSpace(); });
    if (letters < 2)
        return std::nullopt;
    TextRecorder::Item item{name, {}, {}, QFont(), 1, {}};
    int outlines = 0;
    for (const TextRecorder::Shape& shape : recorder.shapes) {
        outlines += shape.outlines;
        item.box = item.box.isNull() ? shape.box : item.box | shape.box;
        item.inks << shape.inks;
        item.opacity = std::min(item.opacity, shape.opacity);
        if (shape.inks.isEmpty())
            item.inks.clear();
    }
    if (outlines < letters)
        return std::nullopt;
    item.font.setPixelSize(std::max(1, int(std::lround(item.box.height()))));
    return item;
}

// The text `w` draws itself, each piece judged by the pen it is drawn in against the ground under it (so a
// dark mark or an underline beside faint text is not taken for its ink), and, outside a scroll view, reported
// when what clips `w`, or its own painter's clip, cuts it. `cutReported`: the caller reports cuts of the
// widget as a whole already. Returns how many pieces of text it read, or said it cannot read.
int checkDrawnText(QWidget* w, QWidget* window, const QImage& picture, bool cutReported, ViewCheck& out)
{
    const QRect full(w->mapTo(window, QPoint(0, 0)), w->size());
    const QRect seen = unclipped(w, window);
    TextRecorder recorder(w->size());
    if (auto* t = qobject_cast<OruText*>(w)) {
        // The kit's text view draws glyph runs, which carry no text and no place a paint device can read:
        // its lines' box and its colour are known exactly instead.
        if (const auto place = textPlace(t, window))
            recorder.items.push_back(
                {t->text(),
                 {t->currentColor()},
                 QRectF(0, place->top - full.top(), w->width(), place->bottom - place->top),
                 t->style().font(),
                 1,
                 {}});
    } else {
        // The widget's own effect would draw it as a picture, which says nothing of its text: it is read
        // without, and the effect's opacity counted below.
        QGraphicsEffect* own = w->graphicsEffect();
        const bool ownOn = own && own->isEnabled();
        if (ownOn)
            own->setEnabled(false);
        w->render(&recorder, QPoint(), QRegion(), QWidget::RenderFlags());
        if (ownOn)
            own->setEnabled(true);
        if (const auto spelt = textAsShapes(w, recorder))
            recorder.items.push_back(*spelt);
    }
    int read = 0;
    const std::optional<double> through = throughEffects(w, window);
    for (const TextRecorder::Item& item : recorder.items) {
        if (item.text.trimmed().isEmpty())
            continue;
        ++read;
        const QRect drawn = item.box.toAlignedRect().translated(full.topLeft()) & full;
        if (drawn.isEmpty())
            continue;
        QRect box = drawn & seen;
        if (!cutReported && !insideScrollView(w, window) &&
            (drawn.height() - box.height() > 2 || drawn.width() - box.width() > 2))
            out.faults << QStringLiteral("%1 paints \"%2\" cut off: %3x%4 px of its %5x%6 show")
                              .arg(describe(w), item.text.left(40))
                              .arg(box.width())
                              .arg(box.height())
                              .arg(drawn.width())
                              .arg(drawn.height());
        // A field scrolls its text on purpose; anything else its own clip cuts hides part of what it says.
        if (!item.clip.isNull()) {
            const QRect kept = box & item.clip.toAlignedRect().translated(full.topLeft());
            if (!insideScrollView(w, window) && !qobject_cast<QLineEdit*>(w) &&
                (box.height() - kept.height() > 2 || box.width() - kept.width() > 2))
                out.faults << QStringLiteral(
                                  "%1 paints \"%2\" cut off by its own clip: %3x%4 px of its %5x%6 show")
                                  .arg(describe(w), item.text.left(40))
                                  .arg(kept.width())
                                  .arg(kept.height())
                                  .arg(drawn.width())
                                  .arg(drawn.height());
            box = kept;
        }
        if (box.isEmpty())
            continue;
        if (!through || item.inks.isEmpty()) {
            out.faults << QStringLiteral("%1 paints \"%2\" %3: its contrast cannot be read")
                              .arg(describe(w), item.text.left(40),
                                   through ? QStringLiteral("with a patterned pen")
                                           : QStringLiteral("through an effect"));
            continue;
        }
        const MeasuredInk ground = measuredInk(picture, box);
        double ratio = 21;
        QColor ink, under;
        // Each colour the pen lays down (a gradient's every stop), each against every ground: the worst.
        for (const QColor& colour : item.inks) {
            const double a = colour.alphaF() * item.opacity * *through;
            for (const QColor& g : ground.grounds) {
                const QColor blended = QColor::fromRgbF(colour.redF() * a + g.redF() * (1 - a),
                                                        colour.greenF() * a + g.greenF() * (1 - a),
                                                        colour.blueF() * a + g.blueF() * (1 - a));
                // A ground the colour of the ink itself is large text's own strokes, unless it is the
                // commonest.
                const double r = contrastRatio(blended, g);
                if (r < 1.1 && g != ground.background)
                    continue;
                if (r < ratio) {
                    ratio = r;
                    ink = blended;
                    under = g;
                }
            }
        }
        if (!ink.isValid())
            continue;
        const double px =
            item.font.pixelSize() > 0 ? item.font.pixelSize() : item.font.pointSizeF() * 96 / 72;
        const double needed = isLarge(Shown{item.text, px, item.font.weight()}) ? 3.0 : 4.5;
        if (ratio < needed)
            out.faults << QStringLiteral("%1 paints \"%2\" at contrast %3:1 (needs %4:1; ink %5 on %6)")
                              .arg(describe(w), item.text.left(40))
                              .arg(ratio, 0, 'f', 2)
                              .arg(needed, 0, 'f', 1)
                              .arg(ink.name(), under.name());
        if (out.worstContrast == 0 || ratio < out.worstContrast) {
            out.worstContrast = ratio;
            out.worstText = item.text.left(40);
        }
    }
    return read;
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
        const QRect full(w->mapTo(window, QPoint(0, 0)), w->size());
        const QRect seen = unclipped(w, window);
        if (seen != full && w->window() == window) { // a window of its own (a file window) is checked alone
            // Outside a scroll view nothing cuts text on purpose: a parent of fixed size that is too small
            // for it (or the window's edge) hides part of what it says.
            QRect drawn = full;
            if (auto* t = qobject_cast<OruText*>(w))
                if (const auto place = textPlace(t, window))
                    drawn = QRect(full.left(), int(std::floor(place->top)), full.width(),
                                  int(std::ceil(place->bottom - place->top)));
            const QRect cut = drawn & seen;
            if (!insideScrollView(w, window) &&
                (drawn.height() - cut.height() > 2 || drawn.width() - cut.width() > 2))
                out.faults << QStringLiteral("%1 is cut off: %2x%3 px of its %4x%5 show")
                                  .arg(describe(w))
                                  .arg(cut.width())
                                  .arg(cut.height())
                                  .arg(drawn.width())
                                  .arg(drawn.height());
            // What shows of it is still read by its pen.
            if (!inactive(w, window) && !covered(w, window))
                checkDrawnText(w, window, picture, true, out);
            continue;
        }
        if (inactive(w, window))
            continue; // inactive controls are exempt from contrast
        if (covered(w, window))
            continue;
        // Inside the frame a field or a framed label draws: its border is not its text.
        QRect box = full;
        if (qobject_cast<QLineEdit*>(w))
            box = full.adjusted(4, 4, -4, -4);
        else if (qobject_cast<QLabel*>(w))
            box = QRect(w->mapTo(window, w->contentsRect().topLeft()), w->contentsRect().size());
        // The pen each piece of text is drawn in, against its ground; then the picture, which also shows
        // what the pen does not say (an effect, a fade). Text drawn as a picture has no pen to read: the
        // picture alone would take a dark mark beside it for its ink, so it is named rather than passed.
        if (checkDrawnText(w, window, picture, true, out) == 0)
            out.faults << QStringLiteral("%1 draws its text as a picture: its contrast cannot be read")
                              .arg(describe(w));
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

// Text a widget paints itself (tab names, tags): its pen against the ground it is drawn on, and what its
// parents cut off.
void checkPaintedTexts(QWidget* window, const QImage& picture, ViewCheck& out)
{
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->window() != window || w->size().isEmpty() || shownText(w) ||
            inactive(w, window) || covered(w, window))
            continue;
        checkDrawnText(w, window, picture, false, out);
    }
}

// What is drawn is what is read: every text a widget draws (its own paint event, the style's drawing for it,
// the kit's text lines) is held by what assistive technology reads of the widget or of a container that
// speaks for it (a name, a description, a value, a text interface's text).

// Whitespace folded, and direction controls (an isolate round a name) left out: they draw nothing.
QString foldedSpace(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c.category() != QChar::Other_Format)
            out += c;
    return out.simplified();
}

// All assistive technology reads of `w` and of the containers up to `window` that speak for it.
QString readOf(QWidget* w, QWidget* window)
{
    QStringList parts;
    for (QWidget* a = w; a; a = a == window ? nullptr : a->parentWidget()) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(a);
        if (!face || !face->isValid() || face->state().invisible)
            continue;
        parts << face->text(QAccessible::Name) << face->text(QAccessible::Description)
              << face->text(QAccessible::Value);
        if (QAccessibleTextInterface* text = face->textInterface())
            parts << text->text(0, text->characterCount());
    }
    return foldedSpace(parts.join(QLatin1Char('\n')));
}

bool wordChar(QChar c)
{
    return c.isLetterOrNumber();
}

// Whether `read` holds `drawn`. An initial is held by a word it begins. An elided text ("Back up every ni…",
// "Ada…velace") is held when each part around its ellipsis is, in order; a part is matched as whole words
// except where the ellipsis cut it.
bool holdsDrawn(const QString& read, const QString& drawn)
{
    // An initial (a person's, a Nook's) stands for the name it begins, read as a whole.
    if (drawn.size() == 1 && drawn.front().isLetter()) {
        for (qsizetype at = read.indexOf(drawn, 0, Qt::CaseInsensitive); at >= 0;
             at = read.indexOf(drawn, at + 1, Qt::CaseInsensitive))
            if (at == 0 || !wordChar(read[at - 1]))
                return true;
        return false;
    }
    const QStringList parts = drawn.split(QChar(0x2026));
    qsizetype from = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString part = parts[i].trimmed();
        if (part.isEmpty())
            continue;
        const bool cutBefore = i > 0;
        const bool cutAfter = i + 1 < parts.size();
        qsizetype at = read.indexOf(part, from);
        for (; at >= 0; at = read.indexOf(part, at + 1)) {
            const qsizetype end = at + part.size();
            const bool startOk = cutBefore || !wordChar(part.front()) || at == 0 || !wordChar(read[at - 1]);
            const bool endOk =
                cutAfter || !wordChar(part.back()) || end == read.size() || !wordChar(read[end]);
            if (startOk && endOk)
                break;
        }
        if (at < 0)
            return false;
        from = at + part.size();
    }
    return true;
}

// A password's dots: drawn for a secret no reader should speak.
bool onlyMask(const QString& text)
{
    for (QChar c : text)
        if (!c.isSpace() && c != QChar(0x2022) && c != QChar(0x25CF) && c != QLatin1Char('*'))
            return false;
    return true;
}

// The texts `w` draws itself, each as one line.
QStringList drawnTexts(QWidget* w)
{
    QStringList out;
    if (auto* t = qobject_cast<OruText*>(w)) {
        if (!t->text().trimmed().isEmpty() && !t->size().isEmpty())
            out = t->linesAt(t->width());
        return out;
    }
    TextRecorder recorder(w->size());
    w->render(&recorder, QPoint(), QRegion(), QWidget::RenderFlags());
    for (const TextRecorder::Item& item : recorder.items)
        out << item.text;
    return out;
}

void checkDrawnIsRead(QWidget* window, ViewCheck& out)
{
    QList<QWidget*> all = window->findChildren<QWidget*>();
    all.prepend(window);
    for (QWidget* w : std::as_const(all)) {
        if (!w->isVisibleTo(window) || w->window() != window || w->size().isEmpty())
            continue;
        QString read;
        bool readYet = false;
        for (const QString& text : drawnTexts(w)) {
            const QString drawn = foldedSpace(text);
            if (drawn.isEmpty() || onlyMask(drawn))
                continue;
            if (!readYet) {
                read = readOf(w, window);
                readYet = true;
            }
            if (!holdsDrawn(read, drawn))
                out.faults << QStringLiteral("%1 draws \"%2\", which assistive technology does not read")
                                  .arg(describe(w), forReport(drawn));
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
    // The ground: the commonest colour, and every other that covers a quarter of the box and of its rim
    // (text keeps off the rim; an underline or a focus ring is a small part of the box). A busy ground has
    // several, and the text must stand out from each.
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[picture.pixel(x, y) | 0xFF000000u];
    QHash<QRgb, int> rim;
    int rimPixels = 0;
    const auto onRim = [&](int x, int y) {
        ++rim[picture.pixel(x, y) | 0xFF000000u];
        ++rimPixels;
    };
    for (int x = r.left(); x <= r.right(); ++x) {
        onRim(x, r.top());
        if (r.bottom() != r.top())
            onRim(x, r.bottom());
    }
    for (int y = r.top() + 1; y < r.bottom(); ++y) {
        onRim(r.left(), y);
        if (r.right() != r.left())
            onRim(r.right(), y);
    }
    const qint64 boxPixels = qint64(r.width()) * r.height();
    QList<QColor> ground;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            out.background = QColor(it.key());
        }
        if (it.value() * 4 >= boxPixels && rim.value(it.key()) * 4 >= rimPixels)
            ground << QColor(it.key());
    }
    if (!ground.contains(out.background))
        ground << out.background;
    out.grounds = ground;
    // How far a pixel stands out: from the ground colour nearest to it.
    const auto standOut = [&](QRgb pixel) {
        double least = 21;
        for (const QColor& g : std::as_const(ground))
            least = std::min(least, contrastRatio(QColor(pixel), g));
        return least;
    };
    // The ink is what a few pixels at least reach: a stray dark pixel beside faint text is not its ink.
    struct Level {
        double ratio;
        QRgb colour;
        int pixels;
    };
    // A ground that shades (a gradient) differs a little everywhere: only what stands out by half again
    // counts as marks when judging how many pixels make the ink.
    std::vector<Level> levels;
    int marked = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double ratio = standOut(it.key());
        if (ratio > 1.0 + 1e-9)
            levels.push_back({ratio, it.key(), it.value()});
        if (ratio >= 1.5)
            marked += it.value();
    }
    out.ink = out.background;
    out.ratio = 1;
    if (levels.empty())
        return out;
    std::sort(levels.begin(), levels.end(), [](const Level& a, const Level& b) { return a.ratio > b.ratio; });
    const int enough = std::max(3, marked / 50);
    int seen = 0;
    for (const Level& level : levels) {
        seen += level.pixels;
        if (seen >= enough || &level == &levels.back()) {
            out.ratio = level.ratio;
            out.ink = QColor(level.colour);
            // The ground colour the ink stands out least from.
            for (const QColor& g : std::as_const(ground))
                if (std::abs(contrastRatio(out.ink, g) - out.ratio) < 1e-9)
                    out.background = g;
            break;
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
    checkPlacedOverlaps(window, out);
    checkTexts(window, picture, out);
    checkPaintedTexts(window, picture, out);
    checkDrawnIsRead(window, out);
    out.faults.removeDuplicates();
    return out;
}

void expectSoundView(QWidget* window, const QString& name)
{
    const ViewCheck check = checkView(window);
    // One file per view, replaced whole: test processes run side by side, and a shared file appended to by
    // each would interleave their lines. `cat screenshots/contrast/*.txt` gives the table.
    const QString dir = QStringLiteral(ORU_TEST_OUTPUT_DIR "/screenshots/contrast");
    QString file = name;
    file.replace(QLatin1Char('/'), QLatin1Char('_'));
    QDir().mkpath(dir);
    QSaveFile out(dir + QLatin1Char('/') + file + QStringLiteral(".txt"));
    if (out.open(QIODevice::WriteOnly | QIODevice::Text)) {
        QTextStream(&out) << name << '\t' << QString::number(check.worstContrast, 'f', 2) << '\t'
                          << check.worstText << '\n';
        out.commit();
    }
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
