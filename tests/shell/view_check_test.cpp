// The view check's rule for vertical placement: what a row centres, a control's one line of text, and texts
// that share a line.
#include "app/shell/controls/big_button.h"
#include "app/shell/controls/press.h"
#include "app/shell/layout/flow_layout.h"
#include "app/shell/look/app_icon.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"
#include "shell/kit_fixture.h"
#include "support/view_check.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace oru::test {
namespace {

// A square drawn in the middle of its box, as a chevron or a value marker is.
QWidget* marker()
{
    auto* w = new QWidget;
    w->setFixedSize(12, 12);
    w->setAutoFillBackground(true);
    return w;
}

// A 48 px row: a title and a chevron, each placed as asked.
QWidget* settingsRow(Qt::Alignment title, Qt::Alignment chevron)
{
    auto* row = new QWidget;
    row->setFixedHeight(48);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    // With an empty alignment the layout may give the title the row's full height, and the text
    // then sits where its own alignment puts it. AlignVCenter keeps the title at its preferred
    // height and centres that box in the 48 px.
    line->addWidget(new OruText(QStringLiteral("Software updates")), 1, title);
    line->addWidget(marker(), 0, chevron);
    return row;
}

// Picks out the placement faults by words in their messages, so that a contrast or clipping fault
// in the same window does not sway these cases. If the checker's wording changes, this returns an
// empty list and the cases that expect a fault fail.
QStringList alignmentFaults(QWidget* window)
{
    QStringList out;
    for (const QString& fault : checkView(window).faults)
        if (fault.contains(QLatin1String("middle")) || fault.contains(QLatin1String("baseline")))
            out << fault;
    return out;
}

TEST(ViewCheckAlignment, RowsControlsAndSharedLines)
{
    // The widget is built by a function, not stored, so it comes into being only when its case
    // runs and goes into a window of its own.
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
        bool fault;
    };
    const Case cases[] = {
        {"a title at the top of a row that centres its chevron",
         [] { return settingsRow({}, Qt::AlignVCenter); }, true},
        {"a title centred beside its centred chevron",
         [] { return settingsRow(Qt::AlignVCenter, Qt::AlignVCenter); }, false},
        {"a row that centres nothing keeps its items where they are",
         [] { return settingsRow({}, Qt::AlignTop); }, false},
        {"a button's label at its top",
         [] {
             auto* label = new OruText(QStringLiteral("Keep it on"));
             auto* press = new Press(
                 label, [] {}, QStringLiteral("Keep it on"));
             // The button has to be taller than the label's line, or top and middle would be the
             // same place.
             press->setFixedHeight(36);
             return static_cast<QWidget*>(press);
         },
         true},
        {"a button's label in its middle",
         [] {
             auto* label = new OruText(QStringLiteral("Keep it on"));
             // This alignment is the one difference from the case before, so the pair shows that
             // the text's position inside its box is judged, and not the box itself.
             label->setAlignment(Qt::AlignCenter);
             auto* press = new Press(
                 label, [] {}, QStringLiteral("Keep it on"));
             press->setFixedHeight(36);
             return static_cast<QWidget*>(press);
         },
         false},
        {"a link raised above the sentence's baseline",
         [] {
             auto* sentence = new QWidget;
             auto* flow = new FlowLayout(sentence, 4);
             flow->setContentsMargins(0, 0, 0, 0);
             // The words sit 3 px lower in their cell than the link in its own.
             auto* words = new QWidget;
             // The extra container is what shifts the words: its 3 px top margin lowers their
             // baseline while the link beside it stays where the flow puts it.
             auto* column = new QVBoxLayout(words);
             column->setContentsMargins(0, 3, 0, 0);
             column->addWidget(new OruText(QStringLiteral("I agree to the")));
             flow->addWidget(words);
             flow->addWidget(new Press(
                 new OruText(QStringLiteral("Terms")), [] {}, QStringLiteral("Terms")));
             return sentence;
         },
         true},
        {"a link on the sentence's baseline",
         [] {
             auto* sentence = new QWidget;
             auto* flow = new FlowLayout(sentence, 4);
             flow->setContentsMargins(0, 0, 0, 0);
             // The same sentence with the text put straight into the flow, so both baselines start
             // from the same top.
             flow->addWidget(new OruText(QStringLiteral("I agree to the")));
             flow->addWidget(new Press(
                 new OruText(QStringLiteral("Terms")), [] {}, QStringLiteral("Terms")));
             return sentence;
         },
         false},
        {"the labels of stacked buttons side by side, their icons of different sizes",
         [] {
             auto* pair = new QWidget;
             auto* line = new QHBoxLayout(pair);
             line->setContentsMargins(0, 0, 0, 0);
             // Icon and label are stacked here, and the icons are 20 and 22 px, so the two labels
             // may not line up exactly. That difference comes from the icons and must not be
             // reported as a baseline fault.
             line->addWidget(new BigButton({.label = QStringLiteral("Connect a phone"),
                                            .accent = true,
                                            .icon = new OruIcon(OruIcons::qr(), 20, ColorRole::OnAccent),
                                            .height = 64,
                                            .horizontal = false}),
                             1);
             line->addWidget(new BigButton({.label = QStringLiteral("Open Oru"),
                                            .icon = new OruAppIcon(22, 6),
                                            .height = 64,
                                            .horizontal = false}),
                             1);
             return pair;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitWindow win;
        win.put(c.make());
        // The stretch takes the height left over in the window, so the widget under test keeps its
        // own height instead of growing with the window.
        win.layout->addStretch(1);
        win.show();
        const QStringList faults = alignmentFaults(win.window.get());
        // Compares just whether there is a placement fault, not which one. The text of the faults
        // is printed when the two disagree.
        EXPECT_EQ(!faults.isEmpty(), c.fault) << faults.join("\n").toStdString();
    }
}

} // namespace
} // namespace oru::test

namespace oru::test {
namespace {

// A ground of fine dark and light stripes, as a busy picture behind text is.
class BusyGround : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The pattern repeats every 4 px: columns 0 and 1 are dark, 2 and 3 are light, 4 and 5 are
        // dark again. Strokes of text above it therefore meet both grounds, and no single
        // background colour describes it.
        for (int x = 0; x < width(); x += 4) {
            p.fillRect(x, 0, 2, height(), QColor(0x10, 0x10, 0x10));
            p.fillRect(x + 2, 0, 2, height(), QColor(0xF4, 0xF4, 0xF4));
        }
    }
};

// A label with a dark mark beside its text: a speck (an icon's tip), a bullet, an underline. A negative top
// counts from the foot.
class MarkedLabel : public QLabel {
public:
    MarkedLabel(const QString& text, QRect mark) : QLabel(text), m_mark(mark) {}

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The text goes first and the mark on top, so where they meet the mark's black replaces
        // the ink.
        QLabel::paintEvent(event);
        QPainter p(this);
        // Works on a copy, because the stored rectangle must keep its negative top: the real
        // position depends on the height at each paint. With top -2 and a label 20 px high, the
        // mark lands on row 18. moveTop shifts the rectangle, where setTop would stretch it.
        QRect mark = m_mark;
        if (mark.top() < 0)
            mark.moveTop(height() + mark.top());
        p.fillRect(mark, Qt::black);
    }

private:
    QRect m_mark;
};

// A label that draws its text into a picture first, as a cached or shaded label would.
class PictureLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPixmap picture(size());
        // A new pixmap has undefined contents, so it is cleared first. Transparent keeps the
        // window's ground visible round the letters.
        picture.fill(Qt::transparent);
        {
            // The inner block ends this painter before the pixmap is drawn below. The widget
            // itself then receives an image and no text call.
            QPainter text(&picture);
            text.setPen(palette().color(QPalette::WindowText));
            text.drawText(rect(), int(alignment()), this->text());
        }
        QPainter(this).drawPixmap(0, 0, picture);
    }
};

// A label's text at 13 px in the given ink.
template <typename Label> Label* inInk(Label* l, QColor ink)
{
    // A size in pixels keeps the text at 13 px whatever the platform's default font size or screen
    // resolution. Font and palette are copied, changed and set back, since the getters give
    // read-only access.
    QFont font = l->font();
    font.setPixelSize(13);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, ink);
    l->setPalette(palette);
    return l;
}

QWidget* marked(QColor ink, QRect mark)
{
    return inInk(new MarkedLabel(QStringLiteral("Backed up last night"), mark), ink);
}

// The kit's text view in `ink`, with a 3x3 dark mark its cell paints under the end of its line.
class MarkedCell : public QWidget {
public:
    explicit MarkedCell(QColor ink)
    {
        TextStyle style = Look(false).ui(13);
        // The colour is set by hand and the role cleared, so that the style names its ink in one
        // way alone.
        style.color = ink;
        style.role.reset();
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new OruText(QStringLiteral("Backed up last night"), style));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // A parent paints before its children, so this mark lies under the text view, unlike
        // MarkedLabel's, which is drawn over the text. In a cell of 200 by 20 it covers columns
        // 194 to 196 and rows 9 to 11.
        QPainter(this).fillRect(width() - 6, height() / 2 - 1, 3, 3, Qt::black);
    }
};

const QRect kSpeck(1, 1, 1, 1);
const QRect kBullet(1, 1, 3, 3);
// The -2 is resolved by MarkedLabel against its own height, which puts this line in the second row
// from the bottom.
const QRect kUnderline(0, -2, 60, 1);

// A tab that paints its own name, as the dashboard's tabs and Activity's tags do.
class PaintedTab : public QWidget {
public:
    explicit PaintedTab(QColor ink, QWidget* parent = nullptr) : QWidget(parent), m_ink(ink)
    {
        setFixedSize(120, 32);
        // Names the tab with the very word it paints. Without it the view check could also report
        // text that is not read aloud, and the sound cases below allow no fault of any kind.
        setAccessibleName(QStringLiteral("Family"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QFont font = p.font();
        font.setPixelSize(13);
        p.setFont(font);
        p.setPen(m_ink);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Family"));
    }

private:
    QColor m_ink;
};

// A widget of a tab's size that paints as it is told, named for the text it shows.
class PaintedBy : public QWidget {
public:
    // The callback gets the painter with the 13 px font already set, together with the widget's
    // rectangle, so a helper adds just its pen and its drawing call. It runs at each paint, which
    // is why the helpers capture their colours by value.
    explicit PaintedBy(std::function<void(QPainter&, const QRect&)> paint) : m_paint(std::move(paint))
    {
        setFixedSize(120, 32);
        setAccessibleName(QStringLiteral("Family"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QFont font = p.font();
        font.setPixelSize(13);
        p.setFont(font);
        m_paint(p, rect());
    }

private:
    std::function<void(QPainter&, const QRect&)> m_paint;
};

// "Family" as a path of its glyphs, filled in `ink`.
QWidget* pathText(QColor ink)
{
    return new PaintedBy([ink](QPainter& p, const QRect& box) {
        QPainterPath path;
        // addText takes the start of the baseline, not a box. In the 32 px high widget the
        // baseline is at 16 + 5 = 21. Filling the path sends an outline to the paint engine, so a
        // checker that looks for text calls alone would miss it.
        path.addText(QPointF(30, box.height() / 2.0 + 5), p.font(), QStringLiteral("Family"));
        p.fillPath(path, ink);
    });
}

// "Family" in a pen whose brush runs from one ink to another.
QWidget* gradientText(QColor from, QColor to)
{
    return new PaintedBy([from, to](QPainter& p, const QRect& box) {
        // The gradient runs across the whole 120 px box while the word sits in its middle, so the
        // letters take colours from the middle of the run and not the end colours. From kInk to
        // kFaint the centre is about 0x6E grey.
        QLinearGradient ink(box.topLeft(), box.topRight());
        ink.setColorAt(0, from);
        ink.setColorAt(1, to);
        p.setPen(QPen(QBrush(ink), 1));
        p.drawText(box, Qt::AlignCenter, QStringLiteral("Family"));
    });
}

// "Family" in `ink`, its painter clipped to the top `rows` rows first.
QWidget* clippedText(QColor ink, int rows)
{
    return new PaintedBy([ink, rows](QPainter& p, const QRect& box) {
        // The clip has to be set before the text is drawn to have any effect on it. Of 32 rows, a
        // value of 16 keeps rows 0 to 15 and cuts the centred word through its middle; 32 cuts
        // nothing.
        p.setClipRect(QRect(0, 0, box.width(), rows));
        p.setPen(ink);
        p.drawText(box, Qt::AlignCenter, QStringLiteral("Family"));
    });
}

// `w` under an effect: on itself, or on a box round it.
template <typename Effect> QWidget* underEffect(QWidget* w, bool onParent, std::function<void(Effect*)> set)
{
    QWidget* holder = w;
    if (onParent) {
        // The wrapper has no margins, so the widget looks the same as without it. Only the place
        // of the effect changes, which shows whether an effect set on an ancestor is taken into
        // account.
        holder = new QWidget;
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(w);
    }
    // The effect is a child of its holder, which also takes ownership of it in setGraphicsEffect,
    // so nothing here has to delete it.
    auto* effect = new Effect(holder);
    set(effect);
    holder->setGraphicsEffect(effect);
    return holder;
}

// Opacity mixes the ink with the ground. On white, kInk (0x22 = 34) at 25 % becomes 0.25 * 34 +
// 0.75 * 255, about 200 or 0xC8, which is fainter than kFaint. At 90 % it is about 56 or 0x38 and
// stays dark.
QWidget* atOpacity(QWidget* w, double opacity, bool onParent = false)
{
    return underEffect<QGraphicsOpacityEffect>(
        w, onParent, [opacity](QGraphicsOpacityEffect* e) { e->setOpacity(opacity); });
}

// A painted tab inside a box of the given height: shorter than the tab, the box cuts it off.
QWidget* inBox(QColor ink, int height)
{
    auto* box = new QWidget;
    box->setFixedHeight(height);
    // With no layout the tab stays at the top left at its full 32 px, and the box clips its child.
    // A box of 14 shows rows 0 to 13, less than the upper half of a word centred on row 16. Laying
    // the tab out would change what is tested.
    new PaintedTab(ink, box);
    return box;
}

// The parent is for labels that are placed by hand with setGeometry; without one, the label is
// left to whoever takes the returned widget.
QLabel* label(const QString& text, QColor ink, QWidget* parent = nullptr)
{
    return inInk(new QLabel(text, parent), ink);
}

// The two inks lie far apart on a white ground: by the WCAG formula kFaint has a contrast of about
// 1.9 to 1 and kInk about 15.9 to 1. A slight change in how the ink is sampled should not move
// either across the limit.
const QColor kFaint(0xBB, 0xBB, 0xBB);
const QColor kInk(0x22, 0x22, 0x22);

// Each planted fault is reported with the words given; each sound twin is not.
TEST(ViewCheckPlantedFaults, EachIsReported)
{
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
        const char* fault; // nullptr: sound
    };
    const Case cases[] = {
        {"faint text on a busy ground",
         [] {
             auto* ground = new BusyGround;
             ground->setFixedHeight(40);
             auto* line = new QVBoxLayout(ground);
             // This grey is near the middle between the stripes: about 4.1 to 1 on the light ones
             // and 4.2 to 1 on the dark ones. Judging it against just one stripe colour would not
             // make it stand out much more.
             line->addWidget(label(QStringLiteral("Backed up last night"), QColor(0x77, 0x77, 0x77)));
             return static_cast<QWidget*>(ground);
         },
         "contrast"},
        {"faint text beside one dark pixel", [] { return marked(kFaint, kSpeck); }, "contrast"},
        {"dark text beside one dark pixel", [] { return marked(kInk, kSpeck); }, nullptr},
        {"faint text beside a 3x3 dark mark", [] { return marked(kFaint, kBullet); }, "contrast"},
        {"dark text beside a 3x3 dark mark", [] { return marked(kInk, kBullet); }, nullptr},
        {"faint text over a dark underline", [] { return marked(kFaint, kUnderline); }, "contrast"},
        {"dark text over a dark underline", [] { return marked(kInk, kUnderline); }, nullptr},
        {"faint kit text beside a 3x3 dark mark",
         [] { return static_cast<QWidget*>(new MarkedCell(kFaint)); }, "contrast"},
        {"dark kit text beside a 3x3 dark mark", [] { return static_cast<QWidget*>(new MarkedCell(kInk)); },
         nullptr},
        {"text drawn as a picture",
         [] { return static_cast<QWidget*>(new PictureLabel(QStringLiteral("Backed up last night"))); },
         "as a picture"},
        {"faint text painted by its widget", [] { return static_cast<QWidget*>(new PaintedTab(kFaint)); },
         "paints"},
        {"dark text painted by its widget", [] { return static_cast<QWidget*>(new PaintedTab(kInk)); },
         nullptr},
        {"dark text painted by a widget under a 25 % opacity effect",
         [] { return atOpacity(new PaintedTab(kInk), 0.25); }, "contrast"},
        {"dark text painted by a widget inside a box under a 25 % opacity effect",
         [] { return atOpacity(new PaintedTab(kInk), 0.25, true); }, "contrast"},
        {"dark text painted by a widget under a 90 % opacity effect",
         [] { return atOpacity(new PaintedTab(kInk), 0.9); }, nullptr},
        {"a dark label under a 25 % opacity effect",
         [] { return atOpacity(label(QStringLiteral("Backed up last night"), kInk), 0.25); }, "contrast"},
        {"dark text painted by a widget under a blur",
         [] {
             // A blur spreads each pixel into its neighbours, so no single ink is left to compare.
             // The check is expected to say that it cannot judge the text, not to pass it in
             // silence.
             return underEffect<QGraphicsBlurEffect>(new PaintedTab(kInk), false,
                                                     [](QGraphicsBlurEffect* e) { e->setBlurRadius(2); });
         },
         "cannot be read"},
        {"faint text drawn as a path", [] { return pathText(kFaint); }, "contrast"},
        {"dark text drawn as a path", [] { return pathText(kInk); }, nullptr},
        {"text in a faint gradient pen", [] { return gradientText(kFaint, QColor(0xCC, 0xCC, 0xCC)); },
         "contrast"},
        {"text in a gradient pen from dark to faint", [] { return gradientText(kInk, kFaint); }, "contrast"},
        {"text in a dark gradient pen", [] { return gradientText(kInk, QColor(0x33, 0x33, 0x33)); }, nullptr},
        {"text in a patterned pen",
         [] {
             return new PaintedBy([](QPainter& p, const QRect& box) {
                 // A dense pattern brush paints a part of the pixels and lets the ground through
                 // the rest, so kInk alone does not tell how dark the letters look. As with the
                 // blur, an open answer is expected.
                 p.setPen(QPen(QBrush(kInk, Qt::Dense4Pattern), 1));
                 p.drawText(box, Qt::AlignCenter, QStringLiteral("Family"));
             });
         },
         "cannot be read"},
        {"text cut by its own painter's clip", [] { return clippedText(kInk, 16); }, "its own clip"},
        {"text inside its own painter's clip", [] { return clippedText(kInk, 32); }, nullptr},
        {"faint text painted by a widget its parent cuts off", [] { return inBox(kFaint, 14); }, "cut off"},
        {"faint text painted by a widget its parent cuts, read where it shows",
         [] { return inBox(kFaint, 14); }, "contrast"},
        {"dark text painted by a widget its parent cuts off", [] { return inBox(kInk, 14); }, "cut off"},
        {"dark text painted by a widget inside a parent that holds it", [] { return inBox(kInk, 32); },
         nullptr},
        {"a faint placeholder",
         [] {
             auto* edit = new QLineEdit;
             edit->setPlaceholderText(QStringLiteral("Your full name"));
             QPalette palette = edit->palette();
             // The field's ground is fixed to white, so the result depends on the placeholder's
             // colour and not on the theme's Base.
             palette.setColor(QPalette::Base, Qt::white);
             // The placeholder has its own palette role, separate from Text. This grey gives about
             // 1.6 to 1 on white.
             palette.setColor(QPalette::PlaceholderText, QColor(0xCC, 0xCC, 0xCC));
             edit->setPalette(palette);
             return static_cast<QWidget*>(edit);
         },
         "contrast"},
        {"a readable placeholder",
         [] {
             auto* edit = new QLineEdit;
             edit->setPlaceholderText(QStringLiteral("Your full name"));
             QPalette palette = edit->palette();
             palette.setColor(QPalette::Base, Qt::white);
             // About 7 to 1 on white. The text and the ground are those of the case before, so the
             // colour alone decides.
             palette.setColor(QPalette::PlaceholderText, QColor(0x59, 0x59, 0x59));
             edit->setPalette(palette);
             return static_cast<QWidget*>(edit);
         },
         nullptr},
        {"a label cut off by a parent of fixed height",
         [] {
             auto* box = new QWidget;
             box->setFixedHeight(9);
             // The label is 20 px high in a box of 9, so its lower 11 rows are not shown. Its own
             // geometry is large enough for its text: the fault can be found only by looking at
             // the parent.
             label(QStringLiteral("Restore from a backup"), kInk, box)->setGeometry(0, 0, 200, 20);
             return box;
         },
         "cut off"},
        {"a label inside a parent of fixed height that holds it",
         [] {
             auto* box = new QWidget;
             box->setFixedHeight(24);
             // The same label in a box of 24, which holds its 20 rows with 4 to spare.
             label(QStringLiteral("Restore from a backup"), kInk, box)->setGeometry(0, 0, 200, 20);
             return box;
         },
         nullptr},
        {"two labels placed one over the other, outside a layout",
         [] {
             auto* box = new QWidget;
             box->setFixedHeight(30);
             label(QStringLiteral("Restore from a backup"), kInk, box)->setGeometry(0, 0, 200, 20);
             // The first label covers columns 0 to 199 and rows 0 to 19, this one columns 40 to
             // 239 and rows 6 to 25, so they share an area of 160 by 14. Both fit in the 30 px
             // box, which keeps clipping out of this case.
             label(QStringLiteral("Set up a new Oru"), kInk, box)->setGeometry(40, 6, 200, 20);
             return box;
         },
         "placed over"},
        {"two labels placed side by side, outside a layout",
         [] {
             auto* box = new QWidget;
             box->setFixedHeight(30);
             label(QStringLiteral("Restore"), kInk, box)->setGeometry(0, 0, 100, 20);
             // The first label ends at column 99 and this one starts at 110, so the rectangles do
             // not touch.
             label(QStringLiteral("Set up"), kInk, box)->setGeometry(110, 0, 100, 20);
             return box;
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitWindow win;
        // A plain white ground, painted by the window itself, gives the inks above a known
        // contrast in place of the one the theme would give.
        win.window->setPalette(QPalette(Qt::white));
        win.window->setAutoFillBackground(true);
        win.put(c.make());
        win.layout->addStretch(1);
        // Wide enough for the labels placed by hand, which reach column 239, so the window's edge
        // adds no clipping of its own.
        win.window->resize(320, 200);
        win.show();
        const QStringList faults = checkView(win.window.get()).faults;
        // A planted case needs its words somewhere among the faults, and others may stand beside
        // them: the faint tab in a short box is listed twice, once for "cut off" and once for
        // "contrast". A sound case must have no fault at all, whatever its kind.
        if (c.fault) {
            EXPECT_TRUE(faults.join("\n").contains(QLatin1String(c.fault)))
                << faults.join("\n").toStdString();
        } else {
            EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
        }
    }
}

} // namespace
} // namespace oru::test

namespace oru::test {
namespace {

// A widget that paints a text of its own (a count, a code) and reads as whatever it is given, if anything.
class PaintsText : public QWidget {
public:
    // Unlike PaintedTab, this sets no accessible name, so the painted text is unknown to assistive
    // technology until a case adds a name.
    explicit PaintsText(const QString& text, QWidget* parent = nullptr) : QWidget(parent), m_text(text)
    {
        setFixedSize(160, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(Qt::black);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    QString m_text;
};

// Returns the widget it was given, so a case can wrap it round a constructor. Leaving out the
// description sets an empty one.
QWidget* named(QWidget* w, const QString& name, const QString& description = {})
{
    w->setAccessibleName(name);
    w->setAccessibleDescription(description);
    return w;
}

// A plain container holding one view.
QWidget* holding(QWidget* inside)
{
    // The box gets no accessible name here. It speaks for its content only when a case wraps it in
    // named().
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(inside);
    return box;
}

OruText* hiddenText(const QString& text)
{
    auto* t = new OruText(text);
    // The text is still drawn; it is only withheld from assistive technology, so a container has
    // to speak for it.
    t->setAccessibleHidden(true);
    return t;
}

// Every text a view draws is read by assistive technology from the view or a container that speaks for it.
TEST(ViewCheckDrawnIsRead, EachPlantedFaultIsReported)
{
    // The lambdas below capture this by reference, which holds because they are called in the loop
    // of this same function.
    const QString code = QStringLiteral("482 913");
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
        bool fault;
    };
    // A number has to match as a whole: a painted "12" counts as read in "12 devices" but not in
    // "312 devices", where a plain substring search would find it.
    const Case cases[] = {
        {"a code label whose accessible name replaces its digits",
         [&] { return named(new QLabel(code), QStringLiteral("Code to type")); }, true},
        {"a code label named, with its digits as its description",
         [&] { return named(new QLabel(code), QStringLiteral("Code to type"), code); }, false},
        {"the kit's text named over its digits",
         [&] { return named(new OruText(code), QStringLiteral("Pairing code")); }, true},
        {"the kit's text named, with its digits as its description",
         [&] { return named(new OruText(code), QStringLiteral("Pairing code"), code); }, false},
        {"a count painted with no accessible text", [] { return new PaintsText(QStringLiteral("12")); },
         true},
        {"a count painted, named with it",
         [] { return named(new PaintsText(QStringLiteral("12")), QStringLiteral("12 devices")); }, false},
        {"a count painted, named with a longer number that holds its digits",
         [] { return named(new PaintsText(QStringLiteral("12")), QStringLiteral("312 devices")); }, true},
        {"text painted by an unnamed child of a plain container",
         [] { return holding(new PaintsText(QStringLiteral("Backed up"))); }, true},
        {"text painted by an unnamed child of a container named with it",
         [] {
             // The name may say more than the child paints: "Backed up" is the start of "Backed up
             // last night", so it counts as read.
             return named(holding(new PaintsText(QStringLiteral("Backed up"))),
                          QStringLiteral("Backed up last night"));
         },
         false},
        {"the kit's text hidden from the bus in a plain container",
         [] { return holding(hiddenText(QStringLiteral("Copied"))); }, true},
        {"the kit's text hidden from the bus in a button named with it",
         [] {
             // The hidden text is covered by the button's own name. The same kind of text in an
             // unnamed box, one case earlier, is reported.
             return static_cast<QWidget*>(new Press(
                 hiddenText(QStringLiteral("Copy code")), [] {}, QStringLiteral("Copy code")));
         },
         false},
        {"text painted elided, its whole on the bus",
         [] {
             // Text cut with an ellipsis is compared by the part that is left, even when the cut
             // falls inside a word: "Backup from Mar" begins "Backup from March 3".
             return named(new PaintsText(QStringLiteral("Backup from Mar") + QChar(0x2026)),
                          QStringLiteral("Backup from March 3"));
         },
         false},
        {"text painted elided in the middle, its whole on the bus",
         [] {
             // With the ellipsis in the middle there are two parts to find: "Ada" opens the full
             // name and "velace" closes it.
             return named(new PaintsText(QStringLiteral("Ada") + QChar(0x2026) + QStringLiteral("velace")),
                          QStringLiteral("Ada Lovelace"));
         },
         false},
        {"text painted elided, the bus holding something else",
         [] {
             // An ellipsis is no excuse by itself. The name stops at "Backup", so the painted
             // "from Mar" is read nowhere.
             return named(new PaintsText(QStringLiteral("Backup from Mar") + QChar(0x2026)),
                          QStringLiteral("Backup"));
         },
         true},
        {"the kit's text cut to one line with an ellipsis",
         [] {
             auto* t = new OruText(
                 QStringLiteral("One line cut with an ellipsis because it is far too long for its place"));
             // The sentence is too long for one line in the 320 px window, so the limit makes the
             // view draw a shortened form of a text it still holds whole.
             t->setMaxLines(1);
             return holding(t);
         },
         false},
        {"a password field's dots",
         [] {
             auto* edit = new QLineEdit(QStringLiteral("Tide-pool lantern"));
             // In this mode the field draws mask characters in place of its text. They match
             // neither the name nor anything else that is read, and must not be taken for unread
             // text.
             edit->setEchoMode(QLineEdit::Password);
             return named(edit, QStringLiteral("Password"));
         },
         false},
        {"a field's placeholder",
         [] {
             auto* edit = new QLineEdit;
             // No accessible name is set here, yet the placeholder is expected to count as read.
             edit->setPlaceholderText(QStringLiteral("Your full name"));
             return static_cast<QWidget*>(edit);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitWindow win;
        win.put(c.make());
        win.layout->addStretch(1);
        win.window->resize(320, 200);
        win.show();
        QStringList unread;
        // Keeps just the faults of this one kind, found by their wording, since these windows are
        // not set up for contrast or placement. A change of that phrase in the checker would leave
        // the list empty and fail the cases that expect a fault.
        for (const QString& fault : checkView(win.window.get()).faults)
            if (fault.contains(QLatin1String("assistive technology does not read")))
                unread << fault;
        EXPECT_EQ(!unread.isEmpty(), c.fault) << unread.join("\n").toStdString();
    }
}

} // namespace
} // namespace oru::test
