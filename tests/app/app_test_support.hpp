#pragma once
// A headless frame loop for interface tests: a toolkit context with a fixed
// display size and a built font atlas, a window that records what the
// application asked of it, and an App whose drive watcher sees a fixed world.
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/widget_memory.hpp"
#include "domain/command.hpp"
#include "domain/keys.hpp"
#include "support/scratch.hpp"

namespace varnwick::test {

class FakeWindow final : public WindowControl {
public:
    double clock = 100.0;
    int repaints = 0;
    std::vector<double> repaint_delays;
    int close_cancels = 0;
    int close_requests = 0;
    std::vector<std::string> titles;
    int raises = 0;
    int hides = 0;
    RepaintNotifier shared;

    double now() const override { return clock; }
    void repaint() override { ++repaints; }
    void repaint_after(double s) override { repaint_delays.push_back(s); }
    void cancel_close() override { ++close_cancels; }
    void request_close() override { ++close_requests; }
    void set_title(const std::string& t) override { titles.push_back(t); }
    void show_and_raise() override { ++raises; }
    void hide() override { ++hides; }
    RepaintNotifier notifier() const override { return shared; }
};

class HeadlessUi {
public:
    HeadlessUi() {
        ctx_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1400, 860);
        io.DeltaTime = 1.0f / 60.0f;
    }
    // The widgets' memory goes with the context: the next context may get
    // its address, and would find this one's animations and sizes.
    ~HeadlessUi() {
        ImGui::SetCurrentContext(ctx_);
        release_widget_memory();
        ImGui::DestroyContext(ctx_);
    }
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    // Builds the atlas the fonts were loaded into (the App loads them).
    void ready() {
        unsigned char* pixels;
        int w, h;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }

    // One frame of the App; `close` stands for the window's close button.
    void frame(App& app, FakeWindow& window, bool close = false) {
        ready();
        ImGui::NewFrame();
        FrameInfo info;
        info.close_requested = close;
        info.width = 1400;
        info.height = 860;
        app_update(app, window, info);
        ImGui::Render();
        window.clock += 1.0 / 60.0;
    }

    // Presses a key for one frame (legacy key map of the toolkit).
    void press(ImGuiKey key) {
        ImGuiIO& io = ImGui::GetIO();
        pending_key_ = io.KeyMap[key] >= 0 ? io.KeyMap[key] : key + 256;
        if (io.KeyMap[key] < 0) io.KeyMap[key] = pending_key_;
        io.KeysDown[pending_key_] = true;
    }
    void release() {
        if (pending_key_ >= 0) ImGui::GetIO().KeysDown[pending_key_] = false;
        pending_key_ = -1;
    }

private:
    ImGuiContext* ctx_;
    int pending_key_ = -1;
};

// Points HOME and the XDG folders at a private folder of this test process,
// so that nothing reads or writes the user's real settings. The folder goes
// when the process ends.
inline const std::string& private_home() {
    static const TempFolder home = [] {
        TempFolder folder("apptest");
        const std::string& dir = folder.path();
        for (const char* sub : {"/config", "/data", "/cache", "/run"}) std::filesystem::create_directories(dir + sub);
        ::setenv("HOME", dir.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
        ::unsetenv("APPDATA");
        return folder;
    }();
    return home.path();
}

// A folder of the test's own with a file "a.txt" and a folder "sub", gone
// with the object; the test's HOME is made private first.
struct SmallTree {
    TempFolder scratch{"tree"};
    std::string path = scratch.path();
    SmallTree() {
        private_home();
        std::filesystem::create_directory(path + "/sub");
        std::ofstream(path + "/a.txt") << "a";
    }
};

// Waits for every running listing of the App's tabs.
inline void settle_listings(App& app) {
    for (auto& pane : app.panes)
        for (auto& tab : pane.tabs) panel_take_listing(tab, std::chrono::milliseconds(3000));
}

// An App whose panes show `folder` (one tab each; This PC when empty), whose
// drive watcher sees the drive roots given, and whose drive probes answer at
// once without touching a drive. `services` replaces the file services (and
// with them the backends) the App is made with.
inline std::unique_ptr<App> make_test_app(const std::string& folder = {}, std::vector<std::string> roots = {"/"},
                                          std::optional<FileServices> services = std::nullopt) {
    private_home();
    AppInit init;
    init.apply_theme = false;
    Settings settings;
    settings.restore_session = true;
    settings.session_tabs_left = {SessionTab{folder}};
    settings.session_tabs_right = {SessionTab{folder}};
    init.settings = std::move(settings);
    init.services = std::move(services);
    init.query_drive = [](const std::string&) { return DriveInfo{}; };
    init.drive_sources.drive_roots = [roots] { return roots; };
    init.drive_sources.device_roots = [] { return std::vector<std::string>{}; };
    init.drive_sources.wait = [](std::chrono::milliseconds d) {
        std::this_thread::sleep_for(d);
        return true;
    };
    auto app = app_new(std::move(init));
    // Jobs stay queued unless a test hands in its own starter.
    app->job_starter.reset();
    settle_listings(*app);
    return app;
}

// Drives a whole App as a user does, frame by frame: commands from their
// shortcuts, typed text, keys and clicks, and frames while a worker answers.
// Input goes straight to the toolkit of the HeadlessUi context; the menus'
// driver (menus_harness.hpp) goes through the main loop's raw input step
// instead. A fixture derives from it (after ::testing::Test) and fills `app`;
// one that owns the App's folder resets `app` in TearDown, before the folder
// goes.
class HeadlessAppDriver {
public:
    HeadlessUi ui;
    FakeWindow window;
    std::unique_ptr<App> app;

    void frames(int n = 1);
    // A command as its shortcut sends it, and the frames a dialog takes to open.
    void command(CommandId id);
    // Through the text bridge, as the window's typed text arrives: emoji and
    // other characters beyond the toolkit's reach the field whole.
    void type(std::string_view text);
    // A key down for one frame and up for the next: by the toolkit's key map,
    // or by our own key as the window's input feeds it.
    void key(ImGuiKey k);
    void key(Key k);
    // Selects what the focused field holds and types over it.
    void replace_text(std::string_view text);
    // A click `dx`, `dy` points from the top-left corner of the toolkit window
    // of that name; false when no such window is drawn.
    [[nodiscard]] bool click_in_window(const char* window_name, float dx, float dy);
    // Frames until the dialog closes or `limit` passes (a worker answers).
    void frames_until_closed(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // The name under the active tab's cursor, once its listing is in.
    std::string cursor_name();
};

}  // namespace varnwick::test
