// Multi-rename at 10,000 files:
// - the program's frames while a mask is typed in the dialog, which works
//   out the preview (masks parsed, names made and checked, conflicts found,
//   targets looked up on disk) on every change of its input; goal: no frame
//   over 50 ms;
// - the whole rename (preview and batch) side by side with a shell loop of
//   `mv -n` counting from 1 as the mask's counter does, goal ≤ 1.0×; both
//   sides' names are compared with `ls | od -c`.
// Other work on the machine disturbs the times; read the ratio as a paired
// comparison.
//
//   bench_rename [--rounds N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <imgui.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "app/app.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/dialogs/rename_dialog_state.hpp"
#include "app/language.hpp"
#include "domain/rename_preview.hpp"
#include "headless_ui.hpp"
#include "infra/fsops/rename_batch.hpp"
#include "platform/file_ops.hpp"
#include "scratch_folder.hpp"
#include "side_by_side.hpp"

using namespace varnwick;
using bench::must;
using bench::q;
using bench::shell;

namespace {

constexpr int kFiles = 10'000;

void make_files(const std::string& folder) {
    must("mkdir -p " + q(folder));
    for (int i = 0; i < kFiles; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/фото %05d.jpg", i);
        std::ofstream(folder + name) << i;
    }
}

std::vector<RenameItem> items_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // The order `for f in *` takes them in: these names sort alike by bytes and by collation.
    std::sort(names.begin(), names.end());
    std::vector<RenameItem> items;
    for (auto& n : names) items.push_back(RenameItem{folder + "/" + n, 0, std::nullopt, false});
    return items;
}

RenameSettings italy() {
    RenameSettings s;
    s.name_mask = "Italy 2024 - [C:5]";
    return s;
}

RenamePreview preview_of(const std::vector<RenameItem>& items, const RenameSettings& s) {
    return rename_preview(items, {}, s, [](const std::string& p) { return platform::name_exists(p); });
}

bool rename_all(const std::string& folder) {
    const auto items = items_in(folder);
    const auto preview = preview_of(items, italy());
    const auto* rows = std::get_if<std::vector<RenameRow>>(&preview);
    if (!rows) return false;
    std::vector<RenamePair> pairs;
    for (std::size_t i = 0; i < rows->size(); ++i) {
        if ((*rows)[i].problem) return false;
        if ((*rows)[i].changed) pairs.emplace_back(items[i].path, rename_target_path(items[i].path, (*rows)[i].new_name));
    }
    auto done = fsops_rename_batch(pairs);
    if (!done) std::fprintf(stderr, "rename failed: %s\n", word(Language::English, done.error().message).c_str());
    return done.ok();
}

// The program's frames with the dialog open on the 10,000 files, as the user
// types a mask a character at a time: every frame is timed (the panes, the
// dialog and the slice of preview work it does), and the frames until the
// whole preview is known and renaming is allowed again.
bool preview_in_a_frame(const std::string& folder) {
    const bench::ScratchFolder home;
    ::setenv("HOME", home.root().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home.root().c_str(), 1);
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1400, 860);
    io.DeltaTime = 1.0f / 60.0f;
    std::vector<double> frames, until_whole;
    bool blocked_until_whole = true;
    {
        AppInit init;
        Settings settings;
        settings.session_tabs_left = {SessionTab{folder}};
        settings.session_tabs_right = {SessionTab{home.root()}};
        init.settings = settings;
        init.query_drive = [](const std::string&) { return DriveInfo{}; };
        init.drive_sources.drive_roots = [] { return std::vector<std::string>{}; };
        init.drive_sources.device_roots = [] { return std::vector<std::string>{}; };
        init.drive_sources.wait = [](std::chrono::milliseconds d) {
            std::this_thread::sleep_for(d);
            return true;
        };
        auto app = app_new(std::move(init));
        app->job_starter.reset();
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        bench::NullWindow window;
        FrameInfo frame;
        frame.width = 1400;
        frame.height = 860;
        std::shared_ptr<RenameDialog> dialog = rename_dialog_new(items_in(folder), folder);
        app->dialog = MultiRenameDialog{dialog};
        const auto one_frame = [&] {
            const auto start = std::chrono::steady_clock::now();
            ImGui::NewFrame();
            app_update(*app, window, frame);
            ImGui::Render();
            window.clock += 1.0 / 60.0;
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        for (int i = 0; i < 30; ++i) one_frame();
        // Each mask is one typed character more than the one before.
        const char* masks[] = {"I", "It", "Ita", "Ital", "Italy", "Italy [C", "Italy [C:", "Italy [C:3]", "[N]_[C:3]",
                               "[U][N]", "Italy 2024 - [C:5]"};
        for (int round = 0; round < 3; ++round) {
            for (const char* mask : masks) {
                dialog->settings.name_mask = mask;
                double waited = 0;
                for (int n = 0; n < 600; ++n) {
                    const double took = one_frame();
                    frames.push_back(took);
                    waited += took;
                    if (!dialog->pending) break;
                    const auto rows = rename_dialog_counts(*dialog);
                    blocked_until_whole = blocked_until_whole && !rename_can_rename(*dialog, rows);
                }
                until_whole.push_back(waited);
            }
        }
        if (!std::holds_alternative<MultiRenameDialog>(app->dialog)) {
            std::fprintf(stderr, "the dialog closed\n");
            return false;
        }
    }
    ImGui::DestroyContext(ctx);
    std::sort(frames.begin(), frames.end());
    std::sort(until_whole.begin(), until_whole.end());
    const double worst = frames.back();
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) < 1) load[0] = -1;
    std::printf("%-22s %zu frames: median %5.1f ms  99%% %5.1f ms  worst %5.1f ms  goal < 50 ms  %s\n",
                "preview 10,000", frames.size(), 1000 * frames[frames.size() / 2],
                1000 * frames[frames.size() * 99 / 100], 1000 * worst, worst < 0.05 ? "met" : "MISSED");
    std::printf("%-22s median %5.1f ms  worst %5.1f ms  (renaming waits until then%s)  load average %.1f\n",
                "  whole preview after", 1000 * until_whole[until_whole.size() / 2], 1000 * until_whole.back(),
                blocked_until_whole ? "" : ": NOT SO", load[0]);
    std::fflush(stdout);
    return worst < 0.05 && blocked_until_whole;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int rounds = 2;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--rounds") rounds = std::max(1, std::atoi(args[i + 1].c_str()));
    }
    bench::ScratchFolder scratch;
    const std::string a = scratch.root() + "/a", b = scratch.root() + "/b";
    make_files(a);
    bool all = preview_in_a_frame(a);
    const std::string loop =
        "cd " + q(b) + " && n=1 && for f in *; do mv -n -- \"$f\" \"$(printf 'Italy 2024 - %05d.jpg' $n)\"; "
        "n=$((n+1)); done";
    const bench::PairedCase c{
        .name = "rename 10,000",
        .goal = 1.0,
        .prepare = [&] { must("rm -rf " + q(a) + " " + q(b)); make_files(a); must("cp -r " + q(a) + " " + q(b)); },
        .ours = [&] { if (!rename_all(a)) std::exit(3); },
        .theirs = [&] { if (!shell(loop)) std::exit(3); },
        .check = [&](int) {
            const std::string x = scratch.root() + "/a.od", y = scratch.root() + "/b.od";
            return shell("(cd " + q(a) + " && ls | od -c) > " + q(x) + " && (cd " + q(b) + " && ls | od -c) > " + q(y) +
                         " && cmp -s " + q(x) + " " + q(y) + " && [ $(ls " + q(a) + " | wc -l) = " +
                         std::to_string(kFiles) + " ]");
        },
        .cleanup = nullptr,
    };
    all = bench::run_paired(c, rounds) && all;
    return all ? 0 : 1;
}
