/*
 * Tests what the desktop does around its main state: making small sign-in pictures, reporting the
 * progress of an app update, changing the power settings and copying short-lived secrets. The
 * outside world is scripted through HTTP answers, command results, the host end of a method
 * channel and a clock moved by hand, so the 30-second life of a secret is checked without waiting.
 * The picture cases build up from a single conversion to the backfill over a list of accounts, and
 * then to the services that reload the accounts afterwards.
 */
#include "app/client/oru_client.h"
#include "app/core/command_runner.h"
#include "app/core/desktop_services.h"
#include "app/core/login_thumbnails.h"
#include "app/core/oru_updater.h"
#include "app/core/picture.h"
#include "app/core/power_fix.h"
#include "app/core/secure_clipboard.h"
#include "app/core/text_clipboard.h"
#include "desktop_fixture.h"
#include "engine/engine_context.h"
#include "services_fakes.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>

using namespace oru;
using namespace oru::test;
using namespace std::chrono_literals;

namespace {

// --- sign-in pictures -------------------------------------------------------------------------------------

// A picture with a red left band, a green middle and a blue right band of the given widths.
QByteArray bands(int width, int height, int left, int right, const char* format = "PNG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::green);
    QPainter p(&image);
    p.fillRect(0, 0, left, height, Qt::red);
    p.fillRect(width - right, 0, right, height, Qt::blue);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // PNG is lossless at whatever quality. The 95 matters for JPEG, where it keeps the green close
    // enough to pure for mostlyGreen().
    image.save(&buffer, format, 95);
    return bytes;
}

// Gives nothing for a missing address, another prefix or data that does not decode as PNG. A
// thumbnail made from a JPEG must therefore still come out as PNG.
std::optional<QImage> decodeDataUrl(const std::optional<QString>& url)
{
    const QString prefix = QStringLiteral("data:image/png;base64,");
    if (!url || !url->startsWith(prefix))
        return std::nullopt;
    QImage image = QImage::fromData(QByteArray::fromBase64(url->mid(prefix.size()).toLatin1()), "PNG");
    if (image.isNull())
        return std::nullopt;
    return image;
}

// Qt::green is (0, 255, 0). The margins leave room for JPEG loss and scaling, while a pixel from a
// red or blue band clearly fails.
bool mostlyGreen(QRgb pixel)
{
    return qGreen(pixel) > 200 && qRed(pixel) < 60 && qBlue(pixel) < 60;
}

TEST(LoginThumbnail, SquareFromTheCentreAtMost96Pixels)
{
    // Where there are bands, their widths are chosen so that the centre square just misses them.
    // For 80 x 50 the square of 50 leaves (80 - 50) / 2 = 15 pixels on each side, exactly the
    // bands, so a crop shifted by one pixel would take in red or blue.
    struct Case {
        const char* name;
        QByteArray bytes;
        int side;
    } cases[] = {
        // Decoded at 144 x 96, so the 50-pixel bands become 24 pixels and the centre square is all green.
        {"300 x 200", bands(300, 200, 50, 50), 96},
        {"80 x 50, not enlarged", bands(80, 50, 15, 15), 50},
        {"portrait 200 x 600", bands(200, 600, 0, 0), 96},
        {"large JPEG decoded small", bands(3000, 2000, 0, 0, "JPEG"), 96},
        {"one pixel", bands(1, 1, 0, 0), 1},
    };
    PictureDecoder decoder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image =
            decodeDataUrl(await(loginThumbnailDataUrl(decoder, c.bytes)).value_or(std::nullopt));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), QSize(c.side, c.side));
        // The first two points lie on the left and right edges, where an off-centre crop would
        // show. With a side of 1 the three points fall on the same pixel.
        for (const QPoint at : {QPoint(0, 0), QPoint(c.side - 1, c.side / 2), QPoint(c.side / 2, c.side / 2)})
            EXPECT_TRUE(mostlyGreen(image->pixel(at))) << at.x() << "," << at.y();
    }
}

TEST(LoginThumbnail, NothingForWhatIsNotARasterImage)
{
    LogCapture log;
    PictureDecoder decoder;
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>";
    // The last input is a real PNG cut after 60 bytes. Its signature and header chunk (8 + 25 = 33
    // bytes) are intact, so it looks like a picture until the data ends too soon.
    for (const QByteArray& bytes :
         {QByteArray("not a picture at all"), QByteArray(), svg, bands(300, 200, 50, 50).left(60)}) {
        const auto made = await(loginThumbnailDataUrl(decoder, bytes));
        ASSERT_TRUE(made) << "answered";
        EXPECT_FALSE(*made) << bytes.left(20).toStdString();
    }
    EXPECT_TRUE(log.hasPrefix(QStringLiteral("login thumbnail: could not make one: ")));
}

class BackfillTest : public ::testing::Test {
protected:
    BackfillTest() { client.setBaseUrl(http.baseUrl()); }

    // avatar keeps two cases apart: nullopt for no picture field, and a value that holds an empty
    // text. The backfill has to treat both as a missing picture.
    static LoginUser user(const char* id, bool hasPhoto, std::optional<QString> avatar = std::nullopt)
    {
        LoginUser u;
        u.id = QString::fromLatin1(id);
        u.name = u.id;
        u.hasPhoto = hasPhoto;
        u.loginAvatar = std::move(avatar);
        return u;
    }

    FakeClock clock;
    Timings timings;
    ScriptedHttpServer http;
    OruClient client{[] { return std::optional<QString>(); }, clock, timings};
};

TEST_F(BackfillTest, MakesOnlyMissingPicturesAndGoesOnPastFailures)
{
    const std::string photo = bands(300, 200, 50, 50).toStdString();
    ScriptedAnswer png = ScriptedAnswer::text(200, photo);
    png.contentType = "image/png";
    http.on("GET", "/v1/users/ada/photo", png);
    http.on("GET", "/v1/users/garbage/photo", ScriptedAnswer::text(200, "not an image"));
    http.on("GET", "/v1/users/refused/photo", png);
    http.on("POST", "/v1/users/ada/login-avatar", ScriptedAnswer::json(200, "{}"));
    http.on("POST", "/v1/users/refused/login-avatar", ScriptedAnswer::json(500, "{}"));
    // Anything else: 404, so a missing photo is skipped.

    const QList<LoginUser> users{user("ada", true),
                                 user("has-one", true, QStringLiteral("data:image/png;base64,AAAA")),
                                 user("no-photo", false),
                                 user("garbage", true),
                                 user("missing", true, QString()),
                                 user("refused", true)};
    // Of six accounts one is stored. has-one and no-photo are passed over without a photo request,
    // garbage and missing fail on the photo, refused fails on the storing, and ada remains. A
    // failure does not end the run: refused comes after garbage and missing and is still posted.
    const auto stored = await(backfillLoginThumbnails(client, users));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, 1);

    EXPECT_EQ(http.countFor("GET", "/v1/users/has-one/photo"), 0u);
    EXPECT_EQ(http.countFor("GET", "/v1/users/no-photo/photo"), 0u);
    EXPECT_EQ(http.countFor("GET", "/v1/users/missing/photo"), 1u)
        << "an empty sign-in picture counts as none";
    EXPECT_EQ(http.countFor("POST", "/v1/users/garbage/login-avatar"), 0u);
    EXPECT_EQ(http.countFor("POST", "/v1/users/refused/login-avatar"), 1u);

    RecordedRequest storing;
    for (const RecordedRequest& r : http.requests())
        if (r.path == "/v1/users/ada/login-avatar")
            storing = r;
    const auto body = parseJson(QByteArray::fromStdString(storing.body));
    ASSERT_TRUE(body);
    const auto image = decodeDataUrl(textOf(member(*body, "data_url")));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(96, 96));
}

TEST_F(BackfillTest, AnIdThatCouldLeaveThePathIsNeverFetched)
{
    // Put into the path as it is, the first id would give /v1/users/../photo, which resolves to
    // /v1/photo, and the second would add a path segment of its own.
    const auto stored = await(backfillLoginThumbnails(client, {user("..", true), user("a/b", true)}));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, 0);
    for (const RecordedRequest& r : http.requests())
        EXPECT_EQ(r.target.find("/v1/users/../"), std::string::npos) << r.target;
}

// After a sign-in the desktop services fill in the pictures and reload the accounts.
class ServicesStateTest : public DesktopTest {
protected:
    // The real services have to be in place before a test calls makeState(). The updater is made
    // first because the services are given a reference to it. Exit codes are recorded instead of
    // ending the test program.
    ServicesStateTest()
    {
        updater = std::make_unique<OruUpdater>(framework, prefs, desktop.get(), timings);
        helpers = std::make_unique<DesktopServices>(clock, timings, desktop.get(), *updater,
                                                    [this](int code) { exits.push_back(code); });
    }
    // state and helpers belong to the base class and would outlive updater, which is destroyed
    // right after this body. They are therefore reset here, the state first because it works with
    // the helpers.
    ~ServicesStateTest() override
    {
        http.release();
        state.reset();
        helpers.reset();
    }
    FakeUpdateFramework framework;
    std::unique_ptr<OruUpdater> updater;
};

TEST_F(ServicesStateTest, TheBackfillReloadsTheAccountsWhenAPictureWasStored)
{
    household();
    makeState();
    ASSERT_TRUE(run(state->initialize()));
    ASSERT_EQ(state->loginUsers().size(), 1);
    ASSERT_FALSE(state->loginUsers()[0].loginAvatar);

    const Value bare = Value::array(
        {{{"id", "u1"}, {"name", "Ada"}, {"role", "admin"}, {"has_login", true}, {"has_photo", true}}});
    Value withPicture = bare;
    withPicture[0]["login_avatar"] = "data:image/png;base64,AAAA";
    // The backfill's first read of the list shows no picture, which makes u1 a candidate. Once its
    // thumbnail is stored the accounts are read again, and that later answer carries login_avatar.
    http.once("GET", "/v1/auth/users", ScriptedAnswer::json(200, Value{{"users", bare}}.dump()));
    accounts(withPicture);
    ScriptedAnswer png = ScriptedAnswer::text(200, bands(120, 120, 0, 0).toStdString());
    png.contentType = "image/png";
    http.on("GET", "/v1/users/u1/photo", png);
    http.on("POST", "/v1/users/u1/login-avatar", ScriptedAnswer::json(200, "{}"));

    QSignalSpy changed(state.get(), &DesktopState::changed);
    ASSERT_TRUE(run(helpers->backfillLoginThumbnails(*state)));
    EXPECT_EQ(http.countFor("POST", "/v1/users/u1/login-avatar"), 1u);
    ASSERT_EQ(state->loginUsers().size(), 1);
    EXPECT_EQ(state->loginUsers()[0].loginAvatar, QStringLiteral("data:image/png;base64,AAAA"));
    EXPECT_GE(changed.count(), 1);
}

TEST_F(ServicesStateTest, NothingStoredMeansNoReloadAndFailuresStayQuiet)
{
    household();
    makeState();
    ASSERT_TRUE(run(state->initialize()));
    // The backfill reads the list once to find candidates. A second read would be the reload, so
    // reads + 1 shows that none followed.
    const size_t reads = countOf("GET", "/v1/auth/users");
    QSignalSpy changed(state.get(), &DesktopState::changed);
    ASSERT_TRUE(run(helpers->backfillLoginThumbnails(*state)));
    EXPECT_EQ(countOf("GET", "/v1/auth/users"), reads + 1);
    EXPECT_EQ(changed.count(), 0);

    // Now the list itself cannot be read. The task still has to finish normally and announce no
    // change.
    http.on("GET", "/v1/auth/users", ScriptedAnswer::json(500, "{}"));
    ASSERT_TRUE(run(helpers->backfillLoginThumbnails(*state)));
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(ServicesStateTest, StagesReachTheServerOnceTheProofPassed)
{
    household();
    makeState();
    ASSERT_TRUE(run(state->initialize()));
    framework.fire(UpdateEvent::Kind::available, QStringLiteral("1.5.0")); // not listening before init
    ASSERT_TRUE(run(updater->init()));
    framework.fire(UpdateEvent::Kind::available, QStringLiteral("1.5.0"));
    ASSERT_TRUE(drive([&] { return countOf("POST", "/v1/updates/progress") >= 1; }));
    const RecordedRequest last = http.lastRequest();
    ASSERT_EQ(last.path, "/v1/updates/progress");
    // An available update is reported as the stage downloading, with the offered version as the
    // detail.
    EXPECT_EQ(parseJson(QByteArray::fromStdString(last.body)),
              (Value{{"stage", "downloading"}, {"detail", "1.5.0"}}));
    const auto version = run(helpers->appVersion());
    ASSERT_TRUE(version);
    EXPECT_EQ(version->version, QStringLiteral("1.0"));
}

TEST(DesktopServicesOfEngine, InstalledWhereTheDesktopStateFindsThem)
{
    EngineContext engine(QStringLiteral("main"));
    registerEngineBasics(engine);
    DesktopServices& services = DesktopServices::install(engine);
    // The lookup goes by the base type DesktopHelpers, so a caller needs to know nothing of
    // DesktopServices. Installing again gives the same object rather than a second one.
    EXPECT_EQ(engine.service<DesktopHelpers>(), &services);
    EXPECT_EQ(&DesktopServices::install(engine), &services);
    EXPECT_EQ(&services.updater(), &OruUpdater::of(engine));
}

// --- keep awake -------------------------------------------------------------------------------------------

TEST(PowerFix, RunsTheFixedScriptAndWordsEveryOutcome)
{
    auto exited = [](int code, const char* error) {
        CommandResult r;
        r.started = true;
        r.exitCode = code;
        r.standardError = error;
        return r;
    };
    // An empty text means success; otherwise it is the message for that outcome. Cancelling is
    // recognised by either spelling or by the code -128 alone, and other failures, including a
    // command that never started, share the refused text.
    struct Case {
        const char* name;
        CommandResult result;
        std::optional<QString> text;
    } cases[] = {
        {"changed", exited(0, ""), std::nullopt},
        {"cancelled (US)", exited(1, "execution error: User canceled. (-128)"), PowerFix::kCancelledText},
        {"cancelled (UK)", exited(1, "the user cancelled"), PowerFix::kCancelledText},
        {"cancel code only", exited(1, "error -128"), PowerFix::kCancelledText},
        {"refused", exited(1, "pmset: permission denied"), PowerFix::kRefusedText},
        {"no error output", exited(2, ""), PowerFix::kRefusedText},
        {"could not start", RecordingCommandRunner::notStarted(QStringLiteral("No such file or directory")),
         PowerFix::kRefusedText},
    };
    Timings timings;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        RecordingCommandRunner commands;
        commands.on(QStringLiteral("osascript"), c.result);
        const auto outcome = await(PowerFix::keepAwakeOnPower(commands, timings));
        ASSERT_TRUE(outcome);
        EXPECT_EQ(*outcome, c.text);
        ASSERT_EQ(commands.runs.size(), 1u);
        EXPECT_EQ(commands.runs[0].program, QStringLiteral("osascript"));
        // Compared as a whole because this command asks for administrator rights: a change to the
        // command or its prompt must show up here.
        EXPECT_EQ(
            commands.runs[0].arguments,
            (QStringList{"-e",
                         "do shell script \"pmset -c sleep 0\" with prompt \"Oru Server wants to keep this "
                         "Mac awake while it is plugged in.\" with administrator privileges"}));
        // Both sides are booleans, so this checks two things: the line is logged when the command
        // could not start, and it is absent when the command ran, whatever its exit code.
        EXPECT_EQ(log.has(QStringLiteral("power fix failed: No such file or directory")), !c.result.started);
    }
}

// --- secure clipboard -------------------------------------------------------------------------------------

class SecureClipboardTest : public ::testing::Test {
public: // the cases below set the host up through it
    SecureClipboardTest()
    {
        auto [hostEnd, appEnd] = MethodChannel::createPair(QStringLiteral("org.oru.server/secure_clipboard"));
        host = std::move(hostEnd);
        app = std::move(appEnd);
    }
    void answer(std::function<void(const MethodReply&)> how)
    {
        host->setHandler([this, how](const MethodCall& call, const MethodReply& reply) {
            calls.push_back(call);
            how(reply);
        });
    }
    SecureClipboard& helper(MethodChannel* channel)
    {
        // A new helper replaces the previous one, so a reference from an earlier call is no longer
        // valid.
        m_helper = std::make_unique<SecureClipboard>(channel, clipboard, clock, timings);
        return *m_helper;
    }

    FakeClock clock;
    Timings timings;
    MemoryTextClipboard clipboard;
    std::unique_ptr<MethodChannel> host;
    std::unique_ptr<MethodChannel> app;
    std::vector<MethodCall> calls;

private:
    // Declared last so that it is destroyed first, before the clipboard, clock and channel it was
    // given.
    std::unique_ptr<SecureClipboard> m_helper;
};

TEST_F(SecureClipboardTest, TheHostTakesTheSecretWithA30SecondLife)
{
    answer([](const MethodReply& reply) { reply.success(); });
    ASSERT_TRUE(await(helper(app.get()).copyEphemeral(QStringLiteral("ABCD-1234"))));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, QStringLiteral("copyEphemeral"));
    EXPECT_EQ(calls[0].args, (Value{{"text", "ABCD-1234"}, {"ttlSeconds", 30}}));
    EXPECT_FALSE(clipboard.text()) << "the host copies; the app does not copy as well";
    // With no timer armed in the app, clearing the secret after its 30 seconds is left to the
    // host.
    EXPECT_EQ(clock.armedTimers(), 0u);
}

TEST_F(SecureClipboardTest, WithoutAWorkingHostTheAppCopiesAndStillClears)
{
    struct Case {
        const char* name;
        std::function<void(SecureClipboardTest&)> host;
        bool withChannel;
    } cases[] = {
        {"host answers an error",
         [](SecureClipboardTest& t) {
             t.answer([](const MethodReply& r) { r.error(QStringLiteral("denied")); });
         },
         true},
        {"host does not know the call",
         [](SecureClipboardTest& t) { t.answer([](const MethodReply& r) { r.notImplemented(); }); }, true},
        {"nobody listens", [](SecureClipboardTest& t) { t.host->setHandler({}); }, true},
        {"no channel at all", [](SecureClipboardTest&) {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clipboard.clear();
        c.host(*this);
        SecureClipboard& copier = helper(c.withChannel ? app.get() : nullptr);
        ASSERT_TRUE(await(copier.copyEphemeral(QStringLiteral("secret-1"))));
        EXPECT_EQ(clipboard.text(), QStringLiteral("secret-1"));
        // The secret must still be there at 29 seconds and be gone at exactly 29 + 1 = 30.
        clock.advance(29s);
        EXPECT_EQ(clipboard.text(), QStringLiteral("secret-1"));
        clock.advance(1s);
        EXPECT_FALSE(clipboard.text());
    }
}

TEST_F(SecureClipboardTest, WhatTheUserCopiedSinceIsLeftAlone)
{
    SecureClipboard& copier = helper(nullptr);
    ASSERT_TRUE(await(copier.copyEphemeral(QStringLiteral("secret-1"))));
    clock.advance(10s);
    clipboard.setText(QStringLiteral("a shopping list"));
    // 10 + 20 = 30 seconds, so the secret's time is up. The clipboard no longer holds that secret,
    // so the newer text has to survive.
    clock.advance(20s);
    EXPECT_EQ(clipboard.text(), QStringLiteral("a shopping list"));

    // Two secrets: each clears only itself.
    ASSERT_TRUE(await(copier.copyEphemeral(QStringLiteral("first"))));
    // The first secret is copied at 0 s and the second at 15 s. At 30 s the first one's time ends
    // while the second text is on the clipboard, which must stay; at 45 s the second one's own
    // time ends and it is cleared.
    clock.advance(15s);
    ASSERT_TRUE(await(copier.copyEphemeral(QStringLiteral("second"))));
    clock.advance(15s);
    EXPECT_EQ(clipboard.text(), QStringLiteral("second"))
        << "the first one's time is up, but it is gone already";
    clock.advance(15s);
    EXPECT_FALSE(clipboard.text());
}

TEST_F(SecureClipboardTest, OneHelperPerEngineOnTheEnginesChannel)
{
    EngineContext engine(QStringLiteral("main"));
    auto clockService = std::make_shared<FakeClock>();
    engine.setService<Clock>(clockService);
    engine.setService<Timings>(std::make_shared<Timings>());
    auto store = std::make_shared<MemoryTextClipboard>();
    engine.setService<TextClipboard>(store);
    auto [hostEnd, appEnd] = MethodChannel::createPair(QStringLiteral("org.oru.server/secure_clipboard"));
    // The error makes the app copy the text itself, which is what puts it into store and arms the
    // timer on clockService.
    hostEnd->setHandler(
        [](const MethodCall&, const MethodReply& reply) { reply.error(QStringLiteral("x")); });
    engine.attachChannel(std::move(appEnd));

    SecureClipboard& first = SecureClipboard::of(engine);
    EXPECT_EQ(&SecureClipboard::of(engine), &first);
    ASSERT_TRUE(await(SecureClipboard::copyEphemeral(engine, QStringLiteral("code"))));
    EXPECT_EQ(store->text(), QStringLiteral("code"));
    clockService->advance(30s);
    EXPECT_FALSE(store->text());
}

} // namespace
