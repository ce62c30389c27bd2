#include "host/tray_announcements.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>
#include <vector>

namespace oru::host {
namespace {

using namespace std::chrono_literals;
using oru::test::FakeClock;

constexpr std::uint32_t kManager = 301;
constexpr std::uint32_t kSelection = 302;

// A tray's announcement as the X server hands it to every client: MANAGER, the time, the selection and the
// tray's window.
xcb_client_message_event_t announcement(std::uint32_t owner, std::uint32_t type = kManager,
                                        std::uint32_t selection = kSelection, std::uint8_t format = 32)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE | 0x80; // sent by a client
    event.format = format;
    event.window = 1;
    event.type = type;
    event.data.data32[0] = 0;
    event.data.data32[1] = selection;
    event.data.data32[2] = owner;
    return event;
}

class TrayAnnouncementsTest : public ::testing::Test {
protected:
    // Whether the filter lets `event` on to Qt.
    bool passes(xcb_client_message_event_t event)
    {
        qintptr result = 0;
        return !filter.nativeEventFilter("xcb_generic_event_t", &event, &result);
    }
    // What the X server would hand back of everything sent again: each copy comes round once.
    std::vector<bool> roundTrip()
    {
        std::vector<bool> out;
        const std::vector<xcb_client_message_event_t> copies = std::move(sentAgain);
        sentAgain.clear();
        for (const auto& copy : copies)
            out.push_back(passes(copy));
        return out;
    }

    FakeClock clock;
    std::vector<xcb_client_message_event_t> sentAgain;
    TrayAnnouncements filter{clock,
                             [this](const xcb_client_message_event_t& event) { sentAgain.push_back(event); }};
};

// A burst of announcements, however long, is held back; once it has settled only its last goes on to Qt,
// sent again, with the tray's own words.
TEST_F(TrayAnnouncementsTest, ABurstLetsOnlyItsLastThroughOnceItSettles)
{
    filter.setAtoms(kManager, kSelection);
    for (const int burst : {1, 2, 10'000}) {
        SCOPED_TRACE(burst);
        for (int i = 1; i <= burst; ++i) {
            if (i % 1000 == 0)
                clock.advance(TrayAnnouncements::kSettle / 2); // arriving over time, never quiet for long
            EXPECT_FALSE(passes(announcement(std::uint32_t(i)))) << i;
        }
        clock.advance(TrayAnnouncements::kSettle - 1ms);
        EXPECT_TRUE(sentAgain.empty()) << "nothing goes on while the burst may go on";
        clock.advance(1ms);
        ASSERT_EQ(sentAgain.size(), 1u);
        EXPECT_EQ(sentAgain.back().data.data32[2], std::uint32_t(burst)) << "the burst's last";
        EXPECT_EQ(sentAgain.back().type, kManager);
        EXPECT_EQ(sentAgain.back().data.data32[1], kSelection);
        EXPECT_EQ(roundTrip(), std::vector<bool>{true}) << "the copy sent again reaches Qt";
        // Nothing more comes of it.
        clock.advance(TrayAnnouncements::kLongestHold);
        EXPECT_TRUE(sentAgain.empty());
    }
}

// A stream that never goes quiet still lets one through now and then, so a real tray behind it is heard.
TEST_F(TrayAnnouncementsTest, AStreamThatNeverSettlesStillLetsOneThroughEachLongestHold)
{
    filter.setAtoms(kManager, kSelection);
    int sent = 0;
    for (int i = 1; i <= 500; ++i) {
        passes(announcement(std::uint32_t(i)));
        clock.advance(TrayAnnouncements::kSettle / 2);
        sent += int(sentAgain.size());
        roundTrip();
    }
    // 500 × 50 ms = 25 s of announcements.
    EXPECT_GE(sent, 20);
    EXPECT_LE(sent, 26);
}

// Only a tray's announcement of this selection is held; anything else, or anything before the atoms are
// known, goes on at once. A copy of ours that someone else sends again with our mark goes through only as
// often as we sent one.
TEST_F(TrayAnnouncementsTest, OnlyTheTraysAnnouncementsAreHeld)
{
    EXPECT_TRUE(passes(announcement(7))) << "atoms not known yet";
    filter.setAtoms(kManager, kSelection);
    const struct {
        const char* name;
        xcb_client_message_event_t event;
    } others[] = {
        {"another client message", announcement(7, 999)},
        {"another manager selection", announcement(7, kManager, 998)},
        {"not in 32-bit words", announcement(7, kManager, kSelection, 8)},
    };
    for (const auto& c : others)
        EXPECT_TRUE(passes(c.event)) << c.name;
    xcb_generic_event_t expose{};
    expose.response_type = XCB_EXPOSE;
    qintptr result = 0;
    EXPECT_FALSE(filter.nativeEventFilter("xcb_generic_event_t", &expose, &result));
    EXPECT_TRUE(sentAgain.empty());

    EXPECT_FALSE(passes(announcement(8)));
    clock.advance(TrayAnnouncements::kSettle);
    ASSERT_EQ(sentAgain.size(), 1u);
    const xcb_client_message_event_t copy = sentAgain.front();
    EXPECT_EQ(roundTrip(), std::vector<bool>{true});
    EXPECT_FALSE(passes(copy)) << "a replay of our copy is held like any other";
}

} // namespace
} // namespace oru::host
