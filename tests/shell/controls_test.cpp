/*
 * Checks the small controls, the avatar's picture handling, and the text and drawing helpers they
 * rely on. Widget tests mostly put a control into a KitWindow, show it, send it mouse events and
 * read its state back; a window made without timings reaches the end of a fade or slide at once,
 * so tests of motion pass their own. Avatar tests build a data address from bytes, then either
 * read and decode it directly or let a shown avatar do so through its window's picture memo, with
 * the answers held back to fix their order.
 */
#include "app/core/picture.h"
#include "app/shell/cards/tile.h"
#include "app/shell/controls/avatar.h"
#include "app/shell/controls/oru_switch.h"
#include "app/shell/controls/press.h"
#include "app/shell/controls/round_button.h"
#include "app/shell/controls/thin_progress.h"
#include "app/shell/layout/opacity.h"
#include "app/shell/look/app_icon.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"
#include "shell/kit_fixture.h"
#include "support/held_decodes.h"
#include "support/hostile_pictures.h"
#include "support/test_env.h"

#include <QAccessible>
#include <QBuffer>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

using oru::Look;
using oru::test::KitWindow;

class PressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        child = new QLabel("Tap me");
        press = win.put(new oru::Press(
            child, [this] { ++taps; }, "Do it"));
        win.show();
    }

    KitWindow win;
    QLabel* child = nullptr;
    oru::Press* press = nullptr;
    int taps = 0;
};

// The dimming is read twice, from the press and from the child itself, so the press can't report
// an opacity that the child doesn't have.
TEST_F(PressTest, DimsWhileHeldAndTapsOnRelease)
{
    QTest::mousePress(press, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(press->isPressed());
    EXPECT_DOUBLE_EQ(press->childOpacity(), 0.6);
    EXPECT_DOUBLE_EQ(oru::widgetOpacity(child), 0.6);
    EXPECT_EQ(taps, 0) << "a tap completes on release";
    QTest::mouseRelease(press, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(press->isPressed());
    EXPECT_DOUBLE_EQ(oru::widgetOpacity(child), 1.0);
    EXPECT_EQ(taps, 1);
}

TEST_F(PressTest, ReleaseOutsideCancels)
{
    QTest::mousePress(press, Qt::LeftButton, {}, QPoint(5, 5));
    // The release is still delivered to the press, with a point 40 pixels past its right edge. The
    // press has to compare that point with its own area, drop the tap and still leave the pressed
    // state.
    QTest::mouseRelease(press, Qt::LeftButton, {}, QPoint(press->width() + 40, 5));
    EXPECT_EQ(taps, 0);
    EXPECT_FALSE(press->isPressed());
}

// The spoken name is the label given to the press, "Do it", and not the child's own text, "Tap
// me".
TEST_F(PressTest, IsAnAccessibleButtonNamedByItsLabel)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(press);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), QString("Do it"));
    ASSERT_NE(iface->actionInterface(), nullptr);
    // Assistive tools trigger the press this way, with no mouse event, and it must run the same
    // callback as a tap.
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(press->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(oru::test::findByName<oru::Press>(win.window.get(), "Do it"), press);
}

TEST(Press, FadesOverItsTime)
{
    oru::Timings timings;
    timings.pressFade = std::chrono::milliseconds(80);
    KitWindow win(false, timings);
    auto* press = win.put(new oru::Press(
        new QLabel("x"), [] {}, "x"));
    win.show();
    QTest::mousePress(press, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(press->isFading());
    EXPECT_DOUBLE_EQ(press->targetOpacity(), 0.6);
    // No event loop has run since the press, so the fade has barely begun: the target is already
    // 0.6 while the child is still above it.
    EXPECT_GT(press->childOpacity(), 0.6);
    // Jumps to the end of the fade, which spares the test a wait on real time.
    press->finishFade();
    EXPECT_DOUBLE_EQ(press->childOpacity(), 0.6);
    QTest::mouseRelease(press, Qt::LeftButton, {}, QPoint(2, 2));
}

// The action is an empty function. The press must test for that before calling it, since calling
// an empty std::function throws, yet the dimming stays the same.
TEST(Press, WithoutAnActionStillDimsAndDoesNothing)
{
    KitWindow win;
    auto* press = win.put(new oru::Press(new QLabel("x"), {}, "Nothing"));
    win.show();
    QTest::mousePress(press, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_DOUBLE_EQ(press->childOpacity(), 0.6);
    QTest::mouseRelease(press, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_DOUBLE_EQ(press->childOpacity(), 1.0);
    EXPECT_FALSE(press->hasAction());
}

// The press is gone by the time its action returns, so the code that calls the action must not
// touch the press afterwards. A change that resets some state after the call would break this.
TEST(Press, ActionMayDeleteThePress)
{
    KitWindow win;
    QPointer<oru::Press> press;
    // The lambda captures the pointer by reference, so it sees the value assigned here, after the
    // lambda itself was made.
    press = win.put(new oru::Press(
        new QLabel("x"), [&] { delete press.data(); }, "Bye"));
    win.show();
    QTest::mouseClick(press, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(press.isNull());
}

TEST(RoundButton, IsAPressLabelledWithItsIcon)
{
    KitWindow win;
    int taps = 0;
    auto* button = win.put(new oru::RoundButton(
        oru::OruIcons::lock(), "Lock now", [&] { ++taps; }, 16));
    win.show();
    // The last argument of 16 gives a button of 32 by 32, which makes (16, 16) its centre.
    EXPECT_EQ(button->size(), QSize(32, 32));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(oru::test::findByName<oru::Press>(win.window.get(), "Lock now"), button);
}

// The caller owns the value. A tap on a switch that is on asks for false once and changes neither
// the value nor the knob; both move when the caller answers with setValue.
TEST(OruSwitch, TapAsksForTheOppositeAndWaitsForTheCaller)
{
    KitWindow win;
    std::vector<bool> asked;
    auto* sw = win.put(new oru::OruSwitch(
        true, [&](bool v) { asked.push_back(v); }, "Away"));
    win.show();
    EXPECT_EQ(sw->knobRect().right(), 36) << "on: knob at the right end";
    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(asked, std::vector<bool>{false});
    EXPECT_TRUE(sw->value()) << "the switch does not change itself";
    EXPECT_EQ(sw->knobRect().right(), 36);
    sw->setValue(false);
    EXPECT_EQ(sw->knobRect().left(), 2);
    // Colours are compared as alpha, red, green, blue. The alpha 0x33 is 51 of 255, so the track
    // of a switch that is off is a dark colour at 20 percent.
    EXPECT_EQ(sw->trackColor().rgba(), 0x3314161Eu);
    sw->setValue(true);
    EXPECT_EQ(sw->trackColor(), Look(false).on());
}

TEST(OruSwitch, WithoutCallbackATapDoesNothing)
{
    // A dark window: the track of a switch that is off is white here, at an alpha of 0x38, or 56
    // of 255.
    KitWindow win(true);
    auto* sw = win.put(new oru::OruSwitch(false, {}, "Fixed"));
    win.show();
    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(sw->value());
    EXPECT_EQ(sw->trackColor().rgba(), 0x38FFFFFFu);
}

TEST(OruSwitch, SlidesOverItsTimeAndSpeaksAsAToggle)
{
    oru::Timings timings;
    timings.switchSlide = std::chrono::milliseconds(160);
    KitWindow win(false, timings);
    auto* sw = win.put(new oru::OruSwitch(
        false, [](bool) {}, "Nightly backups"));
    win.show();
    sw->setValue(true);
    // Read right after setValue, before the slide has had time to finish. The position runs from 0
    // for off to 1 for on.
    EXPECT_LT(sw->position(), 1.0) << "still on its way";
    sw->finishAnimation();
    EXPECT_EQ(sw->position(), 1.0);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(sw);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Name), QString("Nightly backups"));
    // A screen reader needs both flags: checkable makes it announce a toggle, and checked carries
    // the value.
    EXPECT_TRUE(iface->state().checkable);
    EXPECT_TRUE(iface->state().checked);
}

// The media type is written as given and not compared with the bytes, so a test can name a type
// that doesn't match the picture.
QString dataUrl(const QByteArray& type, const QByteArray& bytes)
{
    return "data:" + type + ";base64," + bytes.toBase64();
}

QByteArray imageBytes(const QSize& size, const char* format)
{
    QImage img(size, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it has to be filled before it is saved.
    img.fill(QColor(200, 100, 50));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format);
    return bytes;
}

// A data address's picture as an avatar gets it: read from the address, then decoded by a picture decoder.
std::optional<QImage> pictureOf(const std::optional<QString>& text,
                                int coverSide = oru::Avatar::kDataUrlCoverSide)
{
    oru::PictureDecoder decoder;
    // Two optionals are nested here. The outer one belongs to the wait, the inner one to the
    // address, and it is empty when the address is refused.
    const auto bytes = oru::test::await(oru::Avatar::bytesOfDataUrl(text));
    if (!bytes || !*bytes)
        return std::nullopt;
    const oru::PictureAsk ask = oru::Avatar::dataUrlAsk(coverSide);
    const auto image = oru::test::await(decoder.decode(**bytes, ask.coverSide, ask.maxSide, ask.maxPixels));
    // A refused address, a wait without an answer and a failed decode all end as an empty result,
    // so callers learn that there is no picture but not why.
    return image ? *image : std::nullopt;
}

// The bytes decide, not the media type: a JPEG called "image/whatever" is accepted, while an SVG
// is refused under its proper type.
TEST(Avatar, ADataAddressGivesARasterPictureOnly)
{
    const QByteArray png = imageBytes(QSize(8, 6), "PNG");
    const QByteArray svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><rect width=\"8\" "
        "height=\"8\"/></svg>";
    // Longer than a slice: read over several turns, with padding only at its very end.
    const QByteArray long_ = imageBytes(QSize(8, 6), "PNG") + QByteArray(300 * 1024, 'x');
    // The trailing x bytes follow a complete PNG, and the picture is still expected to decode.
    const QString longUrl = dataUrl("image/png", long_);
    QString paddedInside = longUrl;
    // Overwrites the last four characters of the first slice. "QQ==" is valid base64 when decoded
    // by itself, so a reader that checked its slices one at a time would let it pass; padding is
    // allowed only at the end of the whole text.
    paddedInside.replace(paddedInside.indexOf(',') + 1 + oru::Avatar::kDataUrlSlice - 4, 4, "QQ==");
    const struct {
        const char* what;
        std::optional<QString> text;
        bool image;
    } cases[] = {
        {"none", std::nullopt, false},
        {"empty", QString(), false},
        {"a text type", dataUrl("text/plain", "hello"), false},
        {"no comma", "data:image/png;base64" + QString(png.toBase64()), false},
        {"not base64", "data:image/png;base64,@@not*base64@@", false},
        {"bytes that are no image", dataUrl("image/png", "just some bytes"), false},
        {"an SVG picture", dataUrl("image/svg+xml", svg), false},
        {"PNG", dataUrl("image/png", png), true},
        {"JPEG under any media type", dataUrl("image/whatever", imageBytes(QSize(4, 4), "JPEG")), true},
        {"too many pixels",
         dataUrl("image/png", imageBytes(QSize(oru::Avatar::kMaxLoginPictureSide + 1, 1), "PNG")), false},
        {"read in slices", longUrl, true},
        {"padding inside, where one slice ends", paddedInside, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto image = pictureOf(c.text);
        EXPECT_EQ(image.has_value(), c.image);
    }
    const auto decoded = pictureOf(dataUrl("image/png", png));
    ASSERT_TRUE(decoded);
    // Smaller than the side asked for, so it keeps its own 8 by 6 and is not scaled up.
    EXPECT_EQ(decoded->size(), QSize(8, 6));
    EXPECT_EQ(decoded->devicePixelRatio(), 1.0);
    // The picture sits at the very start of the data and could decode even if a later slice were
    // lost or out of place. Comparing all the bytes is what proves the joining.
    const auto bytes = oru::test::await(oru::Avatar::bytesOfDataUrl(longUrl));
    ASSERT_TRUE(bytes && *bytes);
    EXPECT_EQ(**bytes, long_) << "every slice read, in order";
}

// A picture address is decoded by its window's decoder once the avatar is shown: the initial until the
// picture comes, in place; an answer for an address given up meanwhile never shows.
TEST(Avatar, APictureAddressIsDecodedAwayFromTheWindowAndComesInPlace)
{
    QWidget window;
    auto* avatar = new oru::Avatar("Maya", 28, std::nullopt, &window);
    auto& memo = oru::PictureMemo::of(window);
    // Set on the memo before the avatar gets an address, so that no decode can slip through. From
    // here on an answer waits until the test lets it go.
    oru::test::HeldDecodes decodes(memo);
    const QString large = dataUrl("image/png", imageBytes(QSize(300, 300), "PNG"));
    const QString wide = dataUrl("image/png", imageBytes(QSize(200, 100), "PNG"));
    const QString small = dataUrl("image/png", imageBytes(QSize(40, 30), "PNG"));
    // The side of 84 is what decodeSideFor gives for an avatar of 28.
    avatar->setPictureAddress(large, 84);
    EXPECT_EQ(memo.flights(), 0) << "nothing is decoded for an avatar not shown";
    window.show();
    // The address is read and decoded over several turns of the event loop, so the test waits for
    // the state it needs, for at most ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return decodes.held() == 1; }, 10000));
    EXPECT_FALSE(avatar->hasImage()) << "decoded on the spot";
    decodes.letGo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return avatar->hasImage(); }, 10000));
    EXPECT_EQ(avatar->imageSize(), QSize(84, 84));

    // Setting the address again must not drop the picture or start another decode; otherwise an
    // avatar would flicker whenever its owner refreshed it.
    avatar->setPictureAddress(large, 84);
    EXPECT_TRUE(avatar->hasImage()) << "the same address changes nothing";
    EXPECT_EQ(memo.flights(), 0);

    // Another address shows the initial at once; of two asked in a row, the later one's picture stays and
    // the earlier one's answer is neither shown nor kept.
    avatar->setPictureAddress(wide, 84);
    EXPECT_FALSE(avatar->hasImage());
    ASSERT_TRUE(QTest::qWaitFor([&] { return decodes.held() == 1; }, 10000));
    // Asked while the first decode is still held, so two are under way and the order of their
    // answers is in the test's hands.
    avatar->setPictureAddress(small, 84);
    ASSERT_TRUE(QTest::qWaitFor([&] { return decodes.held() == 2; }, 10000));
    decodes.letGo();
    // The earlier request is let go first. The test waits for its flight to end, because checking
    // the avatar sooner would prove nothing about an answer that had yet to arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !memo.inFlight(oru::Avatar::pictureKey(wide, 84)); }, 10000));
    EXPECT_FALSE(avatar->hasImage()) << "the older address's picture";
    // The memo must not list the abandoned address as answered, so a later request for it would
    // decode afresh.
    EXPECT_FALSE(memo.knows(oru::Avatar::pictureKey(wide, 84)));
    decodes.letGo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return avatar->hasImage(); }, 10000));
    // The picture is smaller than 84 on both sides and keeps its size.
    EXPECT_EQ(avatar->imageSize(), QSize(40, 30));

    // A picture that is refused leaves the initial.
    decodes.letAllGo();
    avatar->setPictureAddress(dataUrl("image/jpeg", oru::test::manyScanJpeg(64, 1000)), 84);
    ASSERT_TRUE(QTest::qWaitFor([&] { return decodes.held() == 1; }, 10000));
    decodes.letGo();
    // No picture will come to wait for, so the end of the flight is the sign that the answer was
    // handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return memo.flights() == 0; }, 10000));
    EXPECT_FALSE(avatar->hasImage());

    // Back to the first address: shown at once, from the window's memo.
    avatar->setPictureAddress(large, 84);
    // There is no wait before this check: the memo kept the first picture, so it shows within the
    // call, and no new decode is held.
    EXPECT_TRUE(avatar->hasImage());
    EXPECT_EQ(decodes.held(), 0);
}

TEST(Avatar, OversizedDataIsRefusedBeforeDecoding)
{
    // Four base64 characters carry three bytes, so the 400 extra characters put the data 300 bytes
    // over the limit, far more than the rounding of the division can take away. The letter A is
    // valid base64, which leaves the size as the reason for refusal.
    const QString huge =
        "data:image/png;base64," + QString(int(oru::Avatar::kMaxImageBytes / 3 * 4 + 400), 'A');
    const auto bytes = oru::test::await(oru::Avatar::bytesOfDataUrl(huge));
    // The wait itself must succeed: the answer has arrived, and it says that there are no bytes.
    ASSERT_TRUE(bytes);
    EXPECT_FALSE(*bytes);
}

// A login picture may be as large as the limits allow; it is decoded straight to the size it is drawn at
// (three device pixels to the point), whatever format it comes in.
TEST(Avatar, LargePicturesAreDecodedAtTheSizeTheyAreShown)
{
    constexpr int kSide = oru::Avatar::kMaxLoginPictureSide;
    // The shorter side is brought to the cover side and the other follows in proportion. A picture
    // four times as wide as high, asked for at 84, becomes 336 by 84.
    const struct {
        const char* what;
        QSize size;
        const char* format;
        int coverSide;
        QSize decoded;
    } cases[] = {
        {"PNG at the side limit", QSize(kSide, kSide), "PNG", 84, QSize(84, 84)},
        {"wide JPEG", QSize(kSide, kSide / 4), "JPEG", 84, QSize(336, 84)},
        {"without a named size", QSize(kSide, kSide), "PNG", oru::Avatar::kDataUrlCoverSide,
         QSize(oru::Avatar::kDataUrlCoverSide, oru::Avatar::kDataUrlCoverSide)},
        {"smaller than shown stays as it is", QSize(40, 30), "PNG", 84, QSize(40, 30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The type says PNG even for the JPEG case, as the decoder goes by the bytes.
        const QString url = dataUrl("image/png", imageBytes(c.size, c.format));
        const auto image = pictureOf(url, c.coverSide);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), c.decoded);
    }
    // 28 points at three pixels each give 84, the side used in the cases above.
    EXPECT_EQ(oru::Avatar::decodeSideFor(28), 84);
}

TEST(PictureCache, KeepsWithinItsBytesDroppingTheLeastRecentlyUsed)
{
    const auto picture = [](int side) {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    };
    // 32 by 32 pixels at four bytes each are 4096 bytes, so the budget of three pictures is 12288
    // and a fourth has to push one out.
    const qint64 one = picture(32).sizeInBytes();
    oru::PictureCache cache(3 * one);
    cache.insert("a", picture(32));
    cache.insert("b", picture(32));
    cache.insert("c", picture(32));
    // Finding a picture counts as using it. The order from oldest to newest becomes b, c, a, so b
    // is the one to go when d arrives.
    ASSERT_NE(cache.find("a"), nullptr); // a is now the most recently used
    cache.insert("d", picture(32));
    EXPECT_FALSE(cache.contains("b")) << "the least recently used went";
    EXPECT_TRUE(cache.contains("a"));
    EXPECT_TRUE(cache.contains("c"));
    EXPECT_TRUE(cache.contains("d"));
    EXPECT_LE(cache.bytes(), cache.budget());

    // A picture that could not be read is remembered as such, and found as nothing.
    cache.insert("broken", QImage());
    // To tell "not tried yet" from "tried and unreadable", ask contains; find returns null for
    // both.
    EXPECT_TRUE(cache.contains("broken"));
    EXPECT_EQ(cache.find("broken"), nullptr);
    // Storing a key again replaces it without counting it twice.
    const qint64 before = cache.bytes();
    cache.insert("broken", QImage());
    EXPECT_EQ(cache.bytes(), before);

    // Many pictures never take more than the budget; the newest is always there.
    for (int i = 0; i < 100; ++i)
        cache.insert(QString::number(i), picture(32));
    // Three of the hundred pictures fit at a time, so the last one is there and the first is long
    // gone.
    EXPECT_LE(cache.bytes(), cache.budget());
    EXPECT_NE(cache.find("99"), nullptr);
    EXPECT_EQ(cache.find("0"), nullptr);
}

// A right-to-left override in a name would show "photo<RLO>gnp.exe" as "photoexe.png".
TEST(OutsideText, DirectionControlsNeverReachTheScreen)
{
    const QString rlo(QChar(0x202E));
    oru::OruText text(QStringLiteral("photo") + rlo + QStringLiteral("gnp.exe"));
    // The control is removed for display alone. Code that reads the text back gets the exact
    // original, which matters when it names a file.
    EXPECT_EQ(text.text(), QStringLiteral("photo") + rlo + QStringLiteral("gnp.exe"))
        << "the text itself is kept";
    // The width of 400 leaves room for one line, so the list holds the whole text as shown.
    EXPECT_EQ(text.linesAt(400), QStringList{QStringLiteral("photognp.exe")});
    // The embedding mark U+202B and the mark that closes it, U+202C, are both removed.
    text.setText(QStringLiteral("Maya") + QChar(0x202B) + QStringLiteral(" and Sam") + QChar(0x202C));
    EXPECT_EQ(text.linesAt(400), QStringList{QStringLiteral("Maya and Sam")});

    const QString fsi(QChar(0x2068));
    const QString pdi(QChar(0x2069));
    // The controls inside the text go first, and the result is then wrapped in one isolate pair.
    // Were they left in, a closing mark in the text could end our isolate early.
    EXPECT_EQ(oru::isolated(QStringLiteral("a") + rlo + QChar(0x2067) + QStringLiteral("b.png")),
              fsi + QStringLiteral("ab.png") + pdi);
    // Our own isolate survives the view, so a name inside a sentence keeps to itself.
    oru::OruText sentence(QStringLiteral("Use the backup (") + oru::isolated(QStringLiteral("\u05D0.oru")) +
                          ")");
    EXPECT_TRUE(sentence.linesAt(400).join(QString()).contains(fsi));

    // A tooltip that would be read as markup shows its characters instead; plain text stays as it is.
    const struct {
        QString text;
        QString shownAs;
    } tips[] = {
        {QStringLiteral("https://a.example/<b>x</b>&y"), QStringLiteral("https://a.example/<b>x</b>&y")},
        {QStringLiteral("https://a.example/<img src=x>"), QStringLiteral("https://a.example/<img src=x>")},
        {QStringLiteral("https://a.example/&lt;b"), QStringLiteral("https://a.example/&lt;b")},
        {QStringLiteral("https://a.example/a?b=1"), QStringLiteral("https://a.example/a?b=1")},
    };
    for (const auto& t : tips) {
        const QString tip = oru::plainToolTip(t.text);
        QTextDocument shown;
        // Makes the same choice between markup and plain text as a Qt tooltip and compares what a
        // user would see, so plainToolTip is free to escape the text or leave it alone.
        if (Qt::mightBeRichText(tip))
            shown.setHtml(tip);
        else
            shown.setPlainText(tip);
        EXPECT_EQ(shown.toPlainText(), t.shownAs) << t.text.toStdString();
    }
}

// The emoji takes two UTF-16 units, so the initial must be cut by whole character: taking one
// QChar would leave half a pair, which can't be drawn. An empty name gives a question mark.
TEST(Avatar, InitialIsTheFirstCharacterInUpperCase)
{
    EXPECT_EQ(oru::Avatar::initialOf(""), QString("?"));
    EXPECT_EQ(oru::Avatar::initialOf("maya"), QString("M"));
    EXPECT_EQ(oru::Avatar::initialOf("Élodie"), QString("É"));
    EXPECT_EQ(oru::Avatar::initialOf(QString::fromUtf8("😀 smile")), QString::fromUtf8("😀"));
}

TEST(OruAppIcon, RadiusDefaultsToItsShareOfTheSide)
{
    // The share is 17 of 72, so a side of 36 gets 36 × 17 / 72 = 8.5. A radius passed in replaces
    // it, as with 10 below.
    EXPECT_DOUBLE_EQ(oru::OruAppIcon(36).cornerRadius(), 8.5);
    EXPECT_DOUBLE_EQ(oru::OruAppIcon(72).cornerRadius(), 17);
    EXPECT_DOUBLE_EQ(oru::OruAppIcon(40, 10.0).cornerRadius(), 10);
    EXPECT_EQ(oru::OruAppIcon(24, 6.0).iconRect().size(), QSizeF(24, 24));
}

TEST(OruAppIcon, ItsShadowFadesOutInsideItsBox)
{
    for (bool shadow : {true}) {
        oru::OruAppIcon icon(72, std::nullopt, shadow);
        QImage picture(icon.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        // Drawn without the window background, so the pixels start out clear and any alpha found
        // at the edge comes from the icon's own painting.
        icon.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        // Nothing shows along the widget's edge: a visible edge is the shadow cut to a square.
        int strongest = 0;
        // The top and bottom rows first, then the left and right columns, keeping the highest
        // alpha met.
        for (int x = 0; x < picture.width(); ++x)
            strongest = std::max(
                {strongest, qAlpha(picture.pixel(x, 0)), qAlpha(picture.pixel(x, picture.height() - 1))});
        for (int y = 0; y < picture.height(); ++y)
            strongest = std::max(
                {strongest, qAlpha(picture.pixel(0, y)), qAlpha(picture.pixel(picture.width() - 1, y))});
        // The limit is 5 of 255, about 2 percent, which leaves room for the faint tail of the
        // shadow.
        EXPECT_LE(strongest, 5) << "shadow " << shadow;
    }
}

TEST(Tile, FillAndBorderFollowStrengthAndMode)
{
    // Strength changes the fill but not the border, while the mode changes both. In light mode the
    // white fill has an alpha of 163 when strong and 117 when not, and the border stays at 166.
    const struct {
        bool dark, strong;
        quint32 fill, border;
    } cases[] = {
        {false, true, 0xA3FFFFFF, 0xA6FFFFFF},
        {false, false, 0x75FFFFFF, 0xA6FFFFFF},
        {true, true, 0x21FFFFFF, 0x1AFFFFFF},
        {true, false, 0x14FFFFFF, 0x1AFFFFFF},
    };
    for (const auto& c : cases) {
        KitWindow win(c.dark);
        auto* tile = win.put(new oru::Tile(new QLabel("x"), {.strong = c.strong, .radius = 20}));
        EXPECT_EQ(tile->fillColor().rgba(), c.fill);
        EXPECT_EQ(tile->borderColor().rgba(), c.border);
        // The content margin stays at 14 on all sides although the corner radius is 20.
        EXPECT_EQ(tile->contentLayout()->contentsMargins(), QMargins(14, 14, 14, 14));
    }
}

// The card is drawn once and copied after: a new look or a new size draws it again, as a new card would be.
TEST(Tile, DrawnAgainForANewLookOrSize)
{
    // The tile's own picture, on a clear ground, as a fresh tile of `size` in `dark` draws it.
    auto fresh = [](bool dark, QSize size) {
        // The window lives only inside this function. The grabbed image is a separate copy, so it
        // remains valid after the tile is gone.
        KitWindow win(dark);
        auto* tile = win.put(new oru::Tile(nullptr, {.radius = 20}));
        tile->setFixedSize(size);
        win.show();
        return tile->grab().toImage();
    };
    KitWindow win(false);
    auto* tile = win.put(new oru::Tile(nullptr, {.radius = 20}));
    tile->setFixedSize(200, 80);
    win.show();
    const QImage light = tile->grab().toImage();
    // Two tiles in the same state must draw the same pixels. The later comparisons with a fresh
    // tile rest on this.
    EXPECT_EQ(light, fresh(false, QSize(200, 80)));

    win.theme->setForced(oru::Brightness::Dark);
    // Gives the tile its turn to react to the new theme before it is grabbed.
    QCoreApplication::processEvents();
    const QImage dark = tile->grab().toImage();
    // Checked apart from the comparison below, so a failure tells a kept old picture from a new
    // one drawn differently.
    EXPECT_NE(dark, light) << "the card kept the light look";
    EXPECT_EQ(dark, fresh(true, QSize(200, 80)));

    tile->setFixedSize(260, 120);
    // A new fixed size reaches the tile through a posted layout request. Sending it now puts the
    // new size in place before the grab.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QImage grown = tile->grab().toImage();
    ASSERT_EQ(grown.size(), QSize(260, 120));
    EXPECT_EQ(grown, fresh(true, QSize(260, 120))) << "the card kept its old size";
}

TEST(ThinProgress, AnnouncesARoundedPercentAndClampsTheBar)
{
    // The text follows the value itself and the bar is held between 0 and 1, so 1.3 fills the bar
    // and reads "130%". A half rounds up: 0.005 is 0.5 percent and reads "1%".
    const struct {
        double value;
        double fraction;
        const char* text;
    } cases[] = {
        {0.456, 0.456, "46%"}, {1.3, 1.0, "130%"}, {-0.2, 0.0, "-20%"}, {0.005, 0.005, "1%"}, {0, 0, "0%"},
    };
    for (const auto& c : cases) {
        oru::ThinProgress bar(c.value, "Download");
        EXPECT_DOUBLE_EQ(bar.fraction(), c.fraction) << c.value;
        EXPECT_EQ(bar.valueText(), QString(c.text)) << c.value;
    }
    oru::ThinProgress bar(0.456, "Download");
    // The bar is never shown; its role, name and value can be read from the widget all the same.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&bar);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::ProgressBar);
    EXPECT_EQ(iface->text(QAccessible::Name), QString("Download"));
    EXPECT_EQ(iface->text(QAccessible::Value), QString("46%"));
}

} // namespace
