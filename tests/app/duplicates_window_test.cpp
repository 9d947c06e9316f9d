// The duplicate media window in the running App: opened by its command on
// the active folder, a scan shown page by page, the keeper changed, the
// review answered, the move, the skipped list and undo, with the files on
// disk checked by sha256sum.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <random>
#include <string>

#include "app/app_panes.hpp"
#include "app/commands/command_executor.hpp"
#include "app/duplicates/duplicates_model.hpp"
#include "app/language.hpp"
#include "app_test_support.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

std::string dup_window_bytes(unsigned seed, std::size_t n) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

std::string dup_window_shell(const std::string& cmd) {
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    char buf[512];
    while (f && fgets(buf, sizeof buf, f)) out += buf;
    if (f) pclose(f);
    return out;
}

class DuplicatesWindowTest : public ::testing::Test, protected test::HeadlessAppDriver {
protected:
    void SetUp() override {
        set_language(Language::English);
        dir = scratch_.path();
    }
    void TearDown() override {
        set_language(Language::English);
        app.reset();
    }
    void put(const std::string& rel, const std::string& content) {
        fs::create_directories(fs::path(dir + "/" + rel).parent_path());
        std::ofstream(dir + "/" + rel, std::ios::binary) << content;
    }
    DuplicatesWindow* window_state() {
        auto* d = std::get_if<DuplicatesDialog>(&app->dialog);
        return d ? d->state.get() : nullptr;
    }
    // Frames until the worker has answered.
    void frames_until_idle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (window_state() && !window_state()->idle() && std::chrono::steady_clock::now() < deadline) {
            frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        frames(2);
    }
    std::string snapshot() {
        return dup_window_shell("cd '" + dir + "' && find . -path ./.sorrelby-journal -prune -o -type f -print0 | sort -z | xargs -0 -r sha256sum");
    }

    test::TempFolder scratch_{"duplicates-window"};
    std::string dir;
};

TEST_F(DuplicatesWindowTest, ScanReviewMoveSkippedAndUndo) {
    // 25 groups of two photos (two pages), one of three with a copy named
    // as such, a video pair, and a file without a copy.
    for (int g = 0; g < 25; ++g) {
        const std::string bytes = dup_window_bytes(200 + g, 1000 + g);
        put("album/p" + std::to_string(g) + ".jpg", bytes);
        put("backup/p" + std::to_string(g) + ".jpg", bytes);
    }
    const std::string x = dup_window_bytes(1, 5000);
    put("IMG_1 - Copy.jpg", x);
    put("IMG_1.jpg", x);
    put("Фото/IMG_1.jpg", x);
    put("clip.mp4", dup_window_bytes(2, 7000));
    put("old/clip.mp4", dup_window_bytes(2, 7000));
    put("single.png", dup_window_bytes(3, 5000));
    const std::string before = snapshot();

    app = test::make_test_app(dir);
    execute_command(*app, Command(CommandId::FindDuplicates), window);
    frames(3);
    DuplicatesWindow* w = window_state();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->folder, dir);
    EXPECT_EQ(w->archive_name, "Duplicates");

    duplicates_start_scan(*w, app->repaint);  // the Scan button
    EXPECT_TRUE(std::get<DuplicatesDialog>(app->dialog).state->scanning());
    frames_until_idle();
    w = window_state();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->status, "Duplicate groups: 27 · Extra copies: 28 · Unmatched files: 1");
    ASSERT_EQ(w->groups.size(), 27u);
    // The keeper of the group with "IMG_1 - Copy.jpg" first is "IMG_1.jpg".
    const auto three = std::find_if(w->groups.begin(), w->groups.end(),
                                    [](const DuplicateGroup& g) { return g.copies.size() == 3; });
    ASSERT_NE(three, w->groups.end());
    const std::size_t gi = static_cast<std::size_t>(three - w->groups.begin());
    EXPECT_EQ(three->copies[w->keepers[gi]].path, dir + "/IMG_1.jpg");

    // The second page, and the keeper changed to the copy in "Фото".
    w->current_group = 21;
    frames(2);
    w->current_group = gi;
    w->keepers[gi] = 2;
    frames(2);

    // The review: Esc returns to the window with nothing started.
    w->pending_review = DuplicateAction::Move;
    frames(2);
    key(ImGuiKey_Escape);
    frames(2);
    ASSERT_EQ(window_state(), w);
    EXPECT_FALSE(w->pending_review.has_value());
    EXPECT_TRUE(w->idle());
    EXPECT_EQ(w->groups.size(), 27u);

    // One copy changes after the scan: it is skipped and listed.
    put("backup/p3.jpg", dup_window_bytes(999, 1003));
    w->pending_review = DuplicateAction::Move;
    frames(1);
    w->pending_review.reset();
    duplicates_start_action(*w, DuplicateAction::Move, app->repaint);  // "Move extra copies"
    frames_until_idle();
    EXPECT_EQ(w->status, "Files moved: 27. Scan again to refresh the results.");
    EXPECT_TRUE(w->groups.empty());
    ASSERT_EQ(w->skipped.size(), 1u);
    EXPECT_EQ(w->skipped[0], dir + "/backup/p3.jpg: File contents changed since the scan");
    EXPECT_TRUE(fs::exists(dir + "/Фото/IMG_1.jpg"));  // the chosen keeper stayed
    EXPECT_FALSE(fs::exists(dir + "/IMG_1.jpg"));
    w->show_skipped = true;
    frames(2);
    key(ImGuiKey_Escape);
    frames(2);
    EXPECT_FALSE(w->show_skipped);
    ASSERT_EQ(window_state(), w);

    put("backup/p3.jpg", dup_window_bytes(203, 1003));  // back as it was
    duplicates_start_action(*w, DuplicateAction::Undo, app->repaint);  // "Restore files"
    frames_until_idle();
    EXPECT_EQ(w->status, "Files restored: 27. Scan again to refresh the results.");
    EXPECT_EQ(snapshot(), before);

    // Esc while idle closes the window.
    key(ImGuiKey_Escape);
    frames(2);
    EXPECT_EQ(window_state(), nullptr);
}

// The keeper's preview: a JPEG and a HEIC show their picture size, a video
// only its times; a copy selected while another loads replaces it.
TEST_F(DuplicatesWindowTest, PreviewOfPhotosAndVideos) {
    fs::create_directories(dir + "/a");
    ASSERT_EQ(std::system(("convert -size 640x480 gradient:red-blue '" + dir + "/a/pic.jpg'").c_str()), 0);
    ASSERT_EQ(std::system(("convert -size 300x200 gradient:green-white '" + dir + "/a/src.png' && heif-enc -q 60 -o '" +
                           dir + "/a/pic.heic' '" + dir + "/a/src.png' >/dev/null && rm '" + dir + "/a/src.png'")
                              .c_str()),
              0);
    for (const char* name : {"pic.jpg", "pic.heic"}) fs::copy_file(dir + "/a/" + name, dir + "/" + name);
    put("clip.mp4", dup_window_bytes(5, 3000));
    put("b/clip.mp4", dup_window_bytes(5, 3000));
    app = test::make_test_app(dir);
    execute_command(*app, Command(CommandId::FindDuplicates), window);
    frames(2);
    DuplicatesWindow* w = window_state();
    ASSERT_NE(w, nullptr);
    duplicates_start_scan(*w, app->repaint);
    frames_until_idle();
    ASSERT_EQ(w->groups.size(), 3u) << w->status;
    const auto preview_of = [&](std::size_t group) {
        w->current_group = group;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while ((!w->preview.result || !w->preview.path ||
                  *w->preview.path != w->groups[group].copies[w->keepers[group]].path) &&
                 std::chrono::steady_clock::now() < deadline);
        EXPECT_TRUE(w->preview.result.has_value());
        return w->preview.result.value_or(DuplicatePreviewResult{});
    };
    for (std::size_t g = 0; g < w->groups.size(); ++g) {
        const std::string& path = w->groups[g].copies[w->keepers[g]].path;
        const DuplicatePreviewResult r = preview_of(g);
        EXPECT_FALSE(r.error.has_value()) << path << ": " << r.error.value_or("");
        EXPECT_TRUE(r.modified.has_value()) << path;
        if (path.ends_with(".jpg")) {
            ASSERT_TRUE(r.picture_size.has_value());
            EXPECT_EQ(*r.picture_size, (PictureSize{640, 480}));
        } else if (path.ends_with(".heic")) {
            ASSERT_TRUE(r.picture_size.has_value());
            EXPECT_EQ(*r.picture_size, (PictureSize{300, 200}));
        } else {
            EXPECT_FALSE(r.picture_size.has_value()) << path;
        }
    }
    // The photo opened large (the thumbnail's click): Esc closes it alone.
    w->current_group = 0;
    w->enlarged_photo = preview_start(w->groups[0].copies[w->keepers[0]].path, true);
    frames(3);
    ASSERT_EQ(window_state(), w);
    key(ImGuiKey_Escape);
    frames(2);
    ASSERT_EQ(window_state(), w);
    EXPECT_EQ(w->enlarged_photo, nullptr);

    // Another keeper: the preview follows it.
    w->keepers[0] = 1 - w->keepers[0];
    const DuplicatePreviewResult again = preview_of(0);
    EXPECT_EQ(*w->preview.path, w->groups[0].copies[w->keepers[0]].path);
    EXPECT_FALSE(again.error.has_value());
}

// The folder field holds the folder's bytes as they are (the field shows a
// stray byte through the text bridge): an edit of the field, which the window
// takes as the folder, then still names the same folder.
TEST_F(DuplicatesWindowTest, FolderFieldHoldsStrayBytesExactly) {
    dir += "/Фото \xFF\xFE";
    put("a.jpg", "same");
    put("b.jpg", "same");
    app = test::make_test_app(dir);
    execute_command(*app, Command(CommandId::FindDuplicates), window);
    frames(3);
    DuplicatesWindow* w = window_state();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->folder, dir);
    EXPECT_EQ(w->folder_text, dir);
    duplicates_start_scan(*w, app->repaint);
    frames_until_idle();
    EXPECT_EQ(w->groups.size(), 1u) << w->status;
}

// The toolkit window of the copies list, drawn last frame.
ImGuiWindow* copies_list_window() {
    for (ImGuiWindow* win : GImGui->Windows) {
        if (std::string_view(win->Name).find("/duplicate-copies_") != std::string_view::npos && win->Active)
            return win;
    }
    return nullptr;
}

// A group of five copies shows whole in the window's first size, with a font
// taller than the default one; "Undo last move…" is enabled only while
// there is a move to undo; the Trash is named as the Trash.
TEST_F(DuplicatesWindowTest, FiveCopiesShowWholeAndUndoOnlyWhenThereIsOne) {
    const std::string x = dup_window_bytes(7, 3000);
    for (const char* rel : {"a/1.jpg", "b/2.jpg", "c/3.jpg", "d/4.jpg", "e/5.jpg"}) put(rel, x);
    put("f/6.jpg", dup_window_bytes(8, 3000));
    put("g/6.jpg", dup_window_bytes(8, 3000));
    app = test::make_test_app(dir);
    ImGui::GetIO().FontGlobalScale = 1.25f;
    execute_command(*app, Command(CommandId::FindDuplicates), window);
    frames(3);
    DuplicatesWindow* w = window_state();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->undo_available) << "nothing was ever moved here";
    duplicates_start_scan(*w, app->repaint);
    frames_until_idle();
    ASSERT_EQ(w->groups.size(), 2u);
    w->current_group = w->groups[0].copies.size() == 5 ? 0 : 1;
    frames(3);
    ImGuiWindow* copies = copies_list_window();
    ASSERT_NE(copies, nullptr);
    EXPECT_EQ(copies->ScrollMax.y, 0.0f) << "the list scrolls: " << copies->ContentSize.y << " of "
                                         << copies->Size.y << " shown";
    ImGui::GetIO().FontGlobalScale = 1.0f;

    // Move one group, then the other goes to the Trash.
    const std::size_t five = w->current_group;
    w->groups.erase(w->groups.begin() + static_cast<std::ptrdiff_t>(1 - five));
    w->keepers.erase(w->keepers.begin() + static_cast<std::ptrdiff_t>(1 - five));
    w->extra_copies = 4;
    w->current_group = 0;
    duplicates_start_action(*w, DuplicateAction::Move, app->repaint);
    frames_until_idle();
    EXPECT_EQ(w->status, "Files moved: 4. Scan again to refresh the results.");
    EXPECT_TRUE(w->undo_available);
    duplicates_start_scan(*w, app->repaint);
    frames_until_idle();
    ASSERT_EQ(w->groups.size(), 1u);
    duplicates_start_action(*w, DuplicateAction::Recycle, app->repaint);
    frames_until_idle();
    EXPECT_EQ(w->status, "Files sent to the Trash: 1. Scan again to refresh the results.");
    EXPECT_TRUE(w->undo_available) << "the move is still there to undo";
    duplicates_start_action(*w, DuplicateAction::Undo, app->repaint);
    frames_until_idle();
    EXPECT_EQ(w->status, "Files restored: 4. Scan again to refresh the results.");
    EXPECT_FALSE(w->undo_available) << "everything was put back";
}

// What the workers could not use or do is said in the user's language: a
// damaged journal of the newest batch (the older one is still undone), and
// a copy left in place because the copy to keep changed.
TEST_F(DuplicatesWindowTest, DamagedJournalsAndChangedKeepersAreNamed) {
    const std::string x = dup_window_bytes(9, 3000), y = dup_window_bytes(10, 4000);
    put("a/x.jpg", x);
    put("b/x.jpg", x);
    put("a/y.jpg", y);
    put("b/y.jpg", y);
    const std::string before = snapshot();
    app = test::make_test_app(dir);
    execute_command(*app, Command(CommandId::FindDuplicates), window);
    frames(3);
    DuplicatesWindow* w = window_state();
    ASSERT_NE(w, nullptr);
    const auto scan_and_move_group = [&](std::size_t keep_group) {
        duplicates_start_scan(*w, app->repaint);
        frames_until_idle();
        ASSERT_GE(w->groups.size(), keep_group + 1);
        w->groups = {w->groups[keep_group]};
        w->keepers = {0};
        duplicates_start_action(*w, DuplicateAction::Move, app->repaint);
        frames_until_idle();
    };
    scan_and_move_group(0);
    const std::string after_first = snapshot();
    scan_and_move_group(0);
    std::vector<std::string> batches;
    for (const auto& e : fs::directory_iterator(dir + "/.sorrelby-journal"))
        if (e.is_directory()) batches.push_back(e.path().string());
    std::sort(batches.begin(), batches.end());
    ASSERT_EQ(batches.size(), 2u);
    std::ofstream(batches[1] + "/moves.json", std::ios::trunc) << "[{\"Source\":";

    set_language(Language::Russian);
    duplicates_start_action(*w, DuplicateAction::Undo, app->repaint);
    frames_until_idle();
    EXPECT_EQ(w->status, "Восстановлено файлов: 1. Повторите поиск, чтобы обновить список.");
    ASSERT_EQ(w->skipped.size(), 1u);
    EXPECT_EQ(w->skipped[0], batches[1] + "/moves.json: журнал перемещений повреждён, поэтому его партия оставлена "
                                          "как есть");
    set_language(Language::English);
    EXPECT_EQ(duplicates_damage_text(JournalDamage{JournalDamageKind::MovesDamaged, "/r/j/moves.json", Message::outside("x")}),
              "/r/j/moves.json: the move journal is damaged, so its batch was left as it is");
    EXPECT_NE(snapshot(), before);
    EXPECT_NE(snapshot(), after_first);

    // The keeper changes after the scan: the line names it.
    std::ofstream(batches[1] + "/moves.json", std::ios::trunc) << "[]";
    duplicates_start_scan(*w, app->repaint);
    frames_until_idle();
    ASSERT_EQ(w->groups.size(), 1u);
    const std::string keeper = w->groups[0].copies[w->keepers[0]].path;
    const std::string other = w->groups[0].copies[1 - w->keepers[0]].path;
    std::ofstream(keeper, std::ios::binary | std::ios::trunc) << dup_window_bytes(11, 3000);
    duplicates_start_action(*w, DuplicateAction::Move, app->repaint);
    frames_until_idle();
    ASSERT_EQ(w->skipped.size(), 1u);
    EXPECT_EQ(w->skipped[0], other + ": left in place because the copy to keep, " + keeper +
                                 ", failed its check: File contents changed since the scan");
    EXPECT_EQ(duplicates_skip_text(BatchSkip{"/r/a.jpg", Message::outside("gone"), std::string("/r/b.jpg")}),
              "/r/a.jpg: left in place because the copy to keep, /r/b.jpg, failed its check: gone");
    set_language(Language::Russian);
    EXPECT_EQ(duplicates_skip_text(BatchSkip{"/r/a.jpg", Message::outside("gone"), std::string("/r/b.jpg")}),
              "/r/a.jpg: оставлен на месте, потому что оставляемая копия /r/b.jpg не прошла проверку: gone");
    set_language(Language::English);
}

TEST_F(DuplicatesWindowTest, FolderThatIsNotLocalAndRussianTexts) {
    put("a.jpg", "same");
    put("b.jpg", "same");
    app = test::make_test_app(dir);
    active_tab_mut(*app).location = "ftp://example.invalid/photos";
    execute_command(*app, Command(CommandId::FindDuplicates), window);
    frames(2);
    DuplicatesWindow* w = window_state();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->folder, "");
    duplicates_start_scan(*w, app->repaint);
    frames_until_idle();
    EXPECT_EQ(w->status, "Choose a local folder or a network share.");

    set_language(Language::Russian);
    w->folder = dir;
    duplicates_start_scan(*w, app->repaint);
    frames_until_idle();
    EXPECT_EQ(w->status, "Групп дубликатов: 1 · лишних копий: 1 · без совпадений: 0");
    // Cancelling a scan that has just finished still says so.
    duplicates_start_scan(*w, app->repaint);
    w->worker->cancel->cancel();
    frames_until_idle();
    EXPECT_EQ(w->status, "Поиск отменён");
    EXPECT_TRUE(w->groups.empty());
}

}  // namespace
}  // namespace varnwick
