// A phone plugged in and pulled out while the program runs: the drive
// watcher, the device layer and the panes as the program wires them, with
// the simulated device in place of USB.
#include <gtest/gtest.h>

#include <mutex>

#include "app/commands/open_commands.hpp"
#include "app/language.hpp"
#include "app_test_support.hpp"
#include "core/panel.hpp"
#include "infra/d64/writer.hpp"
#include "infra/disk_images/disk_image_blank.hpp"
#include "infra/disk_images/disk_image_io.hpp"
#include "infra/mtp/mtp_world.hpp"

namespace varnwick {
namespace {

// Plugs a simulated phone in and out of a running app and checks what the user then sees. SetUp
// registers the phone detached, starts the app with its drive sources replaced, and waits until
// the device layer has looked once. After that set_attached changes the phone and the fingerprint
// string, and frames_until draws frames until the app shows the result. The fingerprint is shared
// with the app's callback, so both sides take the mutex `m`.
class MtpDevicesApp : public ::testing::Test {
protected:
    void SetUp() override {
        test::private_home();
        world = std::make_unique<test::MtpWorld>();
        // Known to the simulation but unplugged, so the app starts without it and the tests choose
        // when it appears.
        world->fake->add_device("Phone", "usb:1:9").attached = false;
        world->fake->add_storage("usb:1:9", 0x10001, "Internal");
        world->fake->add_folder("usb:1:9", 0x10001, kMtpStorageTop, "DCIM");

        AppInit init;
        init.apply_theme = false;
        Settings s;
        s.session_tabs_left = {SessionTab{""}};
        s.session_tabs_right = {SessionTab{""}};
        init.settings = s;
        init.query_drive = [](const std::string&) { return DriveInfo{}; };
        init.drive_sources.drive_roots = [] { return std::vector<std::string>{"/"}; };
        init.drive_sources.device_fingerprint = [this] {
            std::lock_guard lk(m);
            return usb;
        };
        // Ignores the interval asked for and sleeps 5 ms, so a change in the fingerprint is
        // noticed quickly.
        init.drive_sources.wait = [](std::chrono::milliseconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return false;
        };
        app = app_new(std::move(init));
        app->job_starter.reset();
        test::settle_listings(*app);
        // The watcher has looked for devices once (none attached yet).
        for (int i = 0; i < 2000 && detects() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Takes the fake's own mutex because the count can change while the test polls it.
    int detects() {
        std::lock_guard lk(world->fake->mutex_);
        return world->fake->detects;
    }
    // The app goes first, since its callbacks use this fixture and its device layer uses the
    // simulated world.
    void TearDown() override {
        app.reset();
        world.reset();
    }

    // The phone changes before the fingerprint does, so whoever sees the new string finds the
    // phone already in its new state. Each call appends one character ("hub", "hub*", "hub**"), so
    // no value repeats and unplugging counts as a change just as plugging in does.
    void set_attached(bool attached) {
        world->fake->with("usb:1:9", [&](test::FakeMtpDevice& d) { d.attached = attached; });
        std::lock_guard lk(m);
        usb += u"*";
    }
    // Gives up silently after 1000 frames, so the caller must check the condition or its effects
    // afterwards.
    void frames_until(const std::function<bool()>& done) {
        for (int i = 0; i < 1000 && !done(); ++i) {
            ui.frame(*app, window);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    bool lists_phone() {
        return std::find(app->drive_roots.begin(), app->drive_roots.end(), "mtp://Phone/") != app->drive_roots.end();
    }

    std::mutex m;
    std::u16string usb = u"hub";
    std::unique_ptr<test::MtpWorld> world;
    test::HeadlessUi ui;
    test::FakeWindow window;
    std::unique_ptr<App> app;
};

TEST_F(MtpDevicesApp, APhoneComesIntoThisPcOpensAsFoldersAndLeavesAgain) {
    EXPECT_FALSE(lists_phone());
    set_attached(true);
    frames_until([&] { return !app->toast.empty(); });
    EXPECT_EQ(app->toast.message, "Device connected: Phone");
    ASSERT_TRUE(app->toast.action);
    EXPECT_EQ(app->toast.action->command, Command::with_path(CommandId::Navigate, "mtp://Phone/"));
    EXPECT_TRUE(lists_phone());

    Panel& tab = app->panes[0].tabs[0];
    ASSERT_FALSE(panel_navigate(tab, "mtp://Phone/Internal", true));
    test::settle_listings(*app);
    ASSERT_EQ(tab.location, "mtp://Phone/Internal");
    std::vector<std::string> names;
    for (const auto& e : tab.entries)
        if (!e.is_parent) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"DCIM"}));

    // Cleared so that the next wait ends on the removal message; the old toast would end it before
    // a single frame was drawn.
    app->toast = Toast{};
    set_attached(false);
    frames_until([&] { return !app->toast.empty(); });
    EXPECT_EQ(app->toast.message, "Device Phone removed");
    EXPECT_FALSE(lists_phone());
    EXPECT_EQ(tab.location, "");  // back to This PC
}

// Enter on a disk image on the phone opens it as a folder, as on any server:
// its files are listed and the status line has its name and blocks free.
TEST_F(MtpDevicesApp, EnterOnADiskImageOnThePhoneListsItsFiles) {
    auto form = blank_d64_validate("x.d64", "PHONE DISK", "01");
    ASSERT_TRUE(form.ok());
    // One file larger than a disk block and one of a single byte, so that the sizes listed and the
    // blocks used differ.
    const std::vector<D64WriteSource> files = {{"GAME", std::vector<std::uint8_t>(300, 7), kWritePrg},
                                               {"NOTES", std::vector<std::uint8_t>(1, 8), kWriteSeq}};
    auto image = d64_write_files(d64_build_blank_image(*form), files, false);
    ASSERT_TRUE(image.ok());
    // Added while the phone is still detached, so the image is there at the first listing. The
    // name mixes Cyrillic and an emoji to take non-ASCII text through the whole path.
    world->fake->add_file("usb:1:9", 0x10001, kMtpStorageTop, "Диск 🎵.d64",
                          std::string(image->image.begin(), image->image.end()));
    set_attached(true);
    frames_until([&] { return lists_phone(); });

    Panel& tab = app->panes[0].tabs[0];
    ASSERT_FALSE(panel_navigate(tab, "mtp://Phone/Internal", true));
    test::settle_listings(*app);
    const auto at = std::find_if(tab.visible.begin(), tab.visible.end(),
                                 [&](std::size_t i) { return tab.entries[i].name == "Диск 🎵.d64"; });
    ASSERT_NE(at, tab.visible.end());
    // The cursor is a position in `visible`, whose elements are indexes into `entries`, so the
    // index of the entry itself would not do here.
    tab.cursor = static_cast<std::size_t>(at - tab.visible.begin());
    activate_cursor_entry(*app, tab, 0.0);
    test::settle_listings(*app);

    EXPECT_EQ(tab.location, "d64+mtp://Phone/Internal/Диск 🎵.d64");
    std::vector<std::pair<std::string, std::uint64_t>> listed;
    for (const auto& e : tab.entries)
        if (!e.is_parent) listed.emplace_back(e.name, e.size);
    // The extension comes from the file type given to the writer, and the size is in bytes: 300,
    // not two blocks.
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::uint64_t>>{{"GAME.prg", 300}, {"NOTES.seq", 1}}));
    const auto note = disk_image_note(tab.location);
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->disk_name, "PHONE DISK");
    EXPECT_EQ(note->free_blocks, std::optional<std::uint16_t>(664 - 2 - 1));  // 300 bytes take two blocks
}

}  // namespace
}  // namespace varnwick
