// The Convert images dialog in the App: opened by its command on a
// selection, its live estimate following the quality, Enter in the suffix
// field queuing the job, and the outputs on disk.
#include "app/dialogs/convert_dialog.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_panes.hpp"
#include "app/commands/command_executor.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/fonts.hpp"
#include "app/language.hpp"
#include "app_test_support.hpp"
#include "core/panel.hpp"
#include "drawn_text.hpp"
#include "infra/services/job_runner.hpp"
#include "support/scratch.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

class ConvertDialogInTheApp : public ::testing::Test, protected test::HeadlessAppDriver {
protected:
    void SetUp() override {
        if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
        set_language(Language::English);
        scratch.emplace("convert-dialog");
        dir = scratch->path();
        for (const char* name : {"Фото.png", "写真.bmp", "صورة 🌅.jpg"}) {
            const std::string cmd = "convert -size 96x96 plasma:fractal '" + dir + "/" + name + "'";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
        }
        std::ofstream(dir + "/notes.txt") << "not a picture";
        load_fonts(ImGui::GetIO().Fonts, "");
        app = test::make_test_app(dir);
        app->job_starter = std::make_unique<FileJobStarter>(app->services.files);
        tab = &active_tab_mut(*app);
    }
    void TearDown() override {
        app.reset();
        forget_fonts(ImGui::GetIO().Fonts);
        scratch.reset();
    }
    ConvertDialog* dialog() {
        auto* d = std::get_if<ConvertImagesDialog>(&app->dialog);
        return d ? d->state.get() : nullptr;
    }
    // Frames until the estimate for the options on screen has arrived.
    const SizeEstimate* settled_estimate() {
        for (int i = 0; i < 1000; ++i) {
            ConvertDialog* d = dialog();
            if (!d) return nullptr;
            if (!d->running && !std::holds_alternative<EstimatePending>(d->shown) &&
                d->shown_key == estimate_key_of(d->options))
                return std::get_if<SizeEstimate>(&d->shown);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            window.clock += 0.05;  // the quiet period passes
            frames();
        }
        return nullptr;
    }
    void run_jobs() {
        for (int i = 0; i < 1000 && queue_has_unfinished(app->jobs); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            frames();
        }
        ASSERT_FALSE(queue_has_unfinished(app->jobs));
    }

    Panel* tab = nullptr;
    std::optional<test::TempFolder> scratch;
    std::string dir;
};

TEST_F(ConvertDialogInTheApp, NoPicturesSelectedSaysSo) {
    panel_focus_name(*tab, "notes.txt");
    execute_command(*app, Command(CommandId::Convert), window);
    EXPECT_FALSE(dialog_open(app->dialog));
    EXPECT_EQ(app->toast.message, "Select images or folders with images");
}

TEST_F(ConvertDialogInTheApp, EstimateFollowsQualityAndEnterConverts) {
    panel_select_all(*tab);
    execute_command(*app, Command(CommandId::Convert), window);
    ConvertDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->items.size(), 3u);  // notes.txt is left out
    EXPECT_EQ(d->options.format, ImageFormat::WebP);
    EXPECT_EQ(d->options.quality, 85);
    EXPECT_EQ(d->options.suffix, "_conv");
    const SizeEstimate* first = settled_estimate();
    ASSERT_NE(first, nullptr) << dialog_open(app->dialog) << " " << (dialog() ? dialog()->shown.index() : 9);
    EXPECT_EQ(first->files, 3u);
    EXPECT_EQ(first->samples, 3u);
    const std::uint64_t at_85 = first->estimated_bytes;

    dialog()->options.quality = 10;
    frames();
    // The previous figure stays, greyed, until the new one arrives.
    EXPECT_EQ(convert_estimate_text(dialog()->shown, false).tone, EstimateLook::Tone::Muted);
    const SizeEstimate* second = settled_estimate();
    ASSERT_NE(second, nullptr);
    EXPECT_LT(second->estimated_bytes, at_85);

    // The suffix field holds the keys from the first frame: Enter converts.
    key(ImGuiKey_Enter);
    frames(2);
    EXPECT_FALSE(dialog_open(app->dialog));
    run_jobs();
    ASSERT_EQ(app->jobs.jobs.size(), 1u);
    const auto* done = std::get_if<JobDone>(&app->jobs.jobs[0].state);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(word(done->text), "Converted: 3 items");
    EXPECT_EQ(word(app->jobs.jobs[0].title), "Converting 3 items to WebP 10%");
    for (const char* out : {"Фото_conv.webp", "写真_conv.webp", "صورة 🌅_conv.webp"}) {
        EXPECT_TRUE(fs::exists(dir + "/" + out)) << out;
    }

    // Opened again, it shows the options left last time.
    panel_select_all(*tab);
    execute_command(*app, Command(CommandId::Convert), window);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->options.quality, 10);
    ui.press(ImGuiKey_Escape);
    frames();
    ui.release();
    frames();
    EXPECT_FALSE(dialog_open(app->dialog));
}

// Once shown, the dialog keeps its top-left corner when its height changes
// (the quality block goes with a format that has none, the warning comes with
// an empty suffix), so that Convert does not move under the pointer.
TEST_F(ConvertDialogInTheApp, KeepsItsPlaceWhenItsHeightChanges) {
    panel_select_all(*tab);
    execute_command(*app, Command(CommandId::Convert), window);
    ASSERT_NE(dialog(), nullptr);
    frames(30);  // the opening animation settles
    const ImGuiWindow* w = ImGui::FindWindowByName("convert-images");
    ASSERT_NE(w, nullptr);
    const ImVec2 place = w->Pos;
    float height = w->Size.y;
    dialog()->options.format = ImageFormat::Gif;
    frames(3);
    EXPECT_LT(w->Size.y, height - 40);
    EXPECT_EQ(w->Pos.x, place.x);
    EXPECT_EQ(w->Pos.y, place.y);
    height = w->Size.y;
    replace_text("");  // the suffix field has the keys: all of it selected and deleted
    key(ImGuiKey_Backspace);
    frames(3);
    EXPECT_EQ(dialog()->options.suffix, "");
    EXPECT_GT(w->Size.y, height);
    EXPECT_EQ(w->Pos.y, place.y);
}

// Without a suffix the warning says what the job does, whole within the
// dialog in both languages: an output that would replace a selected original
// is not written, with overwriting on or off. Converted to PNG, the selected
// PNG stays as it was and is named.
TEST_F(ConvertDialogInTheApp, EmptySuffixWarningSaysWhatTheJobDoes) {
    panel_select_all(*tab);
    execute_command(*app, Command(CommandId::Convert), window);
    ASSERT_NE(dialog(), nullptr);
    replace_text("");
    key(ImGuiKey_Backspace);
    dialog()->options.format = ImageFormat::Png;
    const std::pair<Language, const char*> warnings[] = {
        {Language::English, "Without a suffix, outputs replacing a selected original are not written"},
        {Language::Russian, "Без суффикса результат, заменяющий выбранный исходный файл, не записывается"}};
    for (const auto& [language, warning] : warnings) {
        set_language(language);
        for (bool overwrite : {false, true}) {
            dialog()->options.replace_existing = overwrite;
            frames(3);
            const std::string shown = test::drawn_text();
            EXPECT_NE(shown.find(test::without_blanks(warning)), std::string::npos) << shown;
        }
    }
    set_language(Language::English);
    const auto bytes_of = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string original = bytes_of(dir + "/Фото.png");
    key(ImGuiKey_Enter);
    frames(2);
    EXPECT_FALSE(dialog_open(app->dialog));
    run_jobs();
    ASSERT_EQ(app->jobs.jobs.size(), 1u);
    const auto* failed = std::get_if<JobFailed>(&app->jobs.jobs[0].state);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(word(failed->message),
              "Converted: 2 items. Errors: 1. Фото.png: the output Фото.png would replace the original");
    EXPECT_EQ(bytes_of(dir + "/Фото.png"), original);
}

// The selection converted twice through the dialog with overwriting on and no
// suffix, every selected original checked by sha256sum before and after:
// into a folder that is a link to the source folder (one output is a source
// under another name), then next to the originals with a.png and a.webp both
// selected (a.png's output would be a.webp). Refused outputs are named; no
// original changes.
TEST_F(ConvertDialogInTheApp, EverySelectedOriginalIsKept) {
    for (const auto& [name, colour] : {std::pair{"a.png", "xc:red"}, std::pair{"a.webp", "xc:blue"}}) {
        const std::string cmd = std::string("convert -size 32x32 ") + colour + " '" + dir + "/" + name + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    test::TempFolder elsewhere("convert-dialog-link");
    const std::string linked = elsewhere.path() + "/to the source 🔗";
    fs::create_directory_symlink(dir, linked);
    const auto pictures = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() != ".txt") names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto sums = [&](const std::vector<std::string>& names) {
        std::string cmd = "cd '" + dir + "' && sha256sum --";
        for (const std::string& n : names) cmd += " '" + n + "'";
        std::string out;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[4096];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
            ::pclose(p);
        }
        return out;
    };
    const auto convert_all = [&](ImageFormat format, std::optional<std::string> folder) -> std::string {
        refresh_all_tabs(*app);
        test::settle_listings(*app);
        panel_select_all(*tab);
        execute_command(*app, Command(CommandId::Convert), window);
        if (dialog() == nullptr) return "no dialog";
        replace_text("");
        key(ImGuiKey_Backspace);
        dialog()->options.format = format;
        dialog()->options.replace_existing = true;
        dialog()->to_folder = folder.has_value();
        if (folder) dialog()->folder = *folder;
        frames(3);
        key(ImGuiKey_Enter);
        frames(2);
        if (dialog_open(app->dialog)) return "still open";
        run_jobs();
        const auto* failed = std::get_if<JobFailed>(&app->jobs.jobs.back().state);
        return failed ? word(failed->message) : std::string("no errors");
    };

    std::vector<std::string> selected = pictures();
    std::string before = sums(selected);
    ASSERT_EQ(selected.size(), 5u);
    EXPECT_EQ(convert_all(ImageFormat::Jpeg, linked),
              "Converted: 3 items. Errors: 2. a.webp: another selected picture is also written to a.jpg (and 1 more)");
    EXPECT_EQ(sums(selected), before);

    selected = pictures();  // now with the JPEG outputs
    before = sums(selected);
    ASSERT_EQ(selected.size(), 8u);
    EXPECT_EQ(convert_all(ImageFormat::WebP, std::nullopt),
              "Converted: 3 items. Errors: 5. a.jpg: the output a.webp would replace another selected original (and 4 "
              "more)");
    EXPECT_EQ(sums(selected), before);
}

TEST(ConvertDialogTexts, EstimateInBothLanguages) {
    struct Case {
        Language language;
        SizeEstimate estimate;
        const char* text;
        EstimateLook::Tone tone;
        std::optional<std::string> summary;
    };
    using Tone = EstimateLook::Tone;
    const Case cases[] = {
        {Language::English, {12, 12'000'000, 3'000'000, 4}, "≈ 2.86 MB instead of 11.4 MB (\u221275%)", Tone::Success,
         "12 items · estimated from 4 of them"},
        {Language::English, {1, 12'000'000, 13'000'000, 1}, "≈ 12.4 MB instead of 11.4 MB (+8%)", Tone::Warning,
         "1 item"},
        {Language::English, {2, 1000, 1000, 2}, "≈ 1000 B instead of 1000 B (+0%)", Tone::Success, "2 items"},
        {Language::English, {0, 0, 0, 0}, "No images in the selection", Tone::Warning, std::nullopt},
        {Language::Russian, {12, 12'000'000, 3'000'000, 4}, "≈ 2.86 МБ вместо 11.4 МБ (\u221275%)", Tone::Success,
         "12 элементов · оценка по 4 из них"},
        {Language::Russian, {22, 10, 5, 4}, "≈ 5 Б вместо 10 Б (\u221250%)", Tone::Success,
         "22 элемента · оценка по 4 из них"},
    };
    for (const Case& c : cases) {
        set_language(c.language);
        const EstimateLook look = convert_estimate_text(c.estimate, true);
        EXPECT_EQ(look.text, c.text);
        EXPECT_EQ(look.tone, c.tone) << c.text;
        EXPECT_EQ(convert_selection_summary(c.estimate), c.summary) << c.text;
    }
    set_language(Language::English);
    EXPECT_EQ(convert_estimate_text(EstimatePending{}, true).text, "Estimating size…");
    EXPECT_EQ(convert_estimate_text(EstimateFailed{}, true).text, "Could not estimate the size");
    EXPECT_EQ(convert_estimate_text(EstimateFailed{}, false).text, "Estimating size…");
    for (auto [q, hint] : {std::pair{49, "Tiny files, visible artifacts"}, {50, "Much smaller, minor artifacts"},
                           {74, "Much smaller, minor artifacts"}, {75, "Good balance for photos"},
                           {89, "Good balance for photos"}, {90, "Nearly lossless, larger files"}})
        EXPECT_EQ(convert_quality_hint(q), hint) << q;
}

// The checks of the Convert button, each keeping the dialog open with its text.
TEST(ConvertDialogTexts, ConvertAnswerChecks) {
    set_language(Language::English);
    test::TempFolder scratch("convert-answer");
    const std::string dir = scratch.path();
    std::ofstream(dir + "/file") << "x";
    struct Case {
        const char* suffix;
        bool to_folder;
        const char* folder;
        std::optional<std::string> destination;  // of the queued job
        const char* refusal;
    };
    const Case cases[] = {
        {"_a:b", true, "", std::nullopt, "Invalid character in the name suffix"},
        {"_a\nb", false, "", std::nullopt, "Invalid character in the name suffix"},
        {"x/y", false, "", std::nullopt, "Invalid character in the name suffix"},
        {"", true, "   ", std::nullopt, "Specify the destination folder"},
        {"_s", true, "file", std::nullopt, "The destination must be a folder"},
        {"_s", true, " out ", dir + "/out", ""},
        {"", false, "ignored", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        ConvertDialog d;
        d.items = {dir + "/a.png"};
        d.options.suffix = c.suffix;
        d.to_folder = c.to_folder;
        d.folder = c.folder;
        auto answer = convert_answer(d, dir);
        if (*c.refusal) {
            ASSERT_TRUE(std::holds_alternative<std::string>(answer)) << c.suffix;
            EXPECT_EQ(std::get<std::string>(answer), c.refusal);
        } else {
            ASSERT_TRUE(std::holds_alternative<ConvertJob>(answer)) << std::get<std::string>(answer);
            EXPECT_EQ(std::get<ConvertJob>(answer).output_folder, c.destination);
        }
    }
}

}  // namespace
}  // namespace varnwick
