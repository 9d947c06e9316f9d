// The C64 Ultimate windows in the whole program, frame by frame, with the
// simulator behind a device that the connection registered: the dialog of
// the Tools menu, the pane device menu's actions and their confirmation, the
// Run Cart command of the file menu, and the refusal of a second action.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app_test_support.hpp"
#include "app/dialogs/picker_window.hpp"
#include "app/ultimate/pane_device_menu.hpp"
#include "app/ultimate/ultimate_devices.hpp"
#include "domain/language.hpp"
#include "infra/ultimate/http_drive_access.hpp"
#include "support/ultimate_simulator.hpp"

namespace varnwick {
namespace {

class UltimateWindow : public ::testing::Test, public test::HeadlessAppDriver {
protected:
    void SetUp() override {
        set_language(Language::English);
        app = test::make_test_app(tree_.path);
        auto started = test::UltimateSimulator::start(storage_.path());
        ASSERT_TRUE(started) << "the simulator did not start";
        sim_.emplace(std::move(*started));
        auto client = ultimate_client_new(sim_->host(), sim_->port(), "");
        ASSERT_TRUE(client.ok());
        ultimate_device_connected(*app, server_, "Desk U64", *client, sim_->port());
        std::ofstream(tree_.path + "/game.crt") << "C64 CARTRIDGE   ";
    }
    void TearDown() override {
        app.reset();
        set_language(Language::English);
    }

    UltimateUiState* dialog_state() {
        auto* d = std::get_if<UltimateDialog>(&app->dialog);
        return d ? d->state.get() : nullptr;
    }
    // Frames until `done` holds, as the window runs while a worker answers.
    template <class F>
    bool frames_until(F done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < end) {
            frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    std::vector<std::string> requests_sent() {
        std::vector<std::string> t;
        for (const auto& e : sim_->log()) t.push_back(e["method"].get<std::string>() + " " + e["target"].get<std::string>());
        return t;
    }
    bool sent(const std::string& request) {
        const auto all = requests_sent();
        return std::find(all.begin(), all.end(), request) != all.end();
    }
    void pane_action(UltimateMenuKind kind, std::uint8_t value = 0) {
        UltimateEndpointKey key{server_.host, server_.user, server_.port, static_cast<std::uint8_t>(server_.protocol)};
        app->pending_commands.push_back(
            Command::ultimate_pane_action(std::move(key), PaneMenuAction{static_cast<std::uint8_t>(kind), value, {}}));
        frames(2);
    }

    test::SmallTree tree_;
    test::TempFolder storage_{"ultimate-window"};
    std::optional<test::UltimateSimulator> sim_;
    RemoteServer server_{"anonymous", "127.0.0.1", 2121, RemoteProtocol::Ftp};
};

TEST_F(UltimateWindow, TheToolsMenuDialogReadsTheDeviceInBothLanguages) {
    for (Language language : {Language::English, Language::Russian}) {
        set_language(language);
        app->pending_commands.push_back(Command::ultimate_dialog(std::nullopt));
        frames(2);
        UltimateUiState* s = dialog_state();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->selected, std::optional<std::size_t>(0));
        ASSERT_TRUE(frames_until([&] { return dialog_state() && dialog_state()->status.has_value(); }));
        frames(2);
        EXPECT_NE(ImGui::FindWindowByName("ultimate"), nullptr);
        EXPECT_EQ(dialog_state()->status->info->product, "Ultimate 64");
        EXPECT_TRUE(sent("GET /v1/drives"));
        key(ImGuiKey_Escape);
        frames(2);
        EXPECT_FALSE(dialog_open(app->dialog));
    }
}

TEST_F(UltimateWindow, ResetWaitsForItsConfirmationAndEscapeCancelsIt) {
    pane_action(UltimateMenuKind::Machine, static_cast<std::uint8_t>(MachineAction::Reset));
    ASSERT_NE(dialog_state(), nullptr);
    EXPECT_EQ(dialog_state()->pending_confirmation, std::optional<MachineAction>(MachineAction::Reset));
    frames(20);
    EXPECT_NE(ImGui::FindWindowByName("ultimate-machine-confirm"), nullptr);
    EXPECT_FALSE(sent("PUT /v1/machine:reset"));
    key(ImGuiKey_Escape);
    frames(3);
    EXPECT_FALSE(dialog_open(app->dialog));
    EXPECT_FALSE(sent("PUT /v1/machine:reset"));

    // Confirmed with the red button this time.
    pane_action(UltimateMenuKind::Machine, static_cast<std::uint8_t>(MachineAction::PowerOff));
    frames(30);
    const ImGuiWindow* w = ImGui::FindWindowByName("ultimate-machine-confirm");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(click_in_window("ultimate-machine-confirm", w->Size.x - 22 - 30, w->Size.y - 22 - 22));
    ASSERT_TRUE(frames_until([&] { return !dialog_open(app->dialog); }));
    EXPECT_TRUE(sent("PUT /v1/machine:poweroff"));
    EXPECT_EQ(app->toast.message,
              "No complete reply to the power-off command. Check whether the C64 turned off.");
}

// Enter presses the confirming button, as in the program's other
// confirmations; the Enter that chose the menu row does not count.
TEST_F(UltimateWindow, EnterOnTheConfirmationSendsTheActionOnce) {
    pane_action(UltimateMenuKind::Machine, static_cast<std::uint8_t>(MachineAction::Reboot));
    frames(20);
    ASSERT_NE(ImGui::FindWindowByName("ultimate-machine-confirm"), nullptr);
    EXPECT_FALSE(sent("PUT /v1/machine:reboot"));
    key(ImGuiKey_Enter);
    ASSERT_TRUE(frames_until([&] { return !dialog_open(app->dialog); }));
    const auto all = requests_sent();
    EXPECT_EQ(std::count(all.begin(), all.end(), "PUT /v1/machine:reboot"), 1);
    EXPECT_FALSE(sent("PUT /v1/machine:reset"));
}

TEST_F(UltimateWindow, TheMenuButtonGoesAtOnceAndASecondActionIsRefused) {
    sim_->add_fault({{"path", "/v1/machine:menu_button"}, {"kind", "delay_head"}, {"seconds", 2}});
    pane_action(UltimateMenuKind::Machine, static_cast<std::uint8_t>(MachineAction::MenuButton));
    ASSERT_NE(dialog_state(), nullptr);
    EXPECT_TRUE(dialog_state()->task.has_value());
    // While the device is silent the window keeps drawing frames, and a
    // second action of the same device is refused.
    frames(5);
    EXPECT_NE(ImGui::FindWindowByName("ultimate-pane-command"), nullptr);
    auto kept = std::get<UltimateDialog>(app->dialog).state;
    app->ultimate_kept = kept;
    pane_action(UltimateMenuKind::SidPlayer, static_cast<std::uint8_t>(SidControl::Stop));
    EXPECT_EQ(app->toast.message, "Finish the current Ultimate action first.");
    // The full dialog now shows the running action and then its outcome.
    ASSERT_TRUE(frames_until([&] { return dialog_state() && !dialog_state()->task; }));
    frames(2);
    EXPECT_NE(ImGui::FindWindowByName("ultimate"), nullptr);
    ASSERT_TRUE(std::holds_alternative<UltimateNoticeText>(dialog_state()->notice));
    EXPECT_EQ(std::get<UltimateNoticeText>(dialog_state()->notice).text, "Ultimate menu button pressed.");
    EXPECT_TRUE(sent("PUT /v1/machine:menu_button"));
    EXPECT_FALSE(sent("PUT /v1/machine:reset"));
}

TEST_F(UltimateWindow, RunCartUploadsTheLocalFileAndReportsIt) {
    UltimateEndpointKey key{server_.host, server_.user, server_.port, static_cast<std::uint8_t>(server_.protocol)};
    app->pending_commands.push_back(
        Command::ultimate_file(CommandId::UltimateRunCartridge, key, tree_.path + "/game.crt"));
    frames(2);
    ASSERT_TRUE(frames_until([&] { return !dialog_open(app->dialog); }));
    EXPECT_EQ(app->toast.message, "Cartridge started");
    EXPECT_TRUE(sent("POST /v1/runners:run_crt"));

    // A device that is gone: the command says so.
    forget_ultimate_link(*app, server_);
    app->pending_commands.push_back(
        Command::ultimate_file(CommandId::UltimatePlaySid, key, tree_.path + "/tune.sid"));
    frames(2);
    EXPECT_EQ(app->toast.message, "The Ultimate is disconnected.");
}

// Freeze to CRT from the pane menu asks for the destination first: a
// cancelled picker sends nothing; a chosen one freezes the running test
// program into that file and says where it went.
TEST_F(UltimateWindow, FreezeToCrtAsksWhereAndSavesTheCartridgeThere) {
    sim_->clear_log();
    pane_action(UltimateMenuKind::FreezeToCrt);
    auto* d = std::get_if<UltimateDialog>(&app->dialog);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->freeze_picker);
    EXPECT_EQ(d->freeze_picker->title(), "Freeze OneLoad64 Wizball to CRT");
    EXPECT_EQ(d->freeze_picker->file_name(), "Wizball-freeze.crt");
    key(ImGuiKey_Escape);
    frames(3);
    EXPECT_FALSE(dialog_open(app->dialog));
    for (const auto& r : requests_sent()) EXPECT_EQ(r.find("/v1/machine"), std::string::npos) << r;

    sim_->request("POST", "/sim/c64/start");
    pane_action(UltimateMenuKind::FreezeToCrt);
    d = std::get_if<UltimateDialog>(&app->dialog);
    ASSERT_TRUE(d && d->freeze_picker);
    ASSERT_TRUE(d->freeze_picker->open_folder(tree_.path));
    d->freeze_picker->set_file_name("Снимок 🎮.crt");
    frames(30);
    // Save, the rightmost button at the foot of the picker.
    const ImGuiWindow* picker = ImGui::FindWindowByName("picker");
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(click_in_window("picker", picker->Size.x - 22 - 38, picker->Size.y - 22 - 22));
    ASSERT_TRUE(frames_until([&] { return !dialog_open(app->dialog); }));
    EXPECT_EQ(app->toast.message, "Freeze cartridge saved to " + tree_.path + "/Снимок 🎮.crt");
    EXPECT_EQ(std::filesystem::file_size(tree_.path + "/Снимок 🎮.crt"), 73936u);
}

TEST_F(UltimateWindow, ForgettingADeviceDropsItsDiskSetsButNotThoseOfAnotherPort) {
    auto other = ultimate_client_new("127.0.0.1", 8064, "");
    ASSERT_TRUE(other.ok());
    const RemoteServer second{"anonymous", "127.0.0.1", 2122, RemoteProtocol::Ftp};
    ultimate_device_connected(*app, second, "", *other, 8064);
    app->disk_sets.push_back(DiskSet{std::size_t{0}, {"/a.d64", "/b.d64"}, app->ultimate_devices[0].client,
                                     UltimateDrive::A});
    app->disk_sets.push_back(DiskSet{std::size_t{0}, {"/a.d64", "/b.d64"}, *other, UltimateDrive::A});
    // Connecting to the first server again replaces its record.
    auto again = ultimate_client_new(sim_->host(), sim_->port(), "");
    ultimate_device_connected(*app, server_, "Desk U64", *again, sim_->port());
    ASSERT_EQ(app->ultimate_devices.size(), 2u);
    EXPECT_EQ(app->ultimate_devices[1].server, server_);
    ASSERT_EQ(app->disk_sets.size(), 1u);
    EXPECT_TRUE(disk_set_belongs(app->disk_sets[0], other->get()));
}

}  // namespace
}  // namespace varnwick
