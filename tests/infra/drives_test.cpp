/*
 * Checks how waiting drive messages are folded into one change, and how a drive's type, label and
 * space are worked out. The messages are queued in a channel first and then collected in one call,
 * so no watcher thread is needed. Device paths are judged by their form with no device attached,
 * while / is queried for real.
 */
#include "infra/drives.hpp"

#include "infra/fsops/local_fs_provider.hpp"

#include <gtest/gtest.h>

namespace varnwick {
namespace {

// The sender goes away on return, so the queued messages must still be readable from the receiver
// alone.
Receiver<DriveChange> feed(std::vector<DriveChange> messages) {
    auto ch = make_channel<DriveChange>();
    for (auto& m : messages) ch.sender.send(std::move(m));
    return std::move(ch.receiver);
}

TEST(DrivesCollect, MergesMessagesAndCancelsComingAndGoing) {
    struct Case {
        const char* what;
        std::vector<DriveChange> messages;
        std::optional<DriveChange> expected;
    } cases[] = {
        {"nothing waiting", {}, std::nullopt},
        {"stick in and out between two frames",
         {{{"/media/stick"}, {}, false}, {{}, {"/media/stick"}, false}},
         std::nullopt},
        {"initial list, removal, addition",
         {{{"/", "/media/a"}, {}, true}, {{}, {"/media/a"}, false}, {{"/media/b"}, {}, false}},
         DriveChange{{"/", "/media/b"}, {}, false}},
        {"removed and back again", {{{}, {"/mnt/x"}, false}, {{"/mnt/x/"}, {}, false}}, std::nullopt},
        {"all initial", {{{"/"}, {}, true}, {{"/boot"}, {}, true}}, DriveChange{{"/", "/boot"}, {}, true}},
    };
    // In the third case / and /media/a lose /media/a and gain /media/b, which leaves / and
    // /media/b; the flag falls because not every message was initial.
    for (auto& c : cases) {
        auto rx = feed(c.messages);
        EXPECT_EQ(drives_collect(rx), c.expected) << c.what;
    }
}

TEST(DrivesInfo, RootIsAFixedDriveWithSpaceAndDevicesAreTypedWithoutAsking) {
    DriveInfo root = drives_query_info("/", LocalFsProvider());
    EXPECT_TRUE(root.space_known);
    EXPECT_GT(root.total, 0u);
    EXPECT_NE(root.type, DriveType::Device);
    EXPECT_EQ(drives_drive_type("mtp://Phone/"), DriveType::Device);
    DriveInfo phone = drives_query_info("mtp://Phone/", LocalFsProvider());
    EXPECT_EQ(phone.type, DriveType::Device);
    EXPECT_EQ(phone.label, "Phone");
    EXPECT_FALSE(phone.space_known);
    EXPECT_EQ(drives_drive_type("/no/such/mount"), DriveType::Unknown);
    EXPECT_EQ(drives_volume_info("/no/such/mount"), "");
}

}  // namespace
}  // namespace varnwick
