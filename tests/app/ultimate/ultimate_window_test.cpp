// The C64 Ultimate windows in the whole program, frame by frame, with the
// simulator behind a device that the connection registered: the dialog of
// the Tools menu, the pane device menu's actions and their confirmation, the
// Run Cart command of the file menu, and the refusal of a second action.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app_test_support.hpp"
#include "app/connect/server_book.hpp"
#include "app/dialogs/picker_window.hpp"
#include "app/draw_batches.hpp"
#include "app/drawn_glyphs.hpp"
#include "app/fonts.hpp"
#include "app/language.hpp"
#include "app/menus/pane_menus.hpp"
#include "app/panes/pane_state.hpp"
#include "app/text_bridge.hpp"
#include "app/ultimate/pane_device_menu.hpp"
#include "app/ultimate/ultimate_devices.hpp"
#include "app/ultimate/ultimate_exit.hpp"
#include "domain/unicode_text.hpp"
#include "infra/ultimate/http_drive_access.hpp"
#include "platform/secret_store.hpp"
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

// The sizes the window's first frames and a dialog's title draw with come
// with the first bake of the fonts. A size first drawn later has every face
// baked again between two frames, on the window's thread: that held the
// frame showing this dialog for some 70 ms.
TEST_F(UltimateWindow, TheWindowAndTheDialogDrawOnlyWithSizesBakedAtTheStart) {
    ImFontAtlas fonts;
    load_fonts(&fonts, "");
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas* const own = io.Fonts;
    io.Fonts = &fonts;
    io.FontDefault = font_for(FontFamily::Proportional, 14);
    const std::size_t builds = font_atlas_builds(&fonts);
    // As the window runs its frames: what a frame asked for is baked after it.
    const auto frame_then_grow = [&] {
        frames(1);
        grow_fonts(&fonts);
    };
    for (int i = 0; i < 3; ++i) frame_then_grow();
    app->pending_commands.push_back(Command::ultimate_dialog(std::nullopt));
    const bool read = frames_until([&] {
        grow_fonts(&fonts);
        return dialog_state() && dialog_state()->status.has_value();
    });
    for (int i = 0; i < 3; ++i) frame_then_grow();
    EXPECT_TRUE(read) << "the dialog did not read the device";
    EXPECT_NE(ImGui::FindWindowByName("ultimate"), nullptr);
    EXPECT_EQ(font_atlas_builds(&fonts), builds) << "a size was baked after the start";
    // The context lets go of these fonts in a frame with its own.
    io.Fonts = own;
    io.FontDefault = nullptr;
    frames(1);
    forget_fonts(&fonts);
}

// A dialog's rounded frame hides from the renderer what lies behind it: at
// the question's middle only its own shapes are drawn, nothing of the panes
// or its shadow (a software renderer pays for each of their pixels).
TEST_F(UltimateWindow, NothingBehindADialogsMiddleIsDrawn) {
    pane_action(UltimateMenuKind::Machine, static_cast<std::uint8_t>(MachineAction::Reset));
    frames(20);
    const ImGuiWindow* dialog = ImGui::FindWindowByName("ultimate-machine-confirm");
    ASSERT_NE(dialog, nullptr);
    const ImDrawData* data = ImGui::GetDrawData();
    ASSERT_NE(data, nullptr);
    const ImVec2 middle(dialog->Pos.x + dialog->Size.x / 2, dialog->Pos.y + dialog->Size.y / 2);
    const auto holds = [&](ImVec2 a, ImVec2 b, ImVec2 c) {
        const auto side = [&](ImVec2 p, ImVec2 q) { return (q.x - p.x) * (middle.y - p.y) - (q.y - p.y) * (middle.x - p.x); };
        const float d1 = side(a, b), d2 = side(b, c), d3 = side(c, a);
        return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
    };
    using Corners = std::tuple<float, float, float, float, float, float, ImU32>;
    // The shapes at the middle, of the lists behind the dialog and of the
    // dialog's own (its shadow comes first in its list).
    std::set<Corners> behind, own;
    bool reached = false;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList& list = *data->CmdLists[n];
        reached = reached || &list == dialog->DrawList;
        bool shadow = &list == dialog->DrawList;
        for (const ImDrawCmd& command : list.CmdBuffer) {
            if (command.UserCallback != nullptr) continue;
            for (unsigned i = 0; i + 2 < command.ElemCount; i += 3) {
                const auto at = [&](unsigned k) {
                    return list.VtxBuffer[static_cast<int>(command.VtxOffset +
                                                           list.IdxBuffer[static_cast<int>(command.IdxOffset + i + k)])];
                };
                const ImDrawVert a = at(0), b = at(1), c = at(2);
                if (!holds(a.pos, b.pos, c.pos)) continue;
                const Corners corners{a.pos.x, a.pos.y, b.pos.x, b.pos.y, c.pos.x, c.pos.y, a.col};
                // The shadow's fill is the first shape of the dialog at its middle.
                if (!reached || shadow) {
                    behind.insert(corners);
                } else {
                    own.insert(corners);
                }
                shadow = false;
            }
        }
    }
    ASSERT_FALSE(behind.empty());
    DrawBatches out;
    make_draw_batches(*data, out);
    int drawn = 0;
    for (std::size_t i = 0; i + 2 < out.indices.size(); i += 3) {
        const ClippedVertex& a = out.vertices[out.indices[i]];
        const ClippedVertex& b = out.vertices[out.indices[i + 1]];
        const ClippedVertex& c = out.vertices[out.indices[i + 2]];
        const Corners corners{a.x, a.y, b.x, b.y, c.x, c.y, a.color};
        if (behind.count(corners) > 0 && own.count(corners) == 0) ++drawn;
    }
    EXPECT_EQ(drawn, 0) << "of " << behind.size() << " shapes behind the question's middle";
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
    EXPECT_FALSE(app->toast.is_error) << "an information, not an error";
    // The full dialog now shows the running action and then its outcome.
    ASSERT_TRUE(frames_until([&] { return dialog_state() && !dialog_state()->task; }));
    frames(2);
    EXPECT_NE(ImGui::FindWindowByName("ultimate"), nullptr);
    ASSERT_TRUE(std::holds_alternative<UltimateNoticeText>(dialog_state()->notice));
    EXPECT_EQ(word(std::get<UltimateNoticeText>(dialog_state()->notice).text), "Ultimate menu button pressed.");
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

// The program's test cartridge running on the simulated C64, counting.
void start_test_program(const test::UltimateSimulator& sim) {
    sim.request("POST", "/sim/c64/start");
    const std::string before = sim.memory(0xC100, 2);
    for (int i = 0; i < 1500 && sim.memory(0xC100, 2) == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

class UltimateExitWindow : public UltimateWindow {
protected:
    void freeze_into(const std::string& name) {
        pane_action(UltimateMenuKind::FreezeToCrt);
        auto* d = std::get_if<UltimateDialog>(&app->dialog);
        ASSERT_TRUE(d && d->freeze_picker);
        ASSERT_TRUE(d->freeze_picker->open_folder(tree_.path));
        d->freeze_picker->set_file_name(name);
        frames(30);
        const ImGuiWindow* picker = ImGui::FindWindowByName("picker");
        ASSERT_NE(picker, nullptr);
        ASSERT_TRUE(click_in_window("picker", picker->Size.x - 22 - 38, picker->Size.y - 22 - 22));
    }
    // The window's close button, in one frame.
    void close_window() { ui.frame(*app, window, true); }
    bool closes_within(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (window.close_requests == 0 && std::chrono::steady_clock::now() < end) {
            frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return window.close_requests > 0;
    }
    // Clicks the one button of that window, found by moving the pointer over
    // it until the toolkit reports something hovered.
    bool click_the_button_of(const char* name) {
        const ImGuiWindow* w = ImGui::FindWindowByName(name);
        if (w == nullptr) return false;
        ImGuiIO& io = ImGui::GetIO();
        for (float y = w->Pos.y + w->Size.y - 8; y > w->Pos.y; y -= 4) {
            for (float x = w->Pos.x + w->Size.x - 8; x > w->Pos.x; x -= 16) {
                io.MousePos = ImVec2(x, y);
                frames(1);
                if (ImGui::GetCurrentContext()->HoveredId != 0)
                    return click_in_window(name, x - w->Pos.x, y - w->Pos.y);
            }
        }
        return false;
    }
    static bool window_shown(const char* name) {
        const ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w != nullptr && w->Active;
    }
};

// Quitting while Freeze to CRT has the C64 stopped: the close waits, saying
// so, until the C64 is put back as it was and runs on; no cartridge file is
// left, and the close then goes through.
TEST_F(UltimateExitWindow, QuittingDuringAFreezeWaitsUntilTheC64IsBack) {
    start_test_program(*sim_);
    const std::string pages = sim_->memory(0xFD00, 768);
    sim_->add_fault({{"path", "/v1/machine:readmem"},
                     {"query", nlohmann::json::object({{"address", "0000"}, {"length", "32768"}})},
                     {"kind", "delay_head"},
                     {"seconds", 2}});
    freeze_into("quit.crt");
    ASSERT_TRUE(frames_until([&] { return sent("GET /v1/machine:readmem?address=0000&length=32768"); }));
    close_window();
    EXPECT_EQ(window.close_cancels, 1);
    frames(2);
    EXPECT_TRUE(window_shown("ultimate-exit-wait"));
    ASSERT_TRUE(closes_within(std::chrono::seconds(30)));
    EXPECT_EQ(sim_->memory(0xFD00, 768), pages) << "the C64's interrupt pages were not put back";
    const std::string counted = sim_->memory(0xC100, 2);
    EXPECT_TRUE(frames_until([&] { return sim_->memory(0xC100, 2) != counted; })) << "the C64 does not run on";
    EXPECT_FALSE(std::filesystem::exists(tree_.path + "/quit.crt"));
    // The close it asked for goes through.
    close_window();
    EXPECT_EQ(window.close_cancels, 1);
    app_on_exit(*app);
}

// A freeze that cannot put the C64 back soon (the device holds every reply):
// after a while the waiting window offers to quit anyway, with a warning,
// and quitting then does not wait for the device.
TEST_F(UltimateExitWindow, AFreezeThatTakesLongCanBeLeftWithAWarning) {
    start_test_program(*sim_);
    sim_->add_fault({{"path", "/v1/machine:readmem"}, {"kind", "delay_head"}, {"seconds", 5}, {"times", 100000}});
    freeze_into("slow.crt");
    ASSERT_TRUE(frames_until([&] { return sent("GET /v1/machine:menu_screen"); }));
    close_window();
    // Past the time a freeze is given (the window's clock runs a sixtieth of
    // a second a frame).
    frames(static_cast<int>(kUltimateExitOfferQuit * 60) + 2);
    ASSERT_EQ(window.close_requests, 0) << "quit before the C64 was back";
    ASSERT_TRUE(window_shown("ultimate-exit-wait"));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(click_the_button_of("ultimate-exit-wait")) << "no Quit now";
    ASSERT_TRUE(closes_within(std::chrono::seconds(20)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    app_on_exit(*app);
}

// A device that holds its reply never holds the exit for long: the close
// waits a moment for the request, then abandons it.
TEST_F(UltimateExitWindow, QuittingWhileTheDeviceHoldsAReplyEndsSoon) {
    sim_->add_fault({{"path", "/v1/"}, {"kind", "delay_head"}, {"seconds", 30}, {"times", 1000}});
    pane_action(UltimateMenuKind::Information);
    ASSERT_TRUE(dialog_state() && dialog_state()->task);
    const auto started = std::chrono::steady_clock::now();
    close_window();
    EXPECT_EQ(window.close_cancels, 1);
    ASSERT_TRUE(closes_within(std::chrono::seconds(20)));
    app_on_exit(*app);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "the device holds for 30 s";
}

// Nothing of the device runs: the close goes through at once.
TEST_F(UltimateExitWindow, QuittingAnIdleDeviceIsNotHeld) {
    close_window();
    EXPECT_EQ(window.close_cancels, 0);
}

// Whether the last frame's characters, read row by row and each row left
// to right, spell `text` (blanks draw nothing) in the menus' font.
bool rows_spell(std::string_view text) {
    const auto glyphs = test::glyphs_in_rows(test::drawn_glyphs());
    const ImFont* font = font_for(FontFamily::Proportional, 13.5f);
    std::vector<ImVec2> wanted;
    for (const char c : text) {
        const ImFontGlyph* g = font->FindGlyph(static_cast<ImWchar>(c));
        wanted.emplace_back(g->U0, g->V0);
    }
    for (std::size_t start = 0; start + wanted.size() <= glyphs.size(); ++start) {
        std::size_t k = 0;
        while (k < wanted.size() && glyphs[start + k].uv.x == wanted[k].x && glyphs[start + k].uv.y == wanted[k].y) ++k;
        if (k == wanted.size()) return true;
    }
    return false;
}

// "Create disk set…" in the file menu of a selected image on the device's
// folder, whose entry the menu gets as a copy of the row.
TEST_F(UltimateWindow, TheFileMenuOffersADiskSetForSelectedImages) {
    const RemoteServer device{"admin", "u64", 21, RemoteProtocol::Ftp};
    auto client = ultimate_client_new("u64", 80, "");
    ASSERT_TRUE(client.ok());
    ultimate_device_connected(*app, device, "U64", *client, 80);
    Panel panel;
    panel.location = "ftp://admin@u64:21/Usb0";
    std::vector<FileEntry> entries;
    for (const char* name : {"disk1.d64", "disk2.d64"}) {
        FileEntry e;
        e.name = name;
        e.os_name = std::string("ftp://admin@u64:21/Usb0/") + name;
        entries.push_back(e);
    }
    panel.entries = EntryList(std::move(entries));
    for (const bool selected : {true, false}) {
        SCOPED_TRACE(selected);
        panel.selection.clear();
        for (std::size_t i = 0; selected && i < 2; ++i) panel.selection.set(panel.entries.store(), i, true);
        const FileEntry row = panel.entries[0];
        const PaneMenus menus = pane_menus_for(*app);
        // A window drawn the first time shows from its second frame on; the
        // display is high enough for the whole menu without scrolling.
        ImGui::GetIO().DisplaySize = ImVec2(1400, 2400);
        for (int frame = 0; frame < 3; ++frame) {
            PaneOutput out;
            ui.ready();
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 2380));
            ImGui::Begin("file-menu-probe");
            menus.file_menu(row, panel, false, out);
            ImGui::End();
            ImGui::Render();
        }
        ImGui::GetIO().DisplaySize = ImVec2(1400, 860);
        EXPECT_EQ(rows_spell("Createdisk"), selected);
        EXPECT_TRUE(rows_spell("C64Ultimate"));
    }
}

// Saving a C64 Ultimate profile where no keyring answers: the profile is
// saved all the same, without its password, and the user is told the
// password was not kept.
TEST_F(UltimateWindow, WithoutAKeyringAProfileIsSavedWithoutItsPassword) {
    // A session bus where none listens, for this test only.
    struct NoBus {
        std::optional<std::string> was;
        explicit NoBus(const std::string& socket) {
            if (const char* v = std::getenv("DBUS_SESSION_BUS_ADDRESS")) was = v;
            ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
        }
        ~NoBus() {
            if (was) {
                ::setenv("DBUS_SESSION_BUS_ADDRESS", was->c_str(), 1);
            } else {
                ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            }
        }
    } no_bus(tree_.path + "/no-bus");
    // A keyring this process reached before keeps answering.
    if (!credential_write("Varnwick:probe", "", "x")) {
        credential_delete("Varnwick:probe");
        GTEST_SKIP() << "a keyring answers in this process";
    }
    for (Language language : {Language::English, Language::Russian}) {
        set_language(language);
        app->settings.connections.clear();
        ConnectForm form = connect_form_new();
        connect_form_set_protocol(form, RemoteProtocol::Ftp);
        form.ultimate_mode = true;
        form.name = "Desk U64";
        form.host_text = "192.168.1.64";
        form.http_port_text = "80";
        form.password.text = "device password";
        form.remember_password = true;
        save_connection(*app, form, false);
        ASSERT_TRUE(frames_until([&] { return app->servers.saves.empty(); }));
        ASSERT_EQ(app->settings.connections.size(), 1u) << app->toast.message;
        EXPECT_EQ(app->settings.connections[0].ultimate_http_port, std::optional<std::uint16_t>(80));
        EXPECT_FALSE(app->settings.connections[0].remember_password);
        EXPECT_EQ(app->toast.message.rfind(language == Language::English ? "Connection saved without its password. "
                                                                         : "Подключение сохранено без пароля. ",
                                           0),
                  0u)
            << app->toast.message;
    }
}

// With the fonts of the program: the waiting mark of a running action and an
// emoji in the name of the file the dialog is for are drawn, and no
// character is drawn as the replacement glyph.
TEST_F(UltimateWindow, TheWaitingMarkAndAnEmojiInTheFileNameAreDrawn) {
    load_fonts(ImGui::GetIO().Fonts, "");
    const std::string file = tree_.path + "/Игра 🎮.prg";
    std::ofstream(file, std::ios::binary) << std::string("\x01\x08", 2);
    sim_->add_fault({{"path", "/v1/"}, {"kind", "delay_head"}, {"seconds", 3}, {"times", 4}});
    app->pending_commands.push_back(Command::ultimate_dialog(file));
    frames(3);
    ASSERT_TRUE(dialog_state() && dialog_state()->task);
    for (int i = 0; i < 4 && grow_fonts(ImGui::GetIO().Fonts); ++i) frames(1);
    frames(2);
    ASSERT_TRUE(dialog_state()->task) << "the action ended before the frames were looked at";
    std::size_t pos = 0;
    const std::string bridged = to_toolkit("🎮", ControlChars::Bridged);
    const auto emoji = static_cast<ImWchar>(*next_code_point(bridged, pos));
    // What the dialog drew (its file name and its waiting line), in whichever
    // face and size.
    const ImGuiWindow* dialog = ImGui::FindWindowByName("ultimate");
    ASSERT_NE(dialog, nullptr);
    const auto in_dialog = test::drawn_glyphs(*dialog->DrawList);
    const auto drawn = [&](const ImFontGlyph* g) {
        if (g == nullptr) return false;
        for (const test::DrawnGlyph& d : in_dialog)
            if (d.uv.x == g->U0 && d.uv.y == g->V0) return true;
        return false;
    };
    bool emoji_drawn = false;
    bool replacement_drawn = false;
    for (ImFont* font : ImGui::GetIO().Fonts->Fonts) {
        emoji_drawn = emoji_drawn || drawn(font->FindGlyphNoFallback(emoji));
        replacement_drawn = replacement_drawn || drawn(font->FallbackGlyph);
    }
    EXPECT_TRUE(emoji_drawn);
    EXPECT_FALSE(replacement_drawn) << "a character is drawn as the replacement glyph";
    forget_fonts(ImGui::GetIO().Fonts);
}

// The device's details are two framed sections whose titles are set in the
// semibold face at 15 points, in the dialog and the live view's Information
// view alike (one body draws both).
TEST_F(UltimateWindow, TheDetailsAreFramedSectionsWithTheirTitles) {
    load_fonts(ImGui::GetIO().Fonts, "");
    pane_action(UltimateMenuKind::Information);
    ASSERT_TRUE(frames_until([&] { return dialog_state() && dialog_state()->status.has_value(); }));
    frames(2);
    for (int i = 0; i < 4 && grow_fonts(ImGui::GetIO().Fonts); ++i) frames(1);
    frames(2);
    std::vector<test::DrawnGlyph> glyphs;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (!w->Active || w->RootWindow == nullptr || std::string_view(w->RootWindow->Name) != "ultimate") continue;
        const auto some = test::drawn_glyphs(*w->DrawList);
        glyphs.insert(glyphs.end(), some.begin(), some.end());
    }
    const ImFont* title = font_for(FontFamily::Semibold, 15.0f);
    ASSERT_NE(title, nullptr);
    const auto rows = test::glyphs_in_rows(glyphs, 15.0f);
    for (const char* heading : {"Drivesandperipherals", "Firmwareandversions"}) {
        std::vector<ImVec2> wanted;
        for (const char* c = heading; *c; ++c) {
            const ImFontGlyph* g = title->FindGlyph(static_cast<ImWchar>(*c));
            wanted.emplace_back(g->U0, g->V0);
        }
        bool found = false;
        for (std::size_t start = 0; !found && start + wanted.size() <= rows.size(); ++start) {
            std::size_t k = 0;
            while (k < wanted.size() && rows[start + k].uv.x == wanted[k].x && rows[start + k].uv.y == wanted[k].y) ++k;
            found = k == wanted.size();
        }
        EXPECT_TRUE(found) << heading << " is not a section title";
    }
    forget_fonts(ImGui::GetIO().Fonts);
}

// The pane's "C64" button of the right pane stands at the window's right
// edge: its menu opens leftwards and stays inside the window.
TEST_F(UltimateWindow, ThePaneDeviceMenuStaysInsideTheWindow) {
    const UltimateEndpoint device = app->ultimate_devices[0];
    ImGuiIO& io = ImGui::GetIO();
    for (const float right : {io.DisplaySize.x - 8, 300.0f}) {
        SCOPED_TRACE(right);
        const ImRect button(ImVec2(right - 52, 80), ImVec2(right, 102));
        const auto frame = [&](bool down) {
            io.MousePos = button.GetCenter();
            io.MouseDown[0] = down;
            ui.ready();
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(io.DisplaySize);
            ImGui::Begin("pane-probe", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
            pane_menu_show(*app, button, device);
            ImGui::End();
            ImGui::Render();
        };
        for (const bool down : {false, true, false, false, false, false}) frame(down);
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        ASSERT_EQ(g.OpenPopupStack.Size, 1) << "the button opened no menu";
        const ImGuiWindow* menu = g.OpenPopupStack.back().Window;
        ASSERT_NE(menu, nullptr);
        EXPECT_LE(menu->Pos.x + menu->Size.x, io.DisplaySize.x);
        EXPECT_GE(menu->Pos.x, 0.0f);
        // A click on the button again closes it.
        frame(true);
        frame(false);
        frame(false);
    }
}

}  // namespace
}  // namespace varnwick
