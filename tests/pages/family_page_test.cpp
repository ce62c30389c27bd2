#include "app/core/bridge/refresh.h"
#include "app/core/bridge/routes.h"
#include "app/pages/family_page.h"
#include "app/pages/member_photo.h"
#include "app/pages/page_flow.h"
#include "app/pages/page_parts.h"
#include "app/shell/controls/avatar.h"
#include "app/shell/controls/loader.h"
#include "app/windows/panel_view.h"
#include "pages/family_fixture.h"
#include "support/held_decodes.h"
#include "support/hostile_pictures.h"

#include <QSignalSpy>
#include <algorithm>
#include <chrono>

namespace oru::test {
namespace {

// Fixed "now" for presence words: 2026-03-02 12:00 UTC.
const QDateTime kNow = QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);

Value device(const std::string& id, const std::string& name, const std::string& status, const Value& user,
             const Value& userName, const std::string& lastSeen = "2026-03-02T11:56:00Z")
{
    return {{"id", id},        {"device_name", name},   {"status", status},
            {"user_id", user}, {"user_name", userName}, {"last_seen_at", lastSeen}};
}

class FamilyPageTest : public FamilyPagesTest {
protected:
    void SetUp() override
    {
        FamilyPagesTest::SetUp();
        clock.setNow(kNow);
        script("GET", "/family/context", 200,
               {{"members", Value::array({{{"id", "m1"}, {"name", "Maya Lindqvist"}},
                                          {{"id", "m2"}, {"name", "   "}}})}});
        script("GET", "/connections", 200, {{"connections", Value::array()}});
    }

    FamilyPage* open(bool dark = false)
    {
        page = show(new FamilyPage(*bridge), dark);
        EXPECT_TRUE(until([&] { return page->isLoaded() || page->devicesFailed(); }));
        settle();
        return page;
    }

    FamilyPage* page = nullptr;
};

TEST_F(FamilyPageTest, ListsActiveDevicesWithTheirPeopleInEveryListState)
{
    struct Case {
        const char* name;
        Value answer;
        QStringList shown;
        QStringList absent;
        QString count; // the caption's count; empty: none, as no list could be read
    };
    const Value maya = device("d1", "iPhone", "active", "m1", "Maya");
    const std::vector<Case> cases = {
        {"empty",
         {{"devices", Value::array()}},
         {"No devices are connected yet."},
         {"Connected families"},
         "0"},
        {"one",
         {{"devices", Value::array({maya})}},
         {"Maya · iPhone", "Active now"},
         {"No devices are connected yet."},
         "1"},
        {"many, pending ones left out",
         {{"devices",
           Value::array({maya, device("d2", "iPad", "pending", "m1", "Maya"),
                         device("d3", "Pixel", "active", "nobody", "Jonas", "2026-03-02T11:01:00Z"),
                         device("d4", "Laptop", "active", "m2", "Sam", "2026-03-01T06:00:00Z"), Value(7)})}},
         {"Maya · iPhone", "Jonas · Pixel", "Last seen 59m ago", "Laptop", "Last seen 1d ago"},
         {"Maya · iPad", "Sam · Laptop"},
         "3"},
        // An answer that can't be read is a failed read, never an empty household.
        {"malformed answer",
         {{"devices", "not a list"}},
         {kCouldNotLoad, "Try again"},
         {"No devices are connected yet."},
         ""},
        {"unreadable entry",
         {{"devices", Value::array({{{"id", 5}, {"status", Value::array()}}})}},
         {kCouldNotLoad, "Try again"},
         {"No devices are connected yet."},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script("GET", "/devices/family", 200, c.answer);
        open();
        for (const QString& text : c.shown)
            EXPECT_TRUE(showsText(text)) << text.toStdString() << " in " << texts().join("|").toStdString();
        for (const QString& text : c.absent)
            EXPECT_FALSE(showsText(text)) << text.toStdString();
        const int caption = texts().indexOf("Connected devices");
        ASSERT_GE(caption, 0);
        if (c.count.isEmpty()) {
            bool number = false;
            texts().value(caption + 1).toInt(&number);
            EXPECT_FALSE(number);
        } else {
            EXPECT_EQ(texts().value(caption + 1), c.count);
        }
    }
}

TEST_F(FamilyPageTest, ShowsASpinnerAndNoCountUntilTheFirstLoad)
{
    ScriptedAnswer held = ScriptedAnswer::json(200, R"({"devices":[]})");
    held.hold = true;
    http.on("GET", "/v1/devices/family", held);
    page = show(new FamilyPage(*bridge));
    settle();
    EXPECT_FALSE(page->isLoaded());
    EXPECT_NE(page->findChild<OruSpinner*>(), nullptr);
    EXPECT_FALSE(texts().contains("0"));
    EXPECT_FALSE(showsText("No devices are connected yet."));
    http.release();
    EXPECT_TRUE(until([&] { return page->isLoaded(); }));
}

TEST_F(FamilyPageTest, ConnectedFamiliesShowTheirDeliveryAndLeaveOutDisconnectedOnes)
{
    script("GET", "/devices/family", 200, {{"devices", Value::array()}});
    script("GET", "/connections", 200,
           {{"connections", Value::array({{{"state", "pending"}, {"family_name", "The Smiths"}},
                                          {{"state", "active"},
                                           {"family_name", "Theodore"},
                                           {"undelivered", 0},
                                           {"last_contact_at", "2026-03-02T11:48:00Z"},
                                           {"path", "direct"}},
                                          {{"state", "disconnected"}, {"family_name", "The Olsens"}}})}});
    open();
    EXPECT_TRUE(showsText("Connected families"));
    EXPECT_NE(shownByName(window.get(), "The Smiths. Waiting to finish connecting"), nullptr);
    EXPECT_NE(shownByName(window.get(), "Theodore. Messages delivered · 12 min ago · Direct"), nullptr);
    EXPECT_FALSE(showsText("The Olsens"));
    QStringList initials;
    for (auto* photo : page->findChildren<MemberPhoto*>())
        initials << Avatar::initialOf(photo->name());
    EXPECT_TRUE(initials.contains("S")) << "The Smiths lose their article";
    EXPECT_TRUE(initials.contains("T")) << "Theodore keeps its T";

    // With only a disconnected family the whole section goes, caption and note included.
    script("GET", "/connections", 200,
           {{"connections", Value::array({{{"state", "disconnected"}, {"family_name", "The Olsens"}}})}});
    open();
    EXPECT_FALSE(showsText("Connected families"));
    EXPECT_FALSE(showsText("Connecting with another family happens in the Oru app. Oru keeps trying any "
                           "message that\u2019s waiting."));
}

TEST_F(FamilyPageTest, RemovingADeviceAsksFirstAndCancelSendsNothing)
{
    struct Case {
        const char* name;
        QString answer;
        int deleteStatus;
        size_t deletes;
        QStringList toasts;
        bool rowStays;
    };
    const std::vector<Case> cases = {
        {"cancel", "Cancel", 200, 0, {}, true},
        {"confirm", "Remove", 200, 1, {}, false},
        {"refused", "Remove", 500, 1, {"Couldn\u2019t remove that device just now."}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toasts.clear();
        script("GET", "/devices/family", 200,
               {{"devices", Value::array({device("d1", "iPhone", "active", "m1", "Maya")})}});
        script("DELETE", "/devices/d1", c.deleteStatus, Value::object());
        open();
        const size_t deletesBefore = countOf("DELETE", "/v1/devices/d1");
        const size_t loadsBefore = countOf("GET", "/v1/devices/family");
        // After a removal the server no longer lists the device.
        script("GET", "/devices/family", 200, {{"devices", Value::array()}});
        ASSERT_TRUE(pressNamed(window.get(), "Remove Maya · iPhone"));
        ASSERT_TRUE(until([&] { return dialog() != nullptr; }));
        EXPECT_TRUE(showsText("Remove Maya · iPhone?"));
        EXPECT_TRUE(showsText("That device will no longer reach Oru until it joins again from the Oru app."));
        ASSERT_TRUE(answerDialog(c.answer));
        const size_t loadsAfter = loadsBefore + (c.rowStays ? 0 : 1);
        ASSERT_TRUE(until([&] {
            return dialog() == nullptr && countOf("DELETE", "/v1/devices/d1") == deletesBefore + c.deletes &&
                   countOf("GET", "/v1/devices/family") == loadsAfter &&
                   toasts.size() == qsizetype(c.toasts.size()) && (c.rowStays || !showsText("Maya · iPhone"));
        }));
        settle();
        EXPECT_EQ(toasts, c.toasts);
        EXPECT_EQ(showsText("Maya · iPhone"), c.rowStays);
    }
}

TEST_F(FamilyPageTest, ConnectAPhoneOpensTheConnectPageFromFamily)
{
    script("GET", "/devices/family", 200, {{"devices", Value::array()}});
    open();
    ASSERT_TRUE(pressNamed(window.get(), "Connect a phone"));
    EXPECT_EQ(bridge->routes().route(), QString("Connect"));
    EXPECT_EQ(bridge->routes().routeOrigins().value("Connect"), QString("Family"));
}

TEST_F(FamilyPageTest, AnAnswerAfterThePageHasGoneTouchesNothing)
{
    ScriptedAnswer held = ScriptedAnswer::json(200, R"({"devices":[]})");
    held.hold = true;
    http.on("GET", "/v1/devices/family", held);
    page = show(new FamilyPage(*bridge));
    ASSERT_TRUE(until([&] { return countOf("GET", "/v1/devices/family") == 1; }));
    window.reset();
    settle();
    http.release();
    // The held answer written first, so its landing is judged from the client's side whatever the server's
    // account said in between.
    ASSERT_TRUE(QTest::qWaitFor([&] { return http.writtenFor("GET", "/v1/devices/family") == 1; },
                                int(ClockDriver::holdBudget.count())));
    // The remaining reads would be out, and answered, once the held answer and all after it have landed, if
    // the continuation went on; it stops at the first answer.
    ASSERT_TRUE(answersLanded());
    EXPECT_EQ(countOf("GET", "/v1/family/context"), 0u);
}

TEST_F(FamilyPageTest, FollowsTheBridgesReadOfTheListsInPlace)
{
    script("GET", "/devices/family", 200,
           {{"devices", Value::array({device("d1", "iPhone", "active", "m1", "Maya", "2026-03-02T10:00:00Z"),
                                      device("d2", "Pixel", "active", "nobody", "Jonas"),
                                      device("d3", "iPad", "pending", "m1", "Maya")})}});
    script("GET", "/connections", 200,
           {{"connections", Value::array({{{"state", "active"},
                                           {"family_name", "The Okafors"},
                                           {"last_contact_at", "2026-03-02T11:00:00Z"}}})}});
    open();
    EXPECT_TRUE(showsText("Last seen 2h ago"));
    EXPECT_FALSE(showsText("Maya · iPad"));
    QPointer<QWidget> pixelRow = page->findChild<PartGroup*>()->row("d2");
    ASSERT_FALSE(pixelRow.isNull());
    QPointer<QWidget> pixelRemove = shownByName(window.get(), "Remove Jonas · Pixel");
    ASSERT_FALSE(pixelRemove.isNull());
    const size_t pageReads = countOf("GET", "/v1/devices/family");

    // The server now sees the iPhone and the iPad; the bridge's refresh publishes and the page follows.
    script("GET", "/devices/family", 200,
           {{"devices", Value::array({device("d1", "iPhone", "active", "m1", "Maya"),
                                      device("d2", "Pixel", "active", "nobody", "Jonas"),
                                      device("d3", "iPad", "active", "m1", "Maya")})}});
    ASSERT_TRUE(run(bridge->refresh().refreshExtras()));
    settle();
    EXPECT_FALSE(showsText("Last seen 2h ago"));
    EXPECT_TRUE(showsText("Maya · iPad"));
    const int caption = texts().indexOf("Connected devices");
    EXPECT_EQ(texts().value(caption + 1), "3");
    // Rows are matched by id: the one that did not change is the same widget, its button too.
    EXPECT_EQ(page->findChild<PartGroup*>()->row("d2"), pixelRow.data());
    EXPECT_FALSE(pixelRemove.isNull());

    // Time passes: the next publication words presence and delivery from the clock again.
    clock.advance(std::chrono::hours(3));
    emit bridge->changed();
    settle();
    EXPECT_FALSE(showsText("Active now"));
    EXPECT_TRUE(showsText("Last seen 3h ago"));
    EXPECT_EQ(countOf("GET", "/v1/devices/family"), pageReads + 1) << "only the bridge read again";
}

TEST_F(FamilyPageTest, AFailedDevicesReadShowsItsErrorAndTryAgain)
{
    struct Case {
        const char* name;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"server error", 500, R"({"detail":"boom"})"},
        {"no list in the answer", 200, R"({"detail":"not yet"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        http.on("GET", "/v1/devices/family", ScriptedAnswer::json(c.status, c.body));
        open();
        EXPECT_TRUE(page->devicesFailed());
        EXPECT_TRUE(showsText(kCouldNotLoad));
        EXPECT_FALSE(showsText("No devices are connected yet."));
        bool number = false;
        texts().value(texts().indexOf("Connected devices") + 1).toInt(&number);
        EXPECT_FALSE(number) << "no count for a list that wasn't read";

        script("GET", "/devices/family", 200,
               {{"devices", Value::array({device("d1", "iPhone", "active", "m1", "Maya")})}});
        ASSERT_TRUE(pressNamed(window.get(), "Try again"));
        ASSERT_TRUE(until([&] { return page->isLoaded(); }));
        settle();
        EXPECT_TRUE(showsText("Maya · iPhone"));
        EXPECT_FALSE(showsText(kCouldNotLoad));
    }
}

TEST_F(FamilyPageTest, AFailedFamiliesReadSaysSoInsteadOfLeavingTheSectionOut)
{
    script("GET", "/devices/family", 200, {{"devices", Value::array()}});
    script("GET", "/connections", 500, {{"detail", "boom"}});
    open();
    EXPECT_TRUE(showsText("Connected families"));
    EXPECT_TRUE(showsText(kCouldNotLoad));
    EXPECT_TRUE(showsText("No devices are connected yet."));
}

TEST_F(FamilyPageTest, ALongListIsLaidOutInStepsAndNeverBlank)
{
    Value devices = Value::array();
    for (int i = 0; i < 300; ++i)
        devices.push_back(
            device("d" + std::to_string(i), "Phone " + std::to_string(i), "active", "nobody", "Guest"));
    script("GET", "/devices/family", 200, {{"devices", devices}});
    page = show(new FamilyPage(*bridge));
    ASSERT_TRUE(until([&] { return page->isLoaded(); }));
    auto* group = page->findChild<PartGroup*>();
    ASSERT_NE(group, nullptr);
    // The first turn draws some rows at once, not all of them.
    EXPECT_GT(group->rowCount(), 0);
    EXPECT_LT(group->rowCount(), 300);
    EXPECT_TRUE(until([&] { return group->rowCount() == 300; })) << group->rowCount();
    const int caption = texts().indexOf("Connected devices");
    EXPECT_EQ(texts().value(caption + 1), "300");
}

// Where texts stand in every frame the window draws: the place of each in the page, for each paint of
// anything in the window while the text is there.
class CaptionFrames : public QObject {
public:
    CaptionFrames(QWidget* page, QStringList captions) : m_page(page), m_captions(std::move(captions))
    {
        qApp->installEventFilter(this);
    }
    ~CaptionFrames() override { qApp->removeEventFilter(this); }
    QHash<QString, QList<int>> places;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* painted = qobject_cast<QWidget*>(watched);
        if (event->type() != QEvent::Paint || !m_page || !painted || painted->window() != m_page->window())
            return false;
        for (OruText* text : m_page->findChildren<OruText*>())
            if (m_captions.contains(text->text()) && text->isVisibleTo(m_page)) {
                QList<int>& seen = places[text->text()];
                const int at = text->mapTo(m_page, QPoint(0, 0)).y();
                if (seen.isEmpty() || seen.last() != at)
                    seen << at;
            }
        return false;
    }

private:
    QPointer<QWidget> m_page;
    QStringList m_captions;
};

// The first visit to a household of 300 devices and a connected family: what comes under the devices (the
// way to connect a phone, its note, the families) is drawn only where the whole list leaves it, never under
// the devices' spinner nor under a list still growing (each later frame would push it down).
TEST_F(FamilyPageTest, WhatComesUnderTheDevicesIsDrawnOnlyWhereTheyLeaveIt)
{
    Value devices = Value::array();
    for (int i = 0; i < 300; ++i)
        devices.push_back(
            device("d" + std::to_string(i), "Phone " + std::to_string(i), "active", "nobody", "Guest"));
    script("GET", "/devices/family", 200, {{"devices", devices}});
    script("GET", "/connections", 200,
           {{"connections", Value::array({{{"state", "active"},
                                           {"family_name", "Theodore"},
                                           {"undelivered", 0},
                                           {"last_contact_at", "2026-03-02T11:48:00Z"},
                                           {"path", "direct"}}})}});
    // The page's members wait, so the bridge's read of the lists lands first, as on a first visit.
    ScriptedAnswer members = ScriptedAnswer::json(200, R"({"members":[]})");
    members.hold = true;
    http.on("GET", "/v1/family/context", members);
    auto* made = new FamilyPage(*bridge);
    const QStringList under = {
        QStringLiteral("Connect a phone"),
        QStringLiteral("Family members and their devices join from the Oru app. Anything that can reach this "
                       "server shows up here, where you can remove it."),
        QStringLiteral("Connected families")};
    CaptionFrames frames(made, under);
    // In the dashboard's scroll view, sized by it as the dashboard sizes its pages.
    auto* scroll = new PageScroll;
    scroll->setMinimumHeight(560);
    show(scroll);
    scroll->setPage(made);
    page = made;
    ASSERT_TRUE(until([&] { return countOf("GET", "/v1/family/context") == 1; }));
    ASSERT_TRUE(run(bridge->refresh().refreshExtras()));
    settle();
    ASSERT_NE(page->findChild<OruSpinner*>(), nullptr) << "the devices wait for the members";
    EXPECT_FALSE(showsText(under[0])) << "nothing comes under the spinner";
    http.release();
    ASSERT_TRUE(until([&] { return page->isLoaded(); }));
    // The devices' group: the one holding the first device's row.
    PartGroup* group = nullptr;
    for (PartGroup* candidate : page->findChildren<PartGroup*>())
        if (candidate->row(QStringLiteral("d0")))
            group = candidate;
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(until([&] { return group->rowCount() == 300 && showsText("Connected families"); }));
    settle();
    const int rowsEnd = group->mapTo(page, QPoint(0, group->height())).y();
    for (const QString& text : under) {
        SCOPED_TRACE(text.toStdString());
        OruText* shown = nullptr;
        for (OruText* candidate : page->findChildren<OruText*>())
            if (candidate->text() == text)
                shown = candidate;
        ASSERT_NE(shown, nullptr);
        const int place = shown->mapTo(page, QPoint(0, 0)).y();
        EXPECT_GT(place, rowsEnd);
        QStringList seen;
        for (int at : std::as_const(frames.places[text]))
            seen << QString::number(at);
        for (int at : std::as_const(frames.places[text]))
            EXPECT_EQ(at, place) << "a frame drew it at " << at << ", not where the devices leave it; "
                                 << "frames: " << seen.join(QStringLiteral(", ")).toStdString()
                                 << "; the rows end at " << rowsEnd;
    }
}

TEST_F(FamilyPageTest, ARemovalFinishedAfterThePageWentStillRefreshesTheBridge)
{
    script("GET", "/devices/family", 200,
           {{"devices", Value::array({device("d1", "iPhone", "active", "m1", "Maya")})}});
    open();
    ScriptedAnswer held = ScriptedAnswer::json(200, "{}");
    held.hold = true;
    http.on("DELETE", "/v1/devices/d1", held);
    ASSERT_TRUE(pressNamed(window.get(), "Remove Maya · iPhone"));
    ASSERT_TRUE(until([&] { return dialog() != nullptr; }));
    ASSERT_TRUE(answerDialog("Remove"));
    ASSERT_TRUE(until([&] { return countOf("DELETE", "/v1/devices/d1") == 1; }));
    const size_t statusReads = countOf("GET", "/v1/admin/status");
    window.reset();
    settle();
    http.release();
    EXPECT_TRUE(until([&] { return countOf("GET", "/v1/admin/status") > statusReads; }))
        << "the device count and health stay stale";
}

// The bridge reads the devices but never the members: when its newer read lands while the page's own is
// still on its way, the page holds its loading state, then draws each row once, with the member's first name,
// never first with the device's own user name; the photo comes into the row as it is.
TEST_F(FamilyPageTest, DevicesOfMembersShowTheMembersNameAndPhotoWhenTheBridgesReadLandsFirst)
{
    script("GET", "/devices/family", 200,
           {{"devices", Value::array({device("d1", "iPhone", "active", "m1", "maya.l"),
                                      device("d2", "Pixel", "active", "nobody", "Jonas")})}});
    ScriptedAnswer members = ScriptedAnswer::json(
        200, Value{{"members",
                    Value::array(
                        {{{"id", "m1"}, {"name", "Maya Lindqvist"}, {"photo_path", "/v1/photos/maya.png"}}})}}
                 .dump());
    members.hold = true;
    http.on("GET", "/v1/family/context", members);
    photo("/v1/photos/maya.png", pngBytes());
    page = show(new FamilyPage(*bridge));
    ASSERT_TRUE(until([&] { return countOf("GET", "/v1/family/context") == 1; }));
    ASSERT_TRUE(run(bridge->refresh().refreshExtras()));
    settle();
    EXPECT_FALSE(page->isLoaded()) << "the bridge's devices wait for the page's members";
    EXPECT_NE(page->findChild<OruSpinner*>(), nullptr);
    EXPECT_FALSE(showsText("maya.l · iPhone"));
    EXPECT_EQ(page->findChild<MemberPhoto*>(), nullptr) << "no row is drawn yet";
    http.release();
    ASSERT_TRUE(until([&] { return page->isLoaded(); }));
    // The rows as first drawn, before any other answer could come in.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(showsText("Maya · iPhone")) << texts().join("|").toStdString();
    EXPECT_FALSE(showsText("maya.l · iPhone"));
    EXPECT_TRUE(showsText("Jonas · Pixel")) << "no member: the device's own user name";
    const auto photoIn = [&](const char* id) {
        QWidget* row = page->findChild<PartGroup*>()->row(id);
        return row ? row->findChild<MemberPhoto*>() : nullptr;
    };
    MemberPhoto* maya = photoIn("d1");
    ASSERT_NE(maya, nullptr);
    EXPECT_EQ(Avatar::initialOf(maya->name()), QString("M"));
    ASSERT_TRUE(until([&] { return maya->hasPhoto(); }));
    EXPECT_EQ(photoIn("d1"), maya) << "the photo came into the row as first drawn";
    EXPECT_EQ(countOf("GET", "/v1/photos/maya.png"), 1u);
    ASSERT_NE(photoIn("d2"), nullptr);
    EXPECT_EQ(Avatar::initialOf(photoIn("d2")->name()), QString("?"));

    // A later read of the bridge's keeps the members the page read.
    ASSERT_TRUE(run(bridge->refresh().refreshExtras()));
    settle();
    EXPECT_TRUE(showsText("Maya · iPhone"));
    EXPECT_TRUE(photoIn("d1")->hasPhoto());
}

// A photo never holds the page: while one is on its way, every section is drawn, its row with the initial;
// the photo comes into that row when it lands.
TEST_F(FamilyPageTest, SectionsAreDrawnWhileAPhotoIsOnItsWay)
{
    script("GET", "/devices/family", 200,
           {{"devices", Value::array({device("d1", "iPhone", "active", "m1", "maya.l")})}});
    script("GET", "/family/context", 200,
           {{"members",
             Value::array(
                 {{{"id", "m1"}, {"name", "Maya Lindqvist"}, {"photo_path", "/v1/photos/slow.png"}}})}});
    ScriptedAnswer slow;
    slow.body = pngBytes();
    slow.contentType = "image/png";
    slow.hold = true;
    http.on("GET", "/v1/photos/slow.png", slow);
    page = show(new FamilyPage(*bridge));
    ASSERT_TRUE(until([&] { return page->isLoaded(); })) << "the page waited for a photo";
    settle();
    EXPECT_EQ(page->findChild<OruSpinner*>(), nullptr);
    EXPECT_TRUE(showsText("Maya · iPhone"));
    ASSERT_TRUE(until([&] { return countOf("GET", "/v1/photos/slow.png") == 1; }));
    auto* maya = page->findChild<MemberPhoto*>();
    ASSERT_NE(maya, nullptr);
    EXPECT_FALSE(maya->hasPhoto());
    http.release();
    ASSERT_TRUE(until([&] { return maya->hasPhoto(); }));
    EXPECT_EQ(countOf("GET", "/v1/photos/slow.png"), 1u);
}

// Photos: a member's photo is fetched once per path for the whole run, raster only, initials otherwise.
class MemberPhotoTest : public FamilyPagesTest {
protected:
    MemberPhoto* photoOf(const OruMember& member)
    {
        auto* photo = new MemberPhoto(*bridge, member, 34);
        win->layout->addWidget(photo);
        photo->show();
        return photo;
    }
    void SetUp() override
    {
        FamilyPagesTest::SetUp();
        show(new QWidget);
    }
    OruMember member(const QString& path)
    {
        OruMember m;
        m.id = "m1";
        m.name = "maya";
        m.photoPath = path;
        return m;
    }
};

TEST_F(MemberPhotoTest, APhotoIsFetchedOnceAndSharedThroughTheBridgesCache)
{
    photo("/v1/photos/maya.png", pngBytes());
    auto* first = photoOf(member("/v1/photos/maya.png"));
    QSignalSpy shown(first, &MemberPhoto::photoShown);
    ASSERT_TRUE(until([&] { return first->hasPhoto(); }));
    auto* second = photoOf(member("/v1/photos/maya.png"));
    EXPECT_TRUE(second->hasPhoto()) << "a cache hit shows at once";
    EXPECT_EQ(countOf("GET", "/v1/photos/maya.png"), 1u);
    EXPECT_EQ(PhotoCache::of(*bridge).size(), 1);
    EXPECT_EQ(&PhotoCache::of(*bridge), &PhotoCache::of(*bridge)) << "one cache per bridge";
}

// A server's photos may be as large as the limits allow: each is kept only decoded, at the size it is drawn,
// and all of them within the cache's bytes.
TEST_F(MemberPhotoTest, LargePhotosAreKeptSmallAndWithinTheCachesBytes)
{
    const std::string large = pngBytes(QColor(0xB2, 0x54, 0x2A), QSize(2048, 2048));
    for (int i = 0; i < 6; ++i)
        photo("/v1/photos/p" + std::to_string(i) + ".png", large);
    std::vector<MemberPhoto*> views;
    for (int i = 0; i < 6; ++i)
        views.push_back(photoOf(member(QStringLiteral("/v1/photos/p%1.png").arg(i))));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::all_of(views.begin(), views.end(), [](auto* v) { return v->hasPhoto(); }); },
        60000));
    auto& cache = PhotoCache::of(*bridge);
    const QImage* kept = cache.find(QStringLiteral("/v1/photos/p5.png"), 102);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->size(), QSize(102, 102)) << "34 points at three device pixels each";
    EXPECT_LE(cache.bytes(), PhotoCache::kBudgetBytes);
}

// Photos that cost a great deal when their reader is trusted are read away from the window and never kept
// larger than they are drawn.
TEST_F(MemberPhotoTest, HostilePhotosAreNeverKeptLargerThanDrawn)
{
    const auto hostile = hostilePictureSet();
    std::vector<QString> paths;
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        paths.push_back(QStringLiteral("/v1/photos/h%1.png").arg(i));
        photo(paths.back().toStdString(), hostile[i].second.toStdString());
        photoOf(member(paths.back()));
    }
    auto& cache = PhotoCache::of(*bridge);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(paths.begin(), paths.end(),
                               [&](const QString& p) { return cache.has(p, 102); });
        },
        60000));
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        SCOPED_TRACE(hostile[i].first);
        const QImage* kept = cache.find(paths[i], 102);
        if (!kept)
            continue;
        EXPECT_LE(kept->width(), 102);
        EXPECT_LE(kept->height(), 102);
    }
    ASSERT_NE(cache.find(paths[1], 102), nullptr);
    EXPECT_EQ(cache.find(paths[1], 102)->size(), QSize(102, 102)) << "the GIF's whole screen, made small";
}

TEST_F(MemberPhotoTest, FailedOrForeignPhotosKeepTheInitialAndAreTriedAgain)
{
    struct Case {
        const char* name;
        std::string path;
        std::string bytes;
        int status;
        size_t fetchesForTwoViews; // both views start before the answer lands: one fetch serves both
        size_t fetchesForAThird;   // a failed fetch is tried again; answered bytes are kept
    };
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8"/></svg>)";
    const std::vector<Case> cases = {
        {"refused", "/v1/photos/a.png", pngBytes(), 404, 1, 2},
        {"not a picture", "/v1/photos/b.png", "garbage", 200, 1, 1},
        {"vector picture", "/v1/photos/c.svg", svg, 200, 1, 1},
        {"path that leaves the server's area", "/v1/photos/../../etc", pngBytes(), 200, 0, 0},
    };
    // Until the fetches a case expects have been answered, decoded and their views have taken the answers.
    const auto letAnswersLand = [this](const std::string& path, size_t fetches) {
        ASSERT_TRUE(until([&] { return countOf("GET", path) >= fetches; }));
        ASSERT_TRUE(answersLanded());
        ASSERT_TRUE(until([&] { return PictureDecoder::of(*bridge).pending() == 0; }));
        ASSERT_TRUE(answersLanded());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        photo(c.path, c.bytes, c.status);
        auto* first = photoOf(member(QString::fromStdString(c.path)));
        auto* second = photoOf(member(QString::fromStdString(c.path)));
        letAnswersLand(c.path, c.fetchesForTwoViews);
        EXPECT_FALSE(first->hasPhoto());
        EXPECT_FALSE(second->hasPhoto());
        EXPECT_EQ(Avatar::initialOf(first->name()), QString("M"));
        EXPECT_EQ(countOf("GET", c.path), c.fetchesForTwoViews);
        auto* third = photoOf(member(QString::fromStdString(c.path)));
        letAnswersLand(c.path, c.fetchesForAThird);
        EXPECT_FALSE(third->hasPhoto());
        EXPECT_EQ(countOf("GET", c.path), c.fetchesForAThird);
    }
}

// A photo whose views all went is neither decoded nor kept, whether they went before its answer came, while
// its decode waited its turn, or while its own decode ran; a view coming back while it is still on its way
// has it after all. Each case is judged once the photo's flight is over: its answer landed and its decode
// done or dropped.
TEST_F(MemberPhotoTest, APhotoThatArrivesAfterItsViewWentIsNotKept)
{
    enum class Went { BeforeTheAnswer, WhileItsTurnWaits, WhileItsDecodeRuns };
    struct Case {
        const char* name;
        Went went;
        bool viewComesBack; // a new view asks before the flight is over
        int decodesOfIt;    // decodes of the photo itself asked of the decoder
    };
    const Case cases[] = {
        {"gone before the answer", Went::BeforeTheAnswer, false, 0},
        {"gone while the decode waits its turn", Went::WhileItsTurnWaits, false, 0},
        {"gone while its own decode runs", Went::WhileItsDecodeRuns, false, 1},
        {"gone and back before the answer", Went::BeforeTheAnswer, true, 1},
        {"gone and back while the decode waits its turn", Went::WhileItsTurnWaits, true, 1},
        {"gone and back while its own decode runs", Went::WhileItsDecodeRuns, true, 1},
    };
    auto& cache = PhotoCache::of(*bridge);
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("/v1/photos/late%1.png").arg(i++);
        // Every decode held until let go: the decoder busy for as long as the case needs.
        HeldDecodes decodes(cache.memo());
        std::vector<MemberPhoto*> others;
        if (c.went == Went::WhileItsTurnWaits) {
            // As many photos as are sent at once, so this one's decode waits behind them.
            for (int k = 0; k < PictureMemo::kSentAtOnce; ++k) {
                const QString other = path + QStringLiteral(".before%1").arg(k);
                photo(other.toStdString(), pngBytes());
                others.push_back(photoOf(member(other)));
            }
            ASSERT_TRUE(until([&] { return decodes.held() == PictureMemo::kSentAtOnce; }));
        }
        const int before = decodes.asked();
        ScriptedAnswer held;
        held.body = pngBytes();
        held.contentType = "image/png";
        held.hold = true;
        http.on("GET", path.toStdString(), held);
        auto* view = photoOf(member(path));
        ASSERT_TRUE(until([&] { return countOf("GET", path.toStdString()) == 1; }));
        if (c.went != Went::BeforeTheAnswer) {
            // Not answersLanded(): it waits for the decodes, which are held on purpose. The photo in the
            // memo's queue, or its decode asked, is the sign that its answer landed.
            http.release();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return c.went == Went::WhileItsTurnWaits ? cache.memo().queued() == 1
                                                             : decodes.asked() == before + 1;
                },
                10000));
        }
        delete view;
        MemberPhoto* back = c.viewComesBack ? photoOf(member(path)) : nullptr;
        http.release();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                decodes.letAllGo();
                return cache.inFlight() == 0;
            },
            10000));
        ASSERT_TRUE(answersLanded());
        EXPECT_EQ(countOf("GET", path.toStdString()), 1u) << "one fetch at a time";
        EXPECT_EQ(decodes.asked() - before, c.decodesOfIt);
        EXPECT_EQ(cache.has(path, 102), c.viewComesBack);
        if (back)
            EXPECT_TRUE(back->hasPhoto());
        for (MemberPhoto* other : others)
            EXPECT_TRUE(other->hasPhoto());
    }
    // A new view after the photo was dropped fetches again.
    const QString dropped = QStringLiteral("/v1/photos/late0.png");
    photo(dropped.toStdString(), pngBytes());
    auto* again = photoOf(member(dropped));
    ASSERT_TRUE(until([&] { return again->hasPhoto(); }));
    EXPECT_EQ(countOf("GET", dropped.toStdString()), 2u);
}

// What the decoder answers decides what is kept: "no picture" (a picture past its budget) is kept as such
// and not tried again in this run; a decode that never answered about the picture (its decoder went) keeps
// nothing and the next view tries again. Either way nothing stays in flight and the next photo is decoded.
TEST_F(MemberPhotoTest, ADecoderThatAnswersNothingLeavesNoPhotoInFlight)
{
    struct Case {
        const char* name;
        HeldDecodes::Verdict verdict;
        bool kept;
        size_t fetchesForANewView;
    };
    const Case cases[] = {
        {"no picture", HeldDecodes::Verdict::NoPicture, true, 1},
        {"the decoder went", HeldDecodes::Verdict::Fail, false, 2},
    };
    auto& cache = PhotoCache::of(*bridge);
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("/v1/photos/none%1.png").arg(i);
        const QString next = QStringLiteral("/v1/photos/next%1.png").arg(i++);
        photo(path.toStdString(), pngBytes());
        photo(next.toStdString(), pngBytes());
        {
            HeldDecodes decodes(cache.memo());
            auto* view = photoOf(member(path));
            ASSERT_TRUE(until([&] { return decodes.held() == 1; }));
            decodes.letGo(c.verdict);
            ASSERT_TRUE(QTest::qWaitFor([&] { return cache.inFlight() == 0; }, 10000));
            EXPECT_FALSE(view->hasPhoto());
            EXPECT_EQ(cache.has(path, 102), c.kept);
        }
        auto* following = photoOf(member(next));
        ASSERT_TRUE(until([&] { return following->hasPhoto(); })) << "the next photo is decoded";
        auto* again = photoOf(member(path));
        ASSERT_TRUE(answersLanded());
        ASSERT_TRUE(until([&] { return cache.inFlight() == 0; }));
        EXPECT_EQ(countOf("GET", path.toStdString()), c.fetchesForANewView);
        EXPECT_EQ(again->hasPhoto(), !c.kept) << "tried again when nothing was kept";
    }
}

TEST_F(FamilyPageTest, PicturesOfEachState)
{
    script(
        "GET", "/devices/family", 200,
        {{"devices", Value::array({device("d1", "iPhone", "active", "m1", "Maya"),
                                   device("d2", "Pixel", "active", "nobody", "Jonas", "2026-03-02T09:00:00Z"),
                                   device("d3", "Laptop", "active", "m2", "Sam", "2026-02-20T06:00:00Z")})}});
    script("GET", "/family/context", 200,
           {{"members",
             Value::array({{{"id", "m1"}, {"name", "Maya Lindqvist"}, {"photo_path", "/v1/photos/maya.png"}},
                           {{"id", "m2"}, {"name", "   "}}})}});
    photo("/v1/photos/maya.png", pngBytes(QColor(0xB2, 0x54, 0x2A)));
    script("GET", "/connections", 200,
           {{"connections", Value::array({{{"state", "pending"}, {"family_name", "The Smiths"}},
                                          {{"state", "active"},
                                           {"family_name", "Theodore"},
                                           {"undelivered", 2},
                                           {"last_error", "timeout"},
                                           {"last_error_at", "2026-03-01T06:00:00Z"},
                                           {"last_contact_at", "2026-03-01T06:00:00Z"}},
                                          {{"state", "active"},
                                           {"family_name", "The Berg family"},
                                           {"last_contact_at", "2026-03-02T11:58:00Z"}}})}});
    for (bool dark : {false, true}) {
        open(dark);
        ASSERT_TRUE(until([&] {
            for (auto* p : page->findChildren<MemberPhoto*>())
                if (p->name() == "Maya Lindqvist")
                    return p->hasPhoto();
            return false;
        }));
        png("family-page", dark);
    }
    script("GET", "/devices/family", 200, {{"devices", Value::array()}});
    script("GET", "/connections", 200, {{"connections", Value::array()}});
    for (bool dark : {false, true}) {
        open(dark);
        png("family-page-empty", dark);
    }
    script("GET", "/devices/family", 500, {{"detail", "boom"}});
    for (bool dark : {false, true}) {
        open(dark);
        png("family-page-failed", dark);
    }
}

TEST_F(FamilyPageTest, HarderHouseholdsKeepEveryRowWhole)
{
    // Long, right-to-left and emoji names, and a household with 200 devices.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"Grandma Margarethe's very old tablet from the kitchen drawer",
         "Margarethe von Hohenzollern-Sigmaringen"},
        {"\u0647\u0627\u062a\u0641 \u0645\u0631\u064a\u0645",
         "\u0645\u0631\u064a\u0645 \u0627\u0644\u062d\u0633\u0646"},
        {"\U0001F4F1 L\u00e9a's phone \U0001F389", "L\u00e9a \U0001F31F"},
    };
    Value devices = Value::array();
    for (int i = 0; i < 200; ++i) {
        const auto& [device_, person] = names[size_t(i) % names.size()];
        devices.push_back(device("d" + std::to_string(i), device_ + " " + std::to_string(i), "active",
                                 "m" + std::to_string(i % 7), person));
    }
    script("GET", "/devices/family", 200, {{"devices", devices}});
    for (bool dark : {false, true}) {
        open(dark);
        // The long list comes in steps: the picture is of all of it, laid out.
        auto* group = page->findChild<PartGroup*>();
        ASSERT_NE(group, nullptr);
        ASSERT_TRUE(until([&] { return group->rowCount() == 200; })) << group->rowCount();
        QCoreApplication::processEvents();
        png("family-page-200-devices", dark);
    }
}

} // namespace
} // namespace oru::test
