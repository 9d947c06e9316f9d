// The live view as the program opens and runs it, frame by frame, with a
// fresh simulator streaming behind a connected device: opened from the pane's
// device menu and from the C64 Ultimate dialog, one device at a time, keys
// typed through the program's raw input reaching the C64, and closing that
// lets every key go and stops the device's streams.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app_test_support.hpp"
#include "app/connect/connect_dialog.hpp"
#include "app/connect/location_texts.hpp"
#include "app/drawn_glyphs.hpp"
#include "app/fonts.hpp"
#include "app/input/imgui_feed.hpp"
#include "app/language.hpp"
#include "app/live/live_window.hpp"
#include "app/ultimate/pane_device_menu.hpp"
#include "app/ultimate/ultimate_devices.hpp"
#include "domain/c64_keyboard_layout.hpp"
#include "infra/ftp/ftp_peers.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/live/live_session.hpp"
#include "support/ultimate_simulator.hpp"

namespace varnwick {
namespace {

struct LiveTypedKeys {
    std::string transition;
    std::vector<std::string> keys;
    friend bool operator==(const LiveTypedKeys&, const LiveTypedKeys&) = default;
};

std::ostream& operator<<(std::ostream& out, const LiveTypedKeys& seen) {
    out << seen.transition << ":";
    for (const auto& k : seen.keys) out << " " << k;
    return out;
}

class LiveWindowInApp : public ::testing::Test, public test::HeadlessAppDriver {
protected:
    void SetUp() override {
        // Sound goes nowhere: the session's audio output is SDL's silent driver.
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        set_language(Language::English);
        app = test::make_test_app(tree_.path);
        for (auto* sim : {&sim_, &other_sim_}) {
            auto started = test::UltimateSimulator::start(storage_.path());
            ASSERT_TRUE(started) << "the simulator did not start";
            sim->emplace(std::move(*started));
        }
        connect(*sim_, server_, "Desk U64");
        connect(*other_sim_, other_server_, "Shelf U64");
        std::ofstream(program_, std::ios::binary) << std::string("\x01\x08\x0b\x08", 4);
    }
    void TearDown() override {
        app.reset();
        set_language(Language::English);
    }
    void connect(const test::UltimateSimulator& sim, const RemoteServer& server, const std::string& name) {
        auto client = ultimate_client_new(sim.host(), sim.port(), "");
        ASSERT_TRUE(client.ok());
        ultimate_device_connected(*app, server, name, *client, sim.port());
    }

    template <class F>
    bool frames_until(F done, std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    void open_from_pane(const RemoteServer& server) {
        UltimateEndpointKey key{server.host, server.user, server.port, static_cast<std::uint8_t>(server.protocol)};
        app->pending_commands.push_back(Command::ultimate_pane_action(
            std::move(key), PaneMenuAction{static_cast<std::uint8_t>(UltimateMenuKind::LiveScreen), 0, {}}));
        frames(2);
    }
    LiveScreen* screen() { return app->live_window ? app->live_window->screen.get() : nullptr; }
    bool frames_arrive() {
        return frames_until([&] { return screen() && screen()->last_frame_at.has_value(); });
    }
    // The stream requests a simulator saw, in order ("video:start", "audio:stop", …).
    static std::vector<std::string> stream_requests(const test::UltimateSimulator& sim) {
        std::vector<std::string> out;
        for (const auto& e : sim.log()) {
            const std::string path = e["path"];
            if (path.rfind("/v1/streams/", 0) == 0) out.push_back(path.substr(12));
        }
        return out;
    }
    static bool saw(const test::UltimateSimulator& sim, const std::string& request) {
        const auto all = stream_requests(sim);
        return std::find(all.begin(), all.end(), request) != all.end();
    }
    // The close button of the embedded window, as the toolkit reports it.
    void close_live_window() {
        ImGuiWindow* w = ImGui::FindWindowByName((std::string("###") + kLiveWindowId).c_str());
        ASSERT_NE(w, nullptr);
        const ImRect bar = w->TitleBarRect();
        const float size = ImGui::GetFontSize();
        click_at(ImVec2(bar.Max.x - ImGui::GetStyle().FramePadding.x - size * 0.5f, bar.GetCenter().y));
    }
    // One frame of window input through the program's raw-input path.
    void raw_frame(std::vector<InputEvent> events, bool focused = true) {
        InputFrame input;
        input.events = std::move(events);
        RawKeyState keys;
        keys.window_focused = focused;
        app_raw_input(*app, input, keys, window);
        frames(1);
    }
    static KeyEvent key_event(Key key, bool pressed, Modifiers mods = {}) {
        KeyEvent e;
        e.key = key;
        e.physical = key;
        e.pressed = pressed;
        e.mods = mods;
        return e;
    }
    void type_key(Key key, std::string text, Modifiers mods = {}) {
        raw_frame({key_event(key, true, mods), TextEvent{std::move(text)}});
        raw_frame({key_event(key, false, mods)});
    }
    std::vector<LiveTypedKeys> typed(std::size_t at_least) {
        std::vector<LiveTypedKeys> out;
        for (int i = 0; i < 800; ++i) {
            out.clear();
            for (const auto& e : sim_->log()) {
                if (e["target"] != "/v1/machine:input") continue;
                for (const auto& ev : e["json"]["events"])
                    out.push_back({ev["transition"].get<std::string>(), ev["input"].get<std::vector<std::string>>()});
            }
            if (out.size() >= at_least) break;
            frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return out;
    }
    nlohmann::json held_on_device(std::size_t count) {
        nlohmann::json held;
        for (int i = 0; i < 800; ++i) {
            held = sim_->state()["held_keys"];
            if (held.size() == count) break;
            frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return held;
    }
    // Where the button of that label is in the window (or a child of it),
    // found by moving the pointer over the window until the toolkit reports
    // the button hovered; nothing when it is not there.
    std::optional<ImVec2> labelled_button_at(const char* window_name, const char* label) {
        ImGuiWindow* w = ImGui::FindWindowByName(window_name);
        if (w == nullptr) return std::nullopt;
        std::vector<ImGuiID> ids;
        for (ImGuiWindow* each : ImGui::GetCurrentContext()->Windows)
            if (each->RootWindow == w) ids.push_back(ImHashStr(label, 0, each->ID));
        ImGuiIO& io = ImGui::GetIO();
        const ImVec2 pos = w->Pos;
        const ImVec2 size = w->Size;
        for (float y = pos.y + 4; y < pos.y + size.y; y += 4) {
            for (float x = pos.x + 12; x < pos.x + size.x; x += 36) {
                io.MousePos = ImVec2(x, y);
                frames(1);
                // What this frame found under the pointer (the previous
                // frame's would be the last place's).
                const ImGuiID hovered = ImGui::GetCurrentContext()->HoveredId;
                if (std::find(ids.begin(), ids.end(), hovered) != ids.end()) return ImVec2(x, y);
            }
        }
        return std::nullopt;
    }
    // The button's place from the window's corner: a dialog that grows or
    // shrinks around rows below it moves, the offset stays.
    std::optional<ImVec2> labelled_button_offset(const char* window_name, const char* label) {
        const auto at = labelled_button_at(window_name, label);
        if (!at) return std::nullopt;
        const ImGuiWindow* w = ImGui::FindWindowByName(window_name);
        return ImVec2(at->x - w->Pos.x, at->y - w->Pos.y);
    }
    void click_in(const char* window_name, ImVec2 offset) {
        frames(2);
        const ImGuiWindow* w = ImGui::FindWindowByName(window_name);
        ASSERT_NE(w, nullptr);
        click_at(ImVec2(w->Pos.x + offset.x, w->Pos.y + offset.y));
    }
    void click_at(ImVec2 at) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frames(1);
        io.MouseDown[0] = true;
        frames(1);
        io.MouseDown[0] = false;
        frames(1);
    }
    bool click_labelled_button(const char* window_name, const char* label) {
        const auto at = labelled_button_at(window_name, label);
        if (at) click_at(*at);
        return at.has_value();
    }
    // Frames with the main window focused, as the program's loop runs them.
    bool device_saw(const std::string& request) {
        for (const auto& e : sim_->log())
            if (e["method"].get<std::string>() + " " + e["target"].get<std::string>() == request) return true;
        return false;
    }
    static bool window_shown(const std::string& name) {
        const ImGuiWindow* w = ImGui::FindWindowByName(name.c_str());
        return w != nullptr && w->Active;
    }
    bool keyboard_on() {
        for (int i = 0; i < 400; ++i) {
            if (screen() && keyboard_is_on(screen()->keyboard)) return true;
            raw_frame({});
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // One batch of events as the window delivers them in a frame: through the
    // program's raw input, then what is left into the toolkit as the main
    // loop feeds it, and the frames that take what was held for later.
    void fed_frame(std::vector<InputEvent> events, std::optional<PointerPos> last = std::nullopt) {
        fed_input_.events = std::move(events);
        fed_input_.pointer = last ? last : std::optional<PointerPos>(PointerPos{ImGui::GetIO().MousePos.x,
                                                                                 ImGui::GetIO().MousePos.y});
        RawKeyState keys;
        keys.window_focused = true;
        for (int i = 0; i < 8; ++i) {
            app_raw_input(*app, fed_input_, keys, window);
            feeder_.feed(fed_input_, ImGui::GetIO());
            frames(1);
            if (!fed_input_.next_frame()) break;
        }
    }
    // The pictured key under the pointer after a frame there, if any.
    std::optional<std::string> key_under(float x, float y) {
        ImGuiWindow* w = ImGui::FindWindowByName((std::string("###") + kLiveWindowId).c_str());
        if (w == nullptr) return std::nullopt;
        ImGui::GetIO().MousePos = ImVec2(x, y);
        // The second frame there tells what the first one hovered.
        frames(2);
        const ImGuiID hovered = ImGui::GetCurrentContext()->HoveredIdPreviousFrame;
        const ImGuiID keys = ImHashStr("c64-photo-key", 0, w->ID);
        for (const C64KeyPlace& place : c64_keyboard_layout())
            if (ImHashStr(std::string(place.key).c_str(), 0, keys) == hovered) return std::string(place.key);
        return std::nullopt;
    }
    static bool letter(const std::optional<std::string>& key) {
        return key && key->size() == 1 && std::isalpha(static_cast<unsigned char>((*key)[0]));
    }
    std::string status_text() {
        std::string all;
        for (const auto& line : live_screen_status_lines(*screen(), LiveClock::now())) all += line.text + "|";
        return all;
    }
    // In the device's log: both streams stopped and every key let go before
    // the power-off arrived.
    bool stops_came_before_power_off(bool key_held = true) {
        std::optional<std::size_t> video, audio, release, off;
        const auto log = sim_->log();
        for (std::size_t i = 0; i < log.size(); ++i) {
            const std::string target = log[i]["target"];
            if (target == "/v1/streams/video:stop") video = i;
            if (target == "/v1/streams/audio:stop") audio = i;
            if (target == "/v1/machine:poweroff" && !off) off = i;
            if (target == "/v1/machine:input" && log[i]["json"].dump().find("release") != std::string::npos)
                release = i;
        }
        const bool keys_first = !key_held || (release && *release < *off);
        return off && video && audio && *video < *off && *audio < *off && keys_first;
    }
    UltimateDialog* ultimate_dialog() { return std::get_if<UltimateDialog>(&app->dialog); }
    // The dialog for a program of the local folder: its device row holds
    // "Live screen" and the machine actions.
    void open_ultimate_dialog(std::size_t device) { open_ultimate_dialog_for(device, program_); }
    void open_ultimate_dialog_for(std::size_t device, std::optional<std::string> file) {
        app->pending_commands.push_back(Command::ultimate_dialog(std::move(file)));
        frames(3);
        ASSERT_NE(ultimate_dialog(), nullptr);
        // As the chooser picks a device: its status is read afresh.
        UltimateUiState& state = *ultimate_dialog()->state;
        if (state.selected != device && !state.task) state.refresh_request = true;
        state.selected = device;
        frames(2);
        // A reading of the device ends before anything else starts, and the
        // dialog has taken its size for what it read.
        ASSERT_TRUE(frames_until([&] { return ultimate_dialog() && !ultimate_dialog()->state->task; }));
        frames(10);
    }

    ImGuiInputFeeder feeder_;
    InputFrame fed_input_;
    test::SmallTree tree_;
    std::string program_ = tree_.path + "/game.prg";
    test::TempFolder storage_{"live-window"};
    std::optional<test::UltimateSimulator> sim_;
    std::optional<test::UltimateSimulator> other_sim_;
    RemoteServer server_{"anonymous", "127.0.0.1", 2121, RemoteProtocol::Ftp};
    RemoteServer other_server_{"anonymous", "127.0.0.2", 2121, RemoteProtocol::Ftp};
};

TEST_F(LiveWindowInApp, PaneMenuOpensTheStreamAndClosingStopsItOnTheDevice) {
    open_from_pane(server_);
    ASSERT_NE(screen(), nullptr);
    ASSERT_TRUE(frames_arrive()) << "no picture came from the device";
    EXPECT_NE(ImGui::FindWindowByName((std::string("###") + kLiveWindowId).c_str()), nullptr);
    EXPECT_TRUE(saw(*sim_, "video:start"));
    EXPECT_TRUE(saw(*sim_, "audio:start"));
    EXPECT_FALSE(saw(*sim_, "video:stop"));

    // The first close stops the stream; the window goes once it has stopped.
    close_live_window();
    ASSERT_TRUE(frames_until([&] { return !app->live_window; })) << "the window stayed open";
    EXPECT_TRUE(saw(*sim_, "video:stop"));
    EXPECT_TRUE(saw(*sim_, "audio:stop"));
    EXPECT_TRUE(stream_requests(*other_sim_).empty());
}

// Opening the view draws its pictured keyboard in sizes baked at the start:
// a size baked on first use bakes every face again between two frames
// (tens of ms with a software renderer) and uploads the whole atlas.
TEST_F(LiveWindowInApp, OpeningTheViewDrawsOnlyWithSizesBakedAtTheStart) {
    ImFontAtlas fonts;
    load_fonts(&fonts, "");
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas* const own = io.Fonts;
    io.Fonts = &fonts;
    io.FontDefault = font_for(FontFamily::Proportional, 14);
    const std::size_t builds = font_atlas_builds(&fonts);
    // As the window runs its frames: what a frame asked for is baked after it.
    open_from_pane(server_);
    const bool shown = frames_until([&] {
        grow_fonts(&fonts);
        return screen() && screen()->last_frame_at.has_value();
    });
    for (int i = 0; i < 3; ++i) {
        frames(1);
        grow_fonts(&fonts);
    }
    EXPECT_TRUE(shown) << "no picture came from the device";
    EXPECT_EQ(font_atlas_builds(&fonts), builds) << "a size was baked when the view opened";
    // The context lets go of these fonts in a frame with its own.
    io.Fonts = own;
    io.FontDefault = nullptr;
    frames(1);
    forget_fonts(&fonts);
}

TEST_F(LiveWindowInApp, OneDeviceAtATime) {
    open_from_pane(server_);
    ASSERT_NE(screen(), nullptr);
    // The same device again brings the open view forward, nothing new starts.
    LiveScreen* first = screen();
    open_from_pane(server_);
    EXPECT_EQ(screen(), first);
    EXPECT_TRUE(app->toast.message.empty());

    for (Language language : {Language::English, Language::Russian}) {
        set_language(language);
        open_from_pane(other_server_);
        EXPECT_EQ(screen(), first);
        EXPECT_EQ(app->toast.message, language == Language::English
                                          ? "Close the other Ultimate’s Live screen to open this one."
                                          : "Закройте экран другого Ultimate перед открытием этого.");
        EXPECT_FALSE(app->toast.is_error) << "an information, not an error";
    }
    EXPECT_TRUE(stream_requests(*other_sim_).empty());
}

TEST_F(LiveWindowInApp, TheDialogsLiveScreenEntryOpensTheSelectedDeviceAndGivesWay) {
    open_ultimate_dialog(1);  // the second device connected
    ASSERT_TRUE(click_labelled_button("ultimate", "Live screen"));
    frames(2);
    ASSERT_NE(screen(), nullptr);
    EXPECT_EQ(app->live_window->endpoint.name, "Shelf U64");
    // The modal dialog would lie over the view: it closed, and the view has
    // the keyboard at once.
    EXPECT_FALSE(dialog_open(app->dialog));
    ASSERT_TRUE(frames_until([&] { return saw(*other_sim_, "video:start"); }));
    EXPECT_TRUE(stream_requests(*sim_).empty());
    ASSERT_TRUE(keyboard_on()) << "the view did not take the keyboard after the dialog closed";

    // Opened again, the dialog greys the entry of the other device.
    open_ultimate_dialog(0);
    UltimateDialog* dialog = ultimate_dialog();
    EXPECT_TRUE(live_window_other_device(*app, dialog->state->devices[0]));
    EXPECT_FALSE(live_window_other_device(*app, dialog->state->devices[1]));
    // and the entry of the view's own device brings it forward, the dialog gone.
    dialog->state->selected = 1;
    frames(2);
    ASSERT_TRUE(click_labelled_button("ultimate", "Live screen"));
    frames(2);
    EXPECT_FALSE(dialog_open(app->dialog));
    EXPECT_TRUE(keyboard_on());
}

// How long the device holds back its answer to an action the tests need
// still running when the dialog gives way: long enough for the frames in
// between on a loaded machine (two seconds were not, on two busy cores).
constexpr int kHeldAction = 8;

// An action of the dialog still running when "Live screen" is chosen goes on
// as the kept state and ends on the device; with the kept slot taken by
// another running action the dialog stays to show its own.
TEST_F(LiveWindowInApp, ARunningActionOfTheDialogGoesOnAsKeptState) {
    sim_->add_fault({{"path", "/v1/machine:menu_button"}, {"kind", "delay_head"}, {"seconds", kHeldAction}});
    open_ultimate_dialog(0);
    auto entry = labelled_button_offset("ultimate", "Live screen");
    ASSERT_TRUE(entry);
    std::shared_ptr<UltimateUiState> running = ultimate_dialog()->state;
    ultimate_start_control_task(*running, window.notifier(), UltimateMachine{MachineAction::MenuButton});
    click_in("ultimate", *entry);
    frames(2);
    ASSERT_NE(screen(), nullptr);
    EXPECT_FALSE(dialog_open(app->dialog));
    EXPECT_EQ(app->ultimate_kept, running);
    EXPECT_EQ(app->live_window->state, running);
    ASSERT_TRUE(running->task.has_value()) << "the action ended before the dialog gave way";
    ASSERT_TRUE(frames_until([&] { return !running->task; }));
    EXPECT_TRUE(device_saw("PUT /v1/machine:menu_button"));
    close_live_window();
    ASSERT_TRUE(frames_until([&] { return !app->live_window; }));

    // The kept slot busy with the other device's action: the dialog stays.
    other_sim_->add_fault({{"path", "/v1/machine:menu_button"}, {"kind", "delay_head"}, {"seconds", kHeldAction}});
    sim_->add_fault({{"path", "/v1/machine:menu_button"}, {"kind", "delay_head"}, {"seconds", kHeldAction}});
    open_ultimate_dialog(0);
    entry = labelled_button_offset("ultimate", "Live screen");
    ASSERT_TRUE(entry);
    auto other = std::make_shared<UltimateUiState>();
    other->devices = {ultimate_dialog()->state->devices[1]};
    other->selected = 0;
    ultimate_start_control_task(*other, window.notifier(), UltimateMachine{MachineAction::MenuButton});
    app->ultimate_kept = other;
    running = ultimate_dialog()->state;
    ultimate_start_control_task(*running, window.notifier(), UltimateMachine{MachineAction::MenuButton});
    click_in("ultimate", *entry);
    frames(2);
    ASSERT_TRUE(other->task.has_value() && running->task.has_value()) << "an action ended before the click";
    ASSERT_NE(screen(), nullptr);
    EXPECT_TRUE(dialog_open(app->dialog));
    EXPECT_EQ(app->ultimate_kept, other);
    EXPECT_NE(app->live_window->state, running);
    ASSERT_TRUE(frames_until([&] { return !running->task && !other->task; }));
}

// With the view already open, the dialog's state is not the view's once a
// dialog that shared it has closed: an action the next dialog hands over
// becomes the view's state, so the device has one state and the view's own
// commands wait for that action instead of running beside it.
TEST_F(LiveWindowInApp, AnActionHandedToTheOpenViewBecomesItsState) {
    open_from_pane(server_);
    ASSERT_NE(screen(), nullptr);
    open_ultimate_dialog(0);
    key(ImGuiKey_Escape);
    frames(2);
    ASSERT_FALSE(dialog_open(app->dialog));

    sim_->add_fault({{"path", "/v1/machine:menu_button"}, {"kind", "delay_head"}, {"seconds", kHeldAction}});
    open_ultimate_dialog(0);
    const auto entry = labelled_button_offset("ultimate", "Live screen");
    ASSERT_TRUE(entry);
    std::shared_ptr<UltimateUiState> running = ultimate_dialog()->state;
    ASSERT_NE(running, app->live_window->state) << "the dialog shares the view's state: nothing to hand over";
    ultimate_start_control_task(*running, window.notifier(), UltimateMachine{MachineAction::MenuButton});
    click_in("ultimate", *entry);
    frames(2);
    ASSERT_TRUE(running->task.has_value()) << "the action ended before the dialog gave way";
    EXPECT_FALSE(dialog_open(app->dialog));
    EXPECT_EQ(app->live_window->state, running);
    EXPECT_EQ(app->ultimate_kept, running);
    ASSERT_TRUE(frames_until([&] { return !running->task; }));
    EXPECT_TRUE(device_saw("PUT /v1/machine:menu_button"));
    EXPECT_EQ(app->live_window->state->devices.size(), 1u);
}

// The dialog opened over the view shows the view's state; another device
// chosen in it and left selected when it closes is not the view's: the
// view's commands still go to its own device.
TEST_F(LiveWindowInApp, TheViewsCommandsGoToItsOwnDeviceAfterTheDialogChoseAnother) {
    open_from_pane(server_);
    ASSERT_TRUE(frames_arrive());
    open_ultimate_dialog(0);
    UltimateUiState& shown = *ultimate_dialog()->state;
    ASSERT_EQ(&shown, app->live_window->state.get());
    const auto other = std::find_if(shown.devices.begin(), shown.devices.end(),
                                    [](const UltimateEndpoint& d) { return d.name == "Shelf U64"; });
    ASSERT_NE(other, shown.devices.end());
    shown.selected = static_cast<std::size_t>(other - shown.devices.begin());
    frames(2);
    ASSERT_TRUE(frames_until([&] { return !shown.task; }));
    key(ImGuiKey_Escape);
    frames(2);
    ASSERT_FALSE(dialog_open(app->dialog));

    sim_->clear_log();
    other_sim_->clear_log();
    live_window_act(*app, window,
                    PaneMenuAction{static_cast<std::uint8_t>(UltimateMenuKind::Machine),
                                   static_cast<std::uint8_t>(MachineAction::MenuButton), {}});
    ASSERT_TRUE(frames_until([&] { return !app->live_window->state->task; }));
    EXPECT_TRUE(device_saw("PUT /v1/machine:menu_button"));
    for (const auto& e : other_sim_->log())
        EXPECT_NE(e["target"].get<std::string>(), "/v1/machine:menu_button") << "the other device got the command";
}

// A dialog in front of the view holds the keyboard even when the view is
// brought forward: no keys reach the C64, the status line offers no Esc, and
// Esc is the dialog's.
TEST_F(LiveWindowInApp, ADialogInFrontOfTheViewTakesTheKeys) {
    open_from_pane(server_);
    ASSERT_TRUE(frames_arrive());
    ASSERT_TRUE(keyboard_on());
    app->pending_commands.push_back(Command::ultimate_dialog(std::nullopt));
    frames(3);
    ASSERT_TRUE(dialog_open(app->dialog));
    ASSERT_FALSE(live_window_open(*app, app->live_window->endpoint, nullptr).has_value());
    for (int i = 0; i < 20; ++i) raw_frame({});
    sim_->clear_log();
    type_key(Key::C, "c");
    frames(5);
    EXPECT_TRUE(typed(0).empty());
    EXPECT_FALSE(keyboard_is_on(screen()->keyboard));
    EXPECT_EQ(status_text().find("Esc to release keyboard"), std::string::npos) << status_text();
    key(ImGuiKey_Escape);
    frames(2);
    EXPECT_FALSE(dialog_open(app->dialog)) << "Esc did not reach the dialog";
    EXPECT_TRUE(keyboard_on()) << "with the dialog gone the view did not take the keyboard";
}

// The toolkit takes a press at the pointer's latest place: a press on one key
// and a quick move onto the next in the same frame still types the first.
TEST_F(LiveWindowInApp, APictureKeyClickGoesToTheKeyUnderThePress) {
    open_from_pane(server_);
    ASSERT_TRUE(frames_arrive());
    ASSERT_TRUE(keyboard_on());
    ImGuiWindow* w = ImGui::FindWindowByName((std::string("###") + kLiveWindowId).c_str());
    ASSERT_NE(w, nullptr);
    // A letter key up the middle of the keyboard, then its neighbour.
    std::optional<PointerPos> first;
    std::optional<PointerPos> second;
    std::string first_key;
    std::string second_key;
    const float x = w->Pos.x + w->Size.x / 2;
    for (float y = w->Pos.y + w->Size.y - 30; y > w->Pos.y + w->Size.y / 2 && !first; y -= 5) {
        const auto key = key_under(x, y);
        if (letter(key)) {
            first = PointerPos{x, y};
            first_key = *key;
        }
    }
    ASSERT_TRUE(first) << "no letter key found on the pictured keyboard";
    for (float dx = 4; dx < 120 && !second; dx += 4) {
        const auto key = key_under(first->x + dx, first->y);
        if (letter(key) && *key != first_key) {
            second = PointerPos{first->x + dx, first->y};
            second_key = *key;
        }
    }
    ASSERT_TRUE(second) << "no neighbour of " << first_key;
    fed_frame({PointerMoveEvent{first->x, first->y}}, *first);
    sim_->clear_log();
    fed_frame({PointerButtonEvent{PointerButton::Primary, true, first->x, first->y},
                   PointerMoveEvent{second->x, second->y}},
                  *second);
    fed_frame({PointerButtonEvent{PointerButton::Primary, false, second->x, second->y}}, *second);
    frames(2);
    const std::vector<LiveTypedKeys> want = {{"press", {first_key}}, {"release", {first_key}}};
    EXPECT_EQ(typed(want.size()), want) << "pressed on " << first_key << ", moved to " << second_key;
}

// The pictured keys stay under the pointer when a capture's outcome with a
// long path shows and when the view takes or gives back the keyboard.
TEST_F(LiveWindowInApp, TheStatusBarLeavesThePicturedKeysWhereTheyAre) {
    open_from_pane(server_);
    ASSERT_TRUE(frames_arrive());
    ImGuiWindow* w = ImGui::FindWindowByName((std::string("###") + kLiveWindowId).c_str());
    ASSERT_NE(w, nullptr);
    ImGui::SetWindowSize((std::string("###") + kLiveWindowId).c_str(), ImVec2(800, 680));
    frames(2);
    // The keys under a column of points across the keyboard's rows.
    const auto keys_down_the_middle = [&] {
        std::vector<std::optional<std::string>> keys;
        for (float y = w->Pos.y + w->Size.y - 20; y > w->Pos.y + w->Size.y / 2; y -= 6)
            keys.push_back(key_under(w->Pos.x + w->Size.x / 3, y));
        return keys;
    };
    ASSERT_TRUE(keyboard_on());
    const auto taken = keys_down_the_middle();
    ASSERT_GE(std::count_if(taken.begin(), taken.end(), [](const auto& k) { return k.has_value(); }), 4);

    screen()->status_message =
        "Recording saved to /home/someone/Videos/C64 captures/\U0001F3AE games of the evening/C64_2026-12-17_03-00-00.123.mp4";
    frames(2);
    EXPECT_EQ(keys_down_the_middle(), taken) << "a capture's outcome moved the pictured keyboard";
    raw_frame({key_event(Key::Escape, true)});
    raw_frame({key_event(Key::Escape, false)});
    ASSERT_FALSE(keyboard_is_on(screen()->keyboard));
    EXPECT_EQ(keys_down_the_middle(), taken) << "giving the keyboard back moved the pictured keyboard";
    // The whole outcome is still there to read.
    EXPECT_NE(status_text().find("C64_2026-12-17_03-00-00.123.mp4"), std::string::npos);
}

TEST_F(LiveWindowInApp, KeysTypedInTheViewReachTheC64AndAreLetGoOnFocusLossEscAndClose) {
    open_from_pane(server_);
    ASSERT_TRUE(frames_arrive());
    ASSERT_TRUE(keyboard_on()) << "the view did not take the keyboard";
    sim_->clear_log();

    const Modifiers shift{.shift = true};
    type_key(Key::Num1, "1");
    type_key(Key::Num0, "0");
    type_key(Key::Space, " ");
    for (const auto& [key, text] : std::vector<std::pair<Key, std::string>>{
             {Key::P, "p"}, {Key::R, "r"}, {Key::I, "i"}, {Key::N, "n"}, {Key::T, "t"}})
        type_key(key, text);
    type_key(Key::Quote, "\"", shift);
    type_key(Key::H, "h");
    type_key(Key::I, "i");
    type_key(Key::Quote, "\"", shift);
    raw_frame({key_event(Key::Enter, true)});
    raw_frame({key_event(Key::Enter, false)});
    const std::vector<std::vector<std::string>> presses = {
        {"1"}, {"0"}, {"space"}, {"p"}, {"r"}, {"i"}, {"n"}, {"t"}, {"left_shift", "2"}, {"h"}, {"i"},
        {"left_shift", "2"}, {"return"}};
    std::vector<LiveTypedKeys> want;
    for (const auto& keys : presses) {
        want.push_back({"press", keys});
        want.push_back({"release", keys});
    }
    EXPECT_EQ(typed(want.size()), want);

    // A key held down when the main window loses the focus is let go.
    raw_frame({key_event(Key::A, true), TextEvent{"a"}});
    ASSERT_EQ(held_on_device(1), nlohmann::json::array({"a"}));
    raw_frame({}, false);
    EXPECT_TRUE(held_on_device(0).empty());
    ASSERT_TRUE(keyboard_on()) << "coming back did not take the keyboard again";

    // Esc lets go and keeps the keys from the C64 until the view takes them again.
    raw_frame({key_event(Key::B, true), TextEvent{"b"}});
    ASSERT_EQ(held_on_device(1), nlohmann::json::array({"b"}));
    raw_frame({key_event(Key::Escape, true)});
    raw_frame({key_event(Key::Escape, false)});
    EXPECT_TRUE(held_on_device(0).empty());
    EXPECT_FALSE(keyboard_is_on(screen()->keyboard));
    sim_->clear_log();
    type_key(Key::C, "c");
    frames(5);
    EXPECT_TRUE(typed(0).empty());

    // Closing lets go of a key still held.
    raw_frame({}, false);
    ASSERT_TRUE(keyboard_on());
    raw_frame({key_event(Key::D, true), TextEvent{"d"}});
    ASSERT_EQ(held_on_device(1), nlohmann::json::array({"d"}));
    close_live_window();
    EXPECT_TRUE(held_on_device(0).empty());
    ASSERT_TRUE(frames_until([&] { return !app->live_window; }));
}

// A C64 key held while the view gives the keyboard up (Information, Reset,
// closing): the keys are let go by the keyboard's own worker, and the window
// goes on at once, whatever the device takes to answer. The device holds its
// answer, and acts on it only then: right after the window's frame the key
// is still down on the C64, and once the device answered it is up.
TEST_F(LiveWindowInApp, AHeldKeyIsLetGoWithoutTheWindowWaitingForTheDevice) {
    enum class Way { Information, Reset, Close };
    for (const Way way : {Way::Information, Way::Reset, Way::Close}) {
        SCOPED_TRACE(static_cast<int>(way));
        open_from_pane(server_);
        ASSERT_TRUE(frames_arrive());
        ASSERT_TRUE(keyboard_on());
        raw_frame({key_event(Key::A, true), TextEvent{"a"}});
        ASSERT_EQ(held_on_device(1), nlohmann::json::array({"a"}));
        sim_->add_fault({{"path", "/v1/machine:input"}, {"kind", "delay_head"}, {"seconds", 3}});
        switch (way) {
            case Way::Information:
                live_window_act(*app, window, PaneMenuAction{static_cast<std::uint8_t>(UltimateMenuKind::Information), 0, {}});
                break;
            case Way::Reset:
                live_window_act(*app, window,
                                PaneMenuAction{static_cast<std::uint8_t>(UltimateMenuKind::Machine),
                                               static_cast<std::uint8_t>(MachineAction::Reset), {}});
                break;
            case Way::Close: close_live_window(); break;
        }
        frames(2);
        EXPECT_EQ(sim_->state()["held_keys"], nlohmann::json::array({"a"})) << "the window waited for the device";
        EXPECT_TRUE(held_on_device(0).empty()) << "the key was not let go";
        raw_frame({key_event(Key::A, false)});
        sim_->clear_faults();
        if (way == Way::Close) {
            ASSERT_TRUE(frames_until([&] { return !app->live_window; }));
            continue;
        }
        key(ImGuiKey_Escape);
        frames(2);
        ASSERT_TRUE(frames_until([&] { return !app->live_window->state->task; }));
        close_live_window();
        ASSERT_TRUE(frames_until([&] { return !app->live_window; }));
    }
}

TEST_F(LiveWindowInApp, F11FillsTheMainWindowAndBackWithTheKeyboardKept) {
    open_from_pane(server_);
    ASSERT_TRUE(frames_arrive());
    ASSERT_TRUE(keyboard_on());
    sim_->clear_log();
    for (const bool full : {true, false}) {
        raw_frame({key_event(Key::F11, true)});
        raw_frame({key_event(Key::F11, false)});
        frames(2);
        EXPECT_EQ(screen()->full_screen, full);
        EXPECT_EQ(window_shown(std::string("###") + kLiveFullScreenId), full);
        EXPECT_EQ(window_shown(std::string("###") + kLiveWindowId), !full);
        EXPECT_TRUE(keyboard_on()) << "the view lost the keyboard";
    }
    // F11 is the view's own: nothing of it reached the C64.
    frames(5);
    EXPECT_TRUE(typed(0).empty());
}

TEST_F(LiveWindowInApp, ARecordingOfTheStreamIsAPlayableMp4) {
    // At a quarter of the rate the encoder keeps up on a loaded machine too (a
    // recording whose encoder falls behind ends itself, by design).
    sim_->set_stream_knobs({{"speed", 0.25}});
    open_from_pane(server_);
    ASSERT_TRUE(frames_arrive());
    LiveSession* session = screen()->source->session();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(frames_until([&] { return session->audio_status().kind == AudioStatus::Kind::Playing; }));
    test::TempFolder out("live-recording Запись 録画");
    live_screen_start_recording(*screen(), out.path(), false, std::chrono::system_clock::now());
    ASSERT_TRUE(screen()->recording.has_value()) << screen()->status_message.value_or("");
    const std::string path = screen()->recording->path;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    frames_until([&] { return std::chrono::steady_clock::now() >= until; });
    EXPECT_EQ(live_screen_status_lines(*screen(), LiveClock::now()).at(0).text, "● Recording");
    live_screen_stop_recording(*screen());
    EXPECT_EQ(screen()->status_message.value_or(""), "Recording saved to " + path);
    ASSERT_TRUE(std::filesystem::exists(path));

    const std::string probe = "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height "
                              "-of csv=p=0 '" + path + "'";
    std::string answer;
    if (FILE* p = popen(probe.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) answer += buf;
        pclose(p);
    }
    EXPECT_EQ(answer, "h264,384,272\n");
}

// A stream that stops sending costs the program nothing between looks: no
// frame wakes it, and the view asks for its next look (to say "No new frames"
// once four seconds passed) in half a second, never sooner.
TEST_F(LiveWindowInApp, ASilentStreamWakesTheProgramOnlyEveryHalfSecond) {
    sim_->set_stream_knobs({{"speed", 0.25}});
    open_from_pane(server_);
    ASSERT_TRUE(frames_arrive());
    ASSERT_TRUE(keyboard_on());
    // Shared with the receivers' threads, which may still wake it at the end.
    const auto woken = std::make_shared<std::atomic<int>>(0);
    std::atomic<int>& wakes = *woken;
    app->repaint.attach([woken] { ++*woken; });
    sim_->set_stream_knobs({{"speed", 0.25}, {"pause", 600}});
    // Pictures already on their way still arrive: until half a second passes
    // without one.
    auto quiet_since = std::chrono::steady_clock::now();
    int seen = wakes;
    ASSERT_TRUE(frames_until([&] {
        if (wakes != seen) {
            seen = wakes;
            quiet_since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - quiet_since > std::chrono::milliseconds(500);
    }));

    window.repaints = 0;
    window.repaint_delays.clear();
    wakes = 0;
    for (int i = 0; i < 10; ++i) {
        frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(wakes, 0);
    EXPECT_EQ(window.repaints, 0);
    ASSERT_FALSE(window.repaint_delays.empty());
    EXPECT_EQ(*std::min_element(window.repaint_delays.begin(), window.repaint_delays.end()), kLiveRepaintMs / 1000.0);
    const std::string later = [&] {
        std::string all;
        for (const auto& line : live_screen_status_lines(*screen(), *screen()->last_frame_at + std::chrono::seconds(4)))
            all += line.text + "|";
        return all;
    }();
    EXPECT_NE(later.find("No new frames."), std::string::npos) << later;
}

TEST_F(LiveWindowInApp, DeviceActionsOfTheViewGoThroughTheControlTask) {
    open_from_pane(server_);
    ASSERT_TRUE(frames_arrive());
    const auto act = [&](UltimateMenuKind kind, std::uint8_t value = 0) {
        live_window_act(*app, window, PaneMenuAction{static_cast<std::uint8_t>(kind), value, {}});
        frames(3);
    };
    const std::string live = std::string("###") + kLiveWindowId;

    // The menu button goes at once.
    act(UltimateMenuKind::Machine, static_cast<std::uint8_t>(MachineAction::MenuButton));
    ASSERT_TRUE(frames_until([&] { return device_saw("PUT /v1/machine:menu_button"); }));
    ASSERT_TRUE(frames_until([&] { return !app->live_window->state->task; }));

    // Reset waits for its confirmation in place of the picture; Esc drops it.
    act(UltimateMenuKind::Machine, static_cast<std::uint8_t>(MachineAction::Reset));
    EXPECT_TRUE(window_shown("ultimate-machine-confirm"));
    EXPECT_FALSE(window_shown(live));
    key(ImGuiKey_Escape);
    frames(2);
    EXPECT_FALSE(app->live_window->state->pending_confirmation.has_value());
    EXPECT_TRUE(window_shown(live));
    EXPECT_FALSE(device_saw("PUT /v1/machine:reset"));

    // Information reads the device again and shows it; Esc goes back to the picture.
    sim_->clear_log();
    act(UltimateMenuKind::Information);
    EXPECT_TRUE(window_shown("ultimate-live-information"));
    ASSERT_TRUE(frames_until([&] { return device_saw("GET /v1/drives"); }));
    key(ImGuiKey_Escape);
    frames(2);
    EXPECT_FALSE(window_shown("ultimate-live-information"));
    EXPECT_TRUE(window_shown(live));
    EXPECT_TRUE(keyboard_on()) << "back on the picture, the view did not take the keyboard again";

    // Power off, once confirmed, ends the stream before the device goes.
    ASSERT_TRUE(frames_until([&] { return !app->live_window->state->task; }));
    act(UltimateMenuKind::Machine, static_cast<std::uint8_t>(MachineAction::PowerOff));
    const ImGuiWindow* w = ImGui::FindWindowByName("ultimate-machine-confirm");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(click_in_window("ultimate-machine-confirm", w->Size.x - 22 - 30, w->Size.y - 22 - 22));
    ASSERT_TRUE(frames_until([&] { return device_saw("PUT /v1/machine:poweroff"); }));
    EXPECT_TRUE(stops_came_before_power_off(false));
    EXPECT_FALSE(keyboard_is_on(screen()->keyboard));
}

// A power-off reaches the device only after the view of that device has
// stopped: its streams and its keyboard (a key held is let go first), from
// the view's own C64 menu, the pane's C64 menu and the C64 Ultimate dialog
// alike. The device takes its time to stop the sound, so that a power-off
// that did not wait would come first.
TEST_F(LiveWindowInApp, PowerOffFromEveryEntryWaitsForTheViewToStop) {
    enum class Entry { ViewMenu, PaneMenu, Dialog };
    for (const Entry entry : {Entry::ViewMenu, Entry::PaneMenu, Entry::Dialog}) {
        SCOPED_TRACE(static_cast<int>(entry));
        sim_->set_state({{"powered", true}});
        open_from_pane(server_);
        ASSERT_TRUE(frames_arrive());
        ASSERT_TRUE(keyboard_on());
        raw_frame({key_event(Key::A, true), TextEvent{"a"}});
        ASSERT_EQ(held_on_device(1), nlohmann::json::array({"a"}));
        sim_->clear_log();
        sim_->add_fault({{"path", "/v1/streams/audio:stop"}, {"kind", "delay_head"}, {"seconds", 1}});
        const PaneMenuAction power_off{static_cast<std::uint8_t>(UltimateMenuKind::Machine),
                                       static_cast<std::uint8_t>(MachineAction::PowerOff), {}};
        switch (entry) {
            case Entry::ViewMenu: live_window_act(*app, window, power_off); break;
            case Entry::PaneMenu: {
                UltimateEndpointKey key{server_.host, server_.user, server_.port,
                                        static_cast<std::uint8_t>(server_.protocol)};
                app->pending_commands.push_back(Command::ultimate_pane_action(std::move(key), power_off));
                break;
            }
            case Entry::Dialog:
                open_ultimate_dialog_for(0, program_);
                ultimate_dialog()->state->pending_confirmation = MachineAction::PowerOff;
                break;
        }
        frames(30);
        key(ImGuiKey_Enter);
        ASSERT_TRUE(frames_until([&] { return device_saw("PUT /v1/machine:poweroff"); }));
        EXPECT_TRUE(stops_came_before_power_off());
        EXPECT_TRUE(held_on_device(0).empty());
        raw_frame({key_event(Key::A, false)});
        ASSERT_TRUE(frames_until([&] { return !app->live_window->state->task; }));
        if (dialog_open(app->dialog)) key(ImGuiKey_Escape);
        ASSERT_TRUE(frames_until([&] { return !dialog_open(app->dialog); }));
        close_live_window();
        ASSERT_TRUE(frames_until([&] { return !app->live_window; }));
    }
}

// The dialog's row of "Live screen" and the machine actions belongs to the
// dialog for a file; the dialog of the Tools menu shows the device's details
// instead, all inside the window (the details area no higher than they are).
TEST_F(LiveWindowInApp, TheDialogsDeviceRowIsForAFileAndTheDetailsFitTheWindow) {
    open_ultimate_dialog_for(0, std::nullopt);
    ASSERT_TRUE(frames_until([&] { return ultimate_dialog() && ultimate_dialog()->state->status.has_value(); }));
    frames(30);
    EXPECT_FALSE(labelled_button_at("ultimate", "Live screen"));
    EXPECT_FALSE(labelled_button_at("ultimate", "Reset C64"));
    const ImGuiWindow* d = ImGui::FindWindowByName("ultimate");
    ASSERT_NE(d, nullptr);
    EXPECT_LE(d->Pos.y + d->Size.y, ImGui::GetIO().DisplaySize.y) << "the dialog runs past the window's foot";
    EXPECT_LE(d->ContentSize.y + 2 * d->WindowPadding.y, d->Size.y + 1) << "the dialog cuts its own foot";
    key(ImGuiKey_Escape);
    frames(2);

    open_ultimate_dialog_for(0, program_);
    EXPECT_TRUE(labelled_button_at("ultimate", "Live screen"));
    EXPECT_TRUE(labelled_button_at("ultimate", "Reset C64"));
}

// While a live view is open the dialog's device chooser is disabled (the
// view watches one device): a click on it opens no list.
TEST_F(LiveWindowInApp, TheDeviceChooserIsDisabledWhileALiveViewIsOpen) {
    const auto chooser_opens = [&] {
        const auto at = labelled_button_at("ultimate", "##ultimate-device");
        if (!at) return false;
        click_at(*at);
        const bool opened = ImGui::GetCurrentContext()->OpenPopupStack.Size > 0;
        if (opened) click_at(*at);  // and closed again
        return opened;
    };
    open_from_pane(server_);
    ASSERT_NE(screen(), nullptr);
    open_ultimate_dialog_for(0, std::nullopt);
    EXPECT_FALSE(chooser_opens()) << "the chooser takes clicks";
    key(ImGuiKey_Escape);
    frames(2);
    close_live_window();
    ASSERT_TRUE(frames_until([&] { return !app->live_window; }));
    open_ultimate_dialog_for(0, std::nullopt);
    EXPECT_TRUE(chooser_opens());
}

// "Connect…" of the dialog without devices connects through the first saved
// C64 Ultimate profile and then opens the dialog again for the same file.
TEST_F(LiveWindowInApp, ConnectInTheEmptyDialogComesBackToItWithTheFile) {
    forget_ultimate_link(*app, server_);
    forget_ultimate_link(*app, other_server_);
    test::TempFolder served("live-window-connect");
    ::chmod(served.path().c_str(), 0755);
    testing::Vsftpd ftp(served.path());
    const RemoteServer ftp_server = ftp.server();
    app->settings.connections = {
        SavedConnection{"Plain FTP", "ftp://anonymous@127.0.0.1:1", "", std::nullopt, false},
        SavedConnection{"Desk U64", remote_server_url(ftp_server), "", sim_->port(), false}};
    app->pending_commands.push_back(Command::ultimate_dialog(program_));
    frames(3);
    ASSERT_NE(ultimate_dialog(), nullptr);
    ASSERT_TRUE(click_labelled_button("ultimate", "Connect…"));
    frames(2);
    auto* connect = std::get_if<ConnectDialog>(&app->dialog);
    ASSERT_NE(connect, nullptr);
    EXPECT_TRUE(connect->form.ultimate_mode);
    EXPECT_EQ(connect->form.editing, std::optional<std::size_t>(1));
    EXPECT_EQ(connect->form.http_port_text, std::to_string(sim_->port()));
    connect_dialog_start(connect->form, std::nullopt, window.notifier());
    ASSERT_TRUE(frames_until([&] { return ultimate_dialog() != nullptr; })) << app->toast.message;
    EXPECT_EQ(ultimate_dialog()->state->pending_file, std::optional<std::string>(program_));
    ASSERT_EQ(ultimate_dialog()->state->devices.size(), 1u);
    EXPECT_EQ(ultimate_dialog()->state->devices[0].http_port, sim_->port());
    key(ImGuiKey_Escape);
    frames(2);
    ftp_disconnect(ftp_server);
}

// The view's status lines wrap in a narrow window: "No new frames…" is read
// to its end, not cut at the view's edge.
TEST_F(LiveWindowInApp, AStatusLineWiderThanTheViewWraps) {
    open_from_pane(server_);
    ASSERT_TRUE(frames_arrive());
    sim_->set_stream_knobs({{"pause", 600}});
    // Pictures already on their way still arrive: until half a second passes
    // without one, so that none undoes the silence set below.
    auto last = screen()->last_frame_at;
    auto quiet_since = std::chrono::steady_clock::now();
    ASSERT_TRUE(frames_until([&] {
        if (screen()->last_frame_at != last) {
            last = screen()->last_frame_at;
            quiet_since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - quiet_since > std::chrono::milliseconds(500);
    }));
    ImGui::SetWindowSize((std::string("###") + kLiveWindowId).c_str(), ImVec2(420, 600));
    frames(2);
    screen()->last_frame_at = LiveClock::now() - std::chrono::seconds(10);
    frames(3);
    ImGuiWindow* w = ImGui::FindWindowByName((std::string("###") + kLiveWindowId).c_str());
    ASSERT_NE(w, nullptr);
    // The window's characters row by row, each row left to right.
    const auto glyphs = test::glyphs_in_rows(test::drawn_glyphs(*w->DrawList));
    std::vector<ImVec2> wanted;
    for (const char c : std::string_view("localnetwork.")) {
        const ImFontGlyph* g = ImGui::GetFont()->FindGlyph(static_cast<ImWchar>(c));
        wanted.emplace_back(g->U0, g->V0);
    }
    bool found = false;
    for (std::size_t start = 0; !found && start + wanted.size() <= glyphs.size(); ++start) {
        std::size_t k = 0;
        while (k < wanted.size() && glyphs[start + k].uv.x == wanted[k].x && glyphs[start + k].uv.y == wanted[k].y) ++k;
        found = k == wanted.size();
    }
    EXPECT_TRUE(found) << "the end of \"No new frames…\" is not drawn";
}

// "Configure firewall…" in the view's Stream menu shows, in place of the
// picture, that this system needs no set-up and the commands for a host
// firewall, in the interface's language; Esc goes back to the picture.
TEST_F(LiveWindowInApp, ConfigureFirewallShowsItsReportInTheView) {
    // A click on the text drawn: the first place its characters spell it.
    const auto click_text = [&](std::string_view text) {
        const auto rows = test::glyphs_in_rows(test::drawn_glyphs());
        std::vector<ImVec2> wanted;
        for (const char c : text) {
            const ImFontGlyph* g = ImGui::GetFont()->FindGlyph(static_cast<ImWchar>(c));
            wanted.emplace_back(g->U0, g->V0);
        }
        for (std::size_t start = 0; start + wanted.size() <= rows.size(); ++start) {
            std::size_t k = 0;
            while (k < wanted.size() && rows[start + k].uv.x == wanted[k].x && rows[start + k].uv.y == wanted[k].y) ++k;
            if (k < wanted.size()) continue;
            click_at(rows[start].rect.GetCenter());
            return true;
        }
        return false;
    };
    open_from_pane(server_);
    ASSERT_TRUE(frames_arrive());
    frames(2);
    ASSERT_TRUE(click_text("Stream")) << "no Stream menu";
    frames(2);
    ASSERT_TRUE(click_text("Configurefirewall")) << "no row in the Stream menu";
    frames(2);
    EXPECT_TRUE(window_shown("ultimate-live-firewall"));
    EXPECT_FALSE(window_shown(std::string("###") + kLiveWindowId)) << "the picture shows beside the report";
    ASSERT_TRUE(screen()->firewall.has_value());
    EXPECT_NE(screen()->firewall->ufw.find("from ADDRESS port 53248,54272"), std::string::npos);
    // The device's address is a loopback one: ADDRESS stands in for it.
    for (const Language language : {Language::English, Language::Russian}) {
        set_language(language);
        const auto lines = live_firewall_advice_lines(*screen()->firewall);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], language == Language::English ? "This system needs no firewall set-up."
                                                           : "Этой системе не нужна настройка брандмауэра.");
        EXPECT_EQ(lines[2], language == Language::English ? "Put the device’s address in place of ADDRESS."
                                                           : "Подставьте адрес устройства вместо ADDRESS.");
    }
    set_language(Language::English);
    key(ImGuiKey_Escape);
    frames(2);
    EXPECT_FALSE(window_shown("ultimate-live-firewall"));
    EXPECT_TRUE(window_shown(std::string("###") + kLiveWindowId));
}

}  // namespace
}  // namespace varnwick
