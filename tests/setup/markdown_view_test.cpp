/*
 * Builds MarkdownLite views from fixed sources and checks the widgets they create: link chips,
 * text views and list markers. Most tests look the children up with findChildren, so they depend
 * on the block structure the view makes of its source. Clicks on chips end in a RecordingOpener,
 * which notes the address instead of opening it. The remaining tests cover the address filter,
 * hostile characters, a narrow column and an empty source.
 */
#include "app/core/opener.h"
#include "app/markdown/markdown_chip.h"
#include "app/markdown/markdown_lite.h"
#include "app/markdown/markdown_text_view.h"
#include "app/shell/look/fonts.h"
#include "app/shell/look/look.h"
#include "app/shell/look/themes.h"
#include "support/test_env.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using oru::MarkdownLite;
using oru::OruLinkChip;

// The tests count on this text: three links make three chips, the three numbered lines carry the
// numbers 3, 7 and 9, and the last line is markup that has to show up as text.
const QString kSource = QStringLiteral(
    "# Terms of Service\n"
    "Read https://www.oru.example/terms. Then see [our privacy policy](https://oru.example/privacy), "
    "which is **short** and *plain*, with `code` and $x^2$.\n"
    "## Numbers\n"
    "3. first item\n"
    "7. second item that is long enough to wrap beside its marker when the column is narrow\n"
    "9. third\n"
    "- a bullet with [a link](https://oru.example/a)\n"
    "<img src=\"file:///etc/passwd\"> <b>not bold</b>");

class MarkdownView : public testing::Test {
protected:
    void SetUp() override
    {
        oru::registerBundledFonts();
        view = std::make_unique<MarkdownLite>(kSource, opener);
        // The height depends on the width through wrapping, so it is asked for the same 420 pixels
        // the view gets.
        view->resize(420, view->heightForWidth(420));
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    OruLinkChip* chipNamed(const QString& name) const
    {
        for (auto* chip : view->findChildren<OruLinkChip*>()) {
            if (chip->accessibleName() == name)
                return chip;
        }
        return nullptr;
    }

    // The view reports clicks to this very object, so it is declared before the view and destroyed
    // after it.
    oru::RecordingOpener opener;
    std::unique_ptr<MarkdownLite> view;
};

// Release notes and terms come from outside: a link opens only as a page or a mail, never as something that
// runs, reads a local file or reaches a share.
TEST(OruLinkAddress, OnlyWebAndMailAddressesOpen)
{
    const struct {
        const char* address;
        bool opened;
    } cases[] = {
        {"https://oru.example/terms", true},
        {"HTTP://oru.example/a", true},
        {"mailto:help@oru.example", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"smb://server/share", false},
        {"data:text/html,<b>x</b>", false},
        {"https:///nohost", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(oru::isOruLinkAddress(QUrl(QString::fromLatin1(c.address))), c.opened) << c.address;
}

TEST_F(MarkdownView, ChipsShowHostOrNameAndOpenTheWrittenAddress)
{
    auto* bare = chipNamed("oru.example");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->toolTip(), "https://www.oru.example/terms") << "the full stop stays outside the chip";
    auto* named = chipNamed(QString::fromUtf16(u"our privacy policy \u00B7 oru.example"));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->toolTip(), "https://oru.example/privacy");
    EXPECT_TRUE(named->isVisible());
    EXPECT_GT(named->width(), 0);

    QTest::mouseClick(named, Qt::LeftButton);
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], QUrl("https://oru.example/privacy"));

    opener.answer = false; // a refusing opener changes nothing
    QTest::mouseClick(bare, Qt::LeftButton);
    EXPECT_EQ(opener.opened.size(), 2u);
    // The bare address, the privacy link and the link in the bullet make three chips.
    EXPECT_EQ(view->findChildren<OruLinkChip*>().size(), 3);

    oru::test::saveWidgetPng(view.get(), "markdown_lite_light");
}

TEST_F(MarkdownView, NumberedListShowsPositionsNotWrittenNumbers)
{
    QStringList markers;
    for (auto* label : view->findChildren<QLabel*>())
        markers << label->text();
    // The written 3, 7 and 9 come out as 1, 2 and 3. The list has to match exactly, so the
    // bullet's marker must not be a QLabel.
    EXPECT_EQ(markers, (QStringList{"1.", "2.", "3."}));
}

TEST_F(MarkdownView, MarkupLikeHtmlIsShownAsWritten)
{
    bool found = false;
    for (auto* text : view->findChildren<oru::markdown::MarkdownTextView*>())
        found = found || text->plainText() == "<img src=\"file:///etc/passwd\"> <b>not bold</b>";
    EXPECT_TRUE(found);
}

TEST_F(MarkdownView, DarkPaletteRebuildsTheBlocks)
{
    // The shell marks the window dark and hands it the dark palette; the palette change rebuilds the blocks.
    oru::setWindowDark(view.get(), true);
    view->setAutoFillBackground(true);
    view->setPalette(oru::oruDarkTheme().palette());
    QCoreApplication::processEvents();
    // processEvents() leaves deferred deletes pending. Without this call, old blocks dropped
    // through deleteLater() would still be children and be counted below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto chips = view->findChildren<OruLinkChip*>();
    ASSERT_EQ(chips.size(), 3);
    EXPECT_TRUE(chips[0]->isVisible());
    const auto texts = view->findChildren<oru::markdown::MarkdownTextView*>();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(oru::markdown::MarkdownStyle::of(texts[0]).body.colour, oru::oruDarkTheme().scheme.onSurface);
    view->resize(420, view->heightForWidth(420));
    oru::test::saveWidgetPng(view.get(), "markdown_lite_dark");
}

TEST(MarkdownViewHostile, StructureCharactersStayText)
{
    // Characters the text document reads as block, frame or object boundaries, plus a lone surrogate and NUL.
    const QString line = QString::fromUtf16(u"a\u2029b\uFDD0c\uFDD1d\uFFFCe\u2028f ") + QChar(0xD800) +
                         QChar(0) + " https://oru.example/x";
    oru::RecordingOpener opener;
    // The list line holds no separator, or it would be a plain line joining the paragraph.
    MarkdownLite view(line + "\n- x" + QChar(0xDC00) + QChar(0xD800) + " https://oru.example/x", opener);
    view.resize(300, view.heightForWidth(300));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto texts = view.findChildren<oru::markdown::MarkdownTextView*>();
    ASSERT_EQ(texts.size(), 2);
    // The paragraph separator becomes a space, U+FDD0, U+FDD1 and U+FFFC each become U+FFFD, and
    // the line separator U+2028 is kept.
    EXPECT_TRUE(texts[0]->plainText().startsWith(QString::fromUtf16(u"a b\uFFFDc\uFFFDd\uFFFDe\u2028f ")));
    const auto chips = view.findChildren<OruLinkChip*>();
    ASSERT_EQ(chips.size(), 2);
    for (auto* chip : chips) {
        EXPECT_EQ(chip->address(), "https://oru.example/x");
        EXPECT_TRUE(chip->isVisible());
        // A chip could be visible and still lie outside the view, so its centre is mapped into the
        // view's coordinates.
        EXPECT_TRUE(view.rect().contains(chip->mapTo(&view, chip->rect().center())));
    }
}

TEST(MarkdownViewNarrow, ChipNeverOutgrowsTheLine)
{
    oru::RecordingOpener opener;
    MarkdownLite view("See [a rather long name for it](https://www.oru.example/a/long/path) here.", opener);
    view.resize(150, view.heightForWidth(150));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto chips = view.findChildren<OruLinkChip*>();
    ASSERT_EQ(chips.size(), 1);
    EXPECT_LE(chips[0]->width(), 150);
    EXPECT_LT(chips[0]->width(), chips[0]->sizeHint().width()) << "the name gives way";
    // Only the name is shortened; the host stays whole, so the reader still sees where the link
    // leads.
    EXPECT_EQ(chips[0]->shownText(), QString::fromUtf16(u"a rather long name for \u2026 \u00B7 oru.example"));
    oru::test::saveWidgetPng(&view, "markdown_lite_narrow");
}

TEST(MarkdownViewEmpty, EmptySourceDrawsNothing)
{
    oru::RecordingOpener opener;
    MarkdownLite view("", opener);
    EXPECT_TRUE(view.findChildren<QWidget*>().isEmpty());
}

} // namespace
