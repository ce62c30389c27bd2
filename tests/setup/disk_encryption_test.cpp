#include "app/core/command_runner.h"
#include "app/setup/disk_encryption.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace {

using oru::DiskEncryption;

// A laptop with an encrypted root, a plain data disk on /srv and a separate encrypted /home on LVM.
const char* kLaptop = R"({"blockdevices": [
  {"name": "nvme0n1", "type": "disk", "mountpoints": [null], "children": [
    {"name": "nvme0n1p1", "type": "part", "mountpoints": ["/boot/efi"]},
    {"name": "nvme0n1p2", "type": "part", "mountpoints": [null], "children": [
      {"name": "nvme0n1p2_crypt", "type": "crypt", "mountpoints": [null], "children": [
        {"name": "vg-root", "type": "lvm", "mountpoints": ["/"]},
        {"name": "vg-home", "type": "lvm", "mountpoints": ["/home"]},
        {"name": "vg-swap", "type": "lvm", "mountpoints": ["[SWAP]"]}
      ]}
    ]}
  ]},
  {"name": "sda", "type": "disk", "mountpoints": [null], "children": [
    {"name": "sda1", "type": "part", "mountpoints": ["/srv", "/srv-bind"]}
  ]}
]})";

// Only a data disk; the root is an overlay that lsblk doesn't list (a container).
const char* kContainer = R"({"blockdevices": [
  {"name": "vdb", "type": "disk", "mountpoints": ["/data"]}
]})";

TEST(DiskEncryption, FollowsTheChainOfTheMountThatHoldsTheHome)
{
    struct Case {
        const char* json;
        const char* home;
        DiskEncryption expected;
    };
    const Case cases[] = {
        {kLaptop, "/home/ada", DiskEncryption::on},         // /home sits on the crypt mapping
        {kLaptop, "/root", DiskEncryption::on},             // / does too
        {kLaptop, "/srv/ada", DiskEncryption::off},         // the deepest mount wins over /
        {kLaptop, "/srv-bind/x", DiskEncryption::off},      // any of a device's mount points counts
        {kLaptop, "/srvx/ada", DiskEncryption::on},         // a name that only starts like /srv is under /
        {kContainer, "/home/ada", DiskEncryption::unknown}, // no block device holds it
        {"not json", "/home/ada", DiskEncryption::unknown},
        {"[]", "/home/ada", DiskEncryption::unknown},
        {kLaptop, "", DiskEncryption::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.home) + " in " + std::string(c.json).substr(0, 30));
        EXPECT_EQ(oru::diskEncryptionOf(QByteArray(c.json), QString::fromUtf8(c.home)), c.expected);
    }
}

TEST(DiskEncryption, RunsLsblkWithAnArgumentListAndIsUnknownWhenItFails)
{
    oru::RecordingCommandRunner runner;
    auto answer = oru::test::await(oru::checkHomeEncryption(runner, "/home/ada", std::chrono::seconds(5)));
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, DiskEncryption::unknown) << "lsblk could not start";
    ASSERT_EQ(runner.runs.size(), 1u);
    EXPECT_EQ(runner.runs[0].program, QStringLiteral("lsblk"));
    EXPECT_TRUE(runner.runs[0].arguments.contains(QStringLiteral("--json")));

    oru::CommandResult ok;
    ok.started = true;
    ok.exitCode = 0;
    ok.standardOutput = kLaptop;
    runner.fallback = ok;
    answer = oru::test::await(oru::checkHomeEncryption(runner, "/home/ada", std::chrono::seconds(5)));
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, DiskEncryption::on);

    ok.exitCode = 1;
    runner.fallback = ok;
    answer = oru::test::await(oru::checkHomeEncryption(runner, "/home/ada", std::chrono::seconds(5)));
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, DiskEncryption::unknown) << "a failed run tells nothing";
}

} // namespace
