/*
 * Tests OruText in two ways. The first asks linesAt(), heightForWidth() and the style for their
 * answers at chosen widths and checks how text is broken, cut and measured. The second compares
 * pixels: EngineDrawn paints the same lines with plain QPainter calls, and differingPixels()
 * counts where the view's picture departs from it. EngineDrawn takes its lines, colour and line
 * box from the view, so a wrong line break shows up only in the first kind of test, while wrong
 * placement or a stale picture shows up in the second.
 */
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"
#include "shell/kit_fixture.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

using oru::Look;
using oru::OruText;

// The text engine's own drawing of a view's lines, each placed as the view places it: the picture the view
// must draw, whatever it keeps between paints.
class EngineDrawn : public QWidget {
public:
    // Beside the view, so both draw on the same ground.
    explicit EngineDrawn(const OruText& text) : QWidget(text.parentWidget()), m_text(text)
    {
        // Equal sizes let the two pictures be compared pixel by pixel.
        resize(text.size());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QFont font = m_text.style().font();
        const QFontMetricsF fm(font);
        p.setFont(font);
        p.setPen(m_text.currentColor());
        const double box = m_text.lineBoxHeight();
        // Extra line height is split in the ratio of ascent to descent. With ascent 12, descent 4
        // and a box of 24 the baseline lies at 18, so 6 of the 8 extra pixels go above the text
        // and 2 below.
        const double baseline = box * fm.ascent() / (fm.ascent() + fm.descent());
        double scale = 1;
        // Fitting only ever shrinks: text 200 wide in a view of 120 gets 0.6, while shorter text
        // stays at 1.
        if (m_text.fitsWidth() && fm.horizontalAdvance(m_text.text()) > width())
            scale = width() / fm.horizontalAdvance(m_text.text());
        const QStringList lines = m_text.linesAt(width());
        const double total = lines.size() * box * scale;
        const Qt::Alignment align = m_text.alignment();
        // Moved before scaling, so the offset counts in widget pixels, as total does. In the other
        // order the offset itself would shrink.
        p.translate(0, align & Qt::AlignVCenter ? (height() - total) / 2 : 0);
        p.scale(scale, scale);
        // The width in the scaled painter's units: 120 at a scale of 0.6 is room for 200, the unit
        // in which the line widths are measured.
        const double room = width() / scale;
        for (int i = 0; i < lines.size(); ++i) {
            const double used = fm.horizontalAdvance(lines[i]);
            const double x = align & Qt::AlignHCenter ? (room - used) / 2
                             : align & Qt::AlignRight ? room - used
                                                      : 0;
            // drawText() with a point takes the left end of the baseline, not the top of the line.
            p.drawText(QPointF(x, i * box + baseline), lines[i]);
        }
    }

private:
    // Held by reference, so the view must outlive this widget.
    const OruText& m_text;
};

// How many pixels of the view differ from the engine's drawing of the same lines; -1 when the engine drew
// hardly any ink, so there was nothing to compare.
int differingPixels(OruText& text)
{
    // Lives on the stack and leaves its parent at the end of the call, before the window that
    // holds both goes away.
    EngineDrawn engine(text);
    const QImage ours = text.grab().toImage();
    // Brought to one format, so that equal colours also compare as equal values.
    const QImage theirs = engine.grab().toImage().convertToFormat(ours.format());
    QHash<QRgb, int> seen;
    int differ = 0;
    for (int y = 0; y < ours.height(); ++y) {
        for (int x = 0; x < ours.width(); ++x) {
            differ += ours.pixel(x, y) != theirs.pixel(x, y);
            ++seen[theirs.pixel(x, y)];
        }
    }
    // The most frequent colour in the engine's picture counts as background, which spares the test
    // from knowing it. The view must have an area, or there would be no maximum to take.
    const int ground = *std::max_element(seen.cbegin(), seen.cend());
    // Everything that is not background is ink. Of 7200 pixels with 7190 background, 10 are ink
    // and the result is -1, which also fails a check for 0, so two blank pictures cannot pass as
    // equal.
    return ours.width() * ours.height() - ground < 20 ? -1 : differ;
}

TEST(OruText, ShowsMarkupAsPlainText)
{
    OruText text("<b>bold</b> &amp; <a href='x'>link</a>", Look(false).ui(13));
    EXPECT_EQ(text.linesAt(1000), QStringList{"<b>bold</b> &amp; <a href='x'>link</a>"});
    EXPECT_EQ(text.accessibleName(), QString("<b>bold</b> &amp; <a href='x'>link</a>"));
}

TEST(OruText, BreaksAtEveryNewline)
{
    OruText text("Why: it sent photos away.\nNothing has been deleted.", Look(false).ui(13));
    // At 1000 px neither sentence needs wrapping, so the newline is what makes the second line.
    EXPECT_EQ(text.linesAt(1000), (QStringList{"Why: it sent photos away.", "Nothing has been deleted."}));
    OruText single("one line", Look(false).ui(13));
    EXPECT_GT(text.heightForWidth(1000), single.heightForWidth(1000));
}

TEST(OruText, LineHeightFactorSetsTheLineBox)
{
    OruText tall("a", Look(false).ui(20, {.height = 1.5}));
    // The factor applies to the font size, 20 * 1.5 = 30, and not to the font's natural line
    // height.
    EXPECT_DOUBLE_EQ(tall.lineBoxHeight(), 30);
    OruText natural("a", Look(false).ui(20));
    EXPECT_GT(natural.lineBoxHeight(), 20) << "the font's own line height";
    EXPECT_LT(natural.lineBoxHeight(), 30);
}

TEST(OruText, WrapsAndCutsWithAnEllipsis)
{
    const QString longText = "one two three four five six seven eight nine ten eleven twelve";
    OruText wrapped(longText, Look(false).ui(13));
    const QStringList lines = wrapped.linesAt(80);
    EXPECT_GT(lines.size(), 2);
    // Rounded up once for the whole text, not per line: three lines of 15.6 need 47, not 48.
    EXPECT_EQ(wrapped.heightForWidth(80), int(std::ceil(lines.size() * wrapped.lineBoxHeight())));

    wrapped.setMaxLines(2);
    const QStringList two = wrapped.linesAt(80);
    ASSERT_EQ(two.size(), 2);
    EXPECT_TRUE(two[1].endsWith(QChar(0x2026)));

    OruText single(longText, Look(false).ui(13));
    // Without wrapping the text stays on one line and is cut there, with no line limit set.
    single.setWrap(false);
    const QStringList one = single.linesAt(80);
    ASSERT_EQ(one.size(), 1);
    EXPECT_TRUE(one[0].endsWith(QChar(0x2026)));
}

// A figure stays with the unit its hyphen joins it to, at every width the line must break at; the text and
// its name stay as given.
TEST(OruText, KeepsAFigureWithItsUnit)
{
    const QString given = QStringLiteral("Stand-in Chip \u00b7 8-core");
    OruText text(given, Look(false).ui(11.5));
    EXPECT_EQ(text.text(), given);
    EXPECT_EQ(text.accessibleName(), given);
    const QFontMetricsF fm(Look(false).ui(11.5).font());
    const int whole = int(fm.horizontalAdvance(given));
    // Starts just wide enough for the unit on a line of its own, with 2 px to spare, and stops
    // short of the full width, so a break is needed at each step.
    for (int width = int(fm.horizontalAdvance(QStringLiteral("8-core"))) + 2; width < whole; ++width) {
        const QStringList lines = text.linesAt(width);
        ASSERT_GT(lines.size(), 1) << width;
        bool together = false;
        for (QString line : lines) {
            // U+2060 is an invisible word joiner that forbids a break. It may stand inside the
            // returned lines, so it is taken out before the plain text is looked for.
            line.remove(QChar(0x2060));
            EXPECT_FALSE(line.trimmed().endsWith(QStringLiteral("8-"))) << width;
            together = together || line.contains(QStringLiteral("8-core"));
        }
        // The loop above proves that no line ends in a split figure; this proves that the figure
        // is still there in one piece.
        EXPECT_TRUE(together) << width << ": " << lines.join(QStringLiteral(" | ")).toStdString();
    }
}

// Edge cases of splitting: a trailing newline adds an empty last line, trailing spaces stay, and
// empty text is still one empty line, not none.
TEST(OruText, ParagraphsThatFitAreItsLines)
{
    const struct {
        QString text;
        QStringList lines;
    } cases[] = {
        {"Away-from-home access", {"Away-from-home access"}},
        {"Why: it sent photos away.\nNothing has been deleted.",
         {"Why: it sent photos away.", "Nothing has been deleted."}},
        {"ends with a break\n", {"ends with a break", ""}},
        {"spaces stay  ", {"spaces stay  "}},
        {"", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        OruText text(c.text, Look(false).ui(13));
        const int natural = text.sizeHint().width();
        // The preferred width plus 2 px of slack must already hold the widest paragraph unbroken.
        EXPECT_EQ(text.linesAt(natural + 2), c.lines);
        EXPECT_EQ(text.linesAt(10000), c.lines);
        // Narrower than its widest paragraph, a text of several words breaks it.
        if (c.text.count(QLatin1Char(' ')) > 1) {
            EXPECT_GT(text.linesAt(natural * 2 / 3).size(), c.lines.size());
        }
    }
    // More paragraphs than lines allowed: the last line shown is cut.
    OruText capped("one\ntwo\nthree", Look(false).ui(13));
    capped.setMaxLines(2);
    const QStringList two = capped.linesAt(10000);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0], QString("one"));
    // Checks just the beginning, which leaves open how the cut is marked.
    EXPECT_TRUE(two[1].startsWith("two"));
}

TEST(OruText, ColourFollowsTheWindowWhenGivenARole)
{
    oru::test::KitWindow win(false);
    auto* sub = win.put(new OruText("x", Look(false).ui(12, {.role = oru::ColorRole::Sub})));
    auto* fixed = win.put(new OruText("y", Look(false).ui(12, {.color = QColor(Qt::white)})));
    EXPECT_EQ(sub->currentColor(), Look(false).sub());
    win.theme->setForced(oru::Brightness::Dark);
    // The style was built from the light Look, so a colour stored at that moment would still be
    // light here. The role must be looked up again in the window's theme.
    EXPECT_EQ(sub->currentColor(), Look(true).sub());
    EXPECT_EQ(fixed->currentColor(), QColor(Qt::white));
}

TEST(OruText, LetterSpacingReachesTheFont)
{
    const oru::TextStyle style = Look(false).ui(17);
    EXPECT_EQ(style.font().letterSpacingType(), QFont::AbsoluteSpacing);
    // -0.408 is stored as -26/64 = -0.40625, well within one step.
    EXPECT_NEAR(style.font().letterSpacing(), -0.408, 1.0 / 64) << "Qt keeps spacing in 1/64 px";
}

TEST(OruText, DrawsItsLinesAsTheTextEngineWould)
{
    const QString sentence =
        "A notification in the corner of this screen when Oru needs you: a backup failed.";
    const struct {
        const char* name;
        QString text;
        oru::TextStyle style;
        QSize size;
        // Optional changes made to the view before it is first drawn.
        std::function<void(OruText&)> setUp;
    } cases[] = {
        {"left", "Away-from-home access", Look(false).ui(13.5, {.weight = 500}), {300, 24}, {}},
        {"wrapped, tall lines",
         sentence,
         Look(false).ui(12, {.role = oru::ColorRole::Sub, .height = 1.4}),
         {160, 90},
         {}},
        {"centred",
         "System",
         Look(true).ui(12, {.weight = 600}),
         {120, 40},
         [](OruText& t) { t.setAlignment(Qt::AlignCenter); }},
        {"right, cut",
         sentence,
         Look(false).ui(12.5),
         {140, 20},
         [](OruText& t) {
             // Without wrapping, the sentence is far too long for 140 px, so the case covers a cut
             // line that is also right-aligned.
             t.setWrap(false);
             t.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
         }},
        {"tracked", "Oru Server", Look(false).ui(17, {.weight = 600}), {200, 30}, {}},
        {"both directions",
         QString::fromUtf8("Ada \u05E9\u05DC\u05D5\u05DD Park 42"),
         Look(false).ui(13),
         {220, 24},
         {}},
        {"scaled to fit",
         "Connected devices everywhere",
         Look(false).ui(20),
         {120, 30},
         [](OruText& t) { t.setFitWidth(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        oru::test::KitWindow win;
        auto* text = new OruText(c.text, c.style, win.window.get());
        // An empty std::function throws when called, and several cases leave it empty.
        if (c.setUp)
            c.setUp(*text);
        // Placed by hand, so the view has exactly the size of the case.
        text->setGeometry(QRect(QPoint(5, 5), c.size));
        win.show();
        EXPECT_EQ(differingPixels(*text), 0);
        // Drawn again, from what it kept.
        EXPECT_EQ(differingPixels(*text), 0);
        // New words, and a new width, are drawn anew.
        text->setText(c.text + " and more");
        EXPECT_EQ(differingPixels(*text), 0);
        // Two thirds of the width, for example 300 to 200, can change the breaks, the cut, the
        // alignment offset or the fitting scale, so a picture kept for the old width would no
        // longer match.
        text->resize(c.size.width() * 2 / 3, c.size.height());
        EXPECT_EQ(differingPixels(*text), 0);
    }
}

} // namespace
