#include "app/sidebar/drive_eject.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "../app_test_support.hpp"
#include "app/commands/command_executor.hpp"

namespace varnwick {
namespace {

TEST(DriveEjectCommand, TabsLeaveTheDriveAndAFailureNamesIt) {
    test::TempFolder drive("stick");
    std::filesystem::create_directories(drive.path() + "/photos");
    test::private_home();
    auto app = test::make_test_app(drive.path() + "/photos");
    test::FakeWindow window;
    std::atomic<int> calls{0};
    app->drive_ejects = std::make_shared<DriveEjectResults>();
    // The call count is atomic so that the function may run on a thread other than the test's.
    app->drive_ejects->eject = [&](const std::string& root) -> Status {
        ++calls;
        EXPECT_EQ(root, drive.path());
        return Error(ErrorKind::Other, "target is busy");
    };
    execute_command(*app, Command::with_path(CommandId::Eject, drive.path()), window);
    // Every tab that showed a folder on the drive went to This PC first.
    for (const auto& pane : app->panes)
        for (const auto& tab : pane.tabs) EXPECT_EQ(tab.location, "");
    // A mount point is named by its path.
    const std::string expected = "Could not eject " + drive.path() + ": target is busy";
    // Waits up to 300 × 10 ms, about 3 s, and ends early once the text matches.
    for (int i = 0; i < 300 && app->toast.message != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        take_drive_eject_results(*app);
    }
    EXPECT_EQ(app->toast.message, expected);
    EXPECT_TRUE(app->toast.is_error);
    EXPECT_EQ(calls.load(), 1);
}

}  // namespace
}  // namespace varnwick
