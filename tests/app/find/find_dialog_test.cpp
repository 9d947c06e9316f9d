#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "app/app_panes.hpp"
#include "app/app_test_support.hpp"
#include "app/commands/command_executor.hpp"
#include "app/find/find_dialog.hpp"
#include "app/fonts.hpp"
#include "app/language.hpp"
#include "app/text_bridge.hpp"
#include "domain/unicode_text.hpp"
#include "support/scratch.hpp"

namespace varnwick {
namespace {

// The Find files command in the running App: the dialog opens on the active
// folder, a search runs on its thread, and a reopened dialog keeps results
// that were found but drops a search that found nothing.
TEST(FindDialogCommand, OpensOnTheActiveFolderAndKeepsFoundResults) {
    set_language(Language::English);
    test::TempFolder folder{"find-dialog"};
    std::ofstream(folder.path() + "/Отчёт.txt") << "x";
    auto app = test::make_test_app(folder.path());
    test::FakeWindow window;

    execute_command(*app, Command(CommandId::FindFiles), window);
    auto* dialog = std::get_if<FindDialog>(&app->dialog);
    ASSERT_TRUE(dialog && dialog->state);
    std::shared_ptr<FindState> state = dialog->state;
    EXPECT_EQ(state->roots, folder.path());
    EXPECT_TRUE(state->focus_form);

    state->mask = "отчёт*";
    EXPECT_TRUE(find_dialog_act(*app, *state, FindAction::Search, app->repaint));
    ASSERT_TRUE(state->run);
    for (int i = 0; i < 2000 && state->run->running; ++i) {
        search_poll(*state->run);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(state->run->hits.size(), 1u);
    EXPECT_EQ(app->settings.find_mask_history.front(), "отчёт*");

    // Closed and opened again: the results stay, the form keeps its mask.
    app->dialog = std::monostate{};
    app->dialog_parking.parked_find = FindDialog{state};
    execute_command(*app, Command(CommandId::FindFiles), window);
    dialog = std::get_if<FindDialog>(&app->dialog);
    ASSERT_TRUE(dialog && dialog->state == state);
    EXPECT_TRUE(state->run);
    EXPECT_FALSE(state->focus_form);
    EXPECT_EQ(state->mask, "отчёт*");

    // A finished search without hits is dropped and the form takes the keyboard.
    state->mask = "nothing-like-this";
    find_dialog_act(*app, *state, FindAction::Search, app->repaint);
    for (int i = 0; i < 2000 && state->run->running; ++i) {
        search_poll(*state->run);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    app->dialog = std::monostate{};
    app->dialog_parking.parked_find = FindDialog{state};
    execute_command(*app, Command(CommandId::FindFiles), window);
    EXPECT_FALSE(state->run);
    EXPECT_TRUE(state->focus_form);

    // Refused requests say why in the form and start nothing.
    state->size_filter = true;
    state->size_text = "-1";
    find_dialog_act(*app, *state, FindAction::Search, app->repaint);
    EXPECT_EQ(state->error, "Size must be a non-negative integer");
    EXPECT_FALSE(state->run);
}

}  // namespace
}  // namespace varnwick

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One glyph quad of a frame's draw lists with the clip rectangle it is cut to.
struct DrawnQuad {
    ImVec2 min, max, uv_min, uv_max;
    ImVec4 clip;
};

std::vector<DrawnQuad> drawn_quads() {
    std::vector<DrawnQuad> out;
    const ImDrawData* data = ImGui::GetDrawData();
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    for (int l = 0; data != nullptr && l < data->CmdListsCount; ++l) {
        const ImDrawList& list = *data->CmdLists[l];
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            for (unsigned i = cmd.IdxOffset; i + 5 < cmd.IdxOffset + cmd.ElemCount; i += 6) {
                const unsigned a = list.IdxBuffer[static_cast<int>(i)];
                const ImDrawVert& v0 = list.VtxBuffer[static_cast<int>(a)];
                const ImDrawVert& v2 = list.VtxBuffer[static_cast<int>(a + 2)];
                if (v0.uv.x == white.x && v0.uv.y == white.y) continue;
                out.push_back({v0.pos, v2.pos, v0.uv, v2.uv, cmd.ClipRect});
            }
        }
    }
    return out;
}

// Where the last frame drew `text` in `font` whole: every glyph complete
// (not cut by a clip of the text itself) and inside the rectangle its draw
// command is clipped to. Blanks draw nothing.
std::optional<ImRect> drawn_whole(ImFont* font, std::string_view text) {
    std::vector<const ImFontGlyph*> wanted;
    for (const char* p = text.data(); p < text.data() + text.size();) {
        unsigned int c = 0;
        p += ImTextCharFromUtf8(&c, p, text.data() + text.size());
        const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
        if (c != ' ' && g != nullptr && g->Visible) wanted.push_back(g);
    }
    const auto quads = drawn_quads();
    for (std::size_t start = 0; !wanted.empty() && start + wanted.size() <= quads.size(); ++start) {
        bool all = true;
        for (std::size_t k = 0; all && k < wanted.size(); ++k) {
            const DrawnQuad& q = quads[start + k];
            const ImFontGlyph* g = wanted[k];
            all = q.uv_min.x == g->U0 && q.uv_min.y == g->V0 && q.uv_max.x == g->U1 && q.uv_max.y == g->V1 &&
                  q.min.x >= q.clip.x - 0.5f && q.max.x <= q.clip.z + 0.5f;
        }
        if (all) return ImRect(quads[start].min, quads[start + wanted.size() - 1].max);
    }
    return std::nullopt;
}

// In any baked font: the toolkit's own widgets draw in the window's font.
bool drawn_whole_in_any_font(std::string_view text) {
    for (ImFont* f : ImGui::GetIO().Fonts->Fonts) {
        if (drawn_whole(f, text)) return true;
    }
    return false;
}

// Whether the last frame drew the glyph of one character (through the
// bridge, as our texts are drawn) in `font`.
bool glyph_drawn(ImFont* font, std::string_view character) {
    const std::string t = to_toolkit(character, ControlChars::Bridged);
    std::size_t pos = 0;
    const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(*next_code_point(t, pos)));
    if (g == nullptr) return false;
    for (const DrawnQuad& q : drawn_quads()) {
        if (q.uv_min.x == g->U0 && q.uv_min.y == g->V0) return true;
    }
    return false;
}

class FindWindowTest : public ::testing::Test, protected test::HeadlessAppDriver {
protected:
    void SetUp() override {
        set_language(Language::English);
        dir = scratch_.path() + "/Фото 写真 🎵";
        fs::create_directories(dir + "/sub");
        std::ofstream(dir + "/🌅 закат.txt") << "первая строка\nкот 🐈 здесь\n";
        std::ofstream(dir + "/sub/закат два.txt") << "нет\n";
        load_fonts(ImGui::GetIO().Fonts, "");
        app = test::make_test_app(dir);
    }
    void TearDown() override {
        app.reset();
        forget_fonts(ImGui::GetIO().Fonts);
        set_language(Language::English);
    }
    FindState* state() {
        auto* d = std::get_if<FindDialog>(&app->dialog);
        return d && d->state ? d->state.get() : nullptr;
    }
    // Frames until `ready`, then the atlas grows between frames as the main
    // loop lets it, and one more frame draws with the new glyphs.
    void settle(const std::function<bool()>& ready) {
        for (int i = 0; i < 2000 && !ready(); ++i) {
            frames(1);
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(ready());
        frames(2);
        for (int i = 0; i < 4 && grow_fonts(ImGui::GetIO().Fonts); ++i) frames(1);
        frames(1);
    }
    void search_for(std::string_view mask) {
        command(CommandId::FindFiles);
        ASSERT_TRUE(state());
        type(mask);
        key(ImGuiKey_Enter);
        settle([&] { return state() && state()->run && !state()->run->running; });
    }
    void click_at(ImVec2 at) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frames(1);
        io.MouseDown[0] = true;
        frames(1);
        io.MouseDown[0] = false;
        frames(1);
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }

    test::TempFolder scratch_{"find-window"};
    std::string dir;
};

// The rows, the preview's path strip and its lines draw names and texts
// through the text bridge once, as the panes do: emoji with their own
// glyphs, never the replacement glyph. They went through it twice before,
// and every emoji came out as "�".
TEST_F(FindWindowTest, NamesFoldersPathAndPreviewDrawEmojiWithTheirGlyphs) {
    search_for("закат");
    ASSERT_EQ(state()->run->hits.size(), 2u);
    state()->selected = 0;  // "🌅 закат.txt", found first
    settle([&] { return !state()->preview.lines.empty(); });
    ImFont* name_font = font_for(FontFamily::Proportional, 13.5f);
    ImFont* column_font = font_for(FontFamily::Proportional, 12.5f);
    ImFont* line_font = font_for(FontFamily::Monospace, 13);
    EXPECT_TRUE(glyph_drawn(name_font, "🌅")) << "name column";
    EXPECT_TRUE(glyph_drawn(column_font, "🎵")) << "folder column and path strip";
    EXPECT_TRUE(glyph_drawn(column_font, "🌅")) << "path strip";
    EXPECT_TRUE(glyph_drawn(column_font, "写")) << "folder column and path strip";
    EXPECT_TRUE(glyph_drawn(line_font, "🐈")) << "preview line";
    for (ImFont* f : {name_font, column_font, line_font}) {
        for (const DrawnQuad& q : drawn_quads()) {
            EXPECT_FALSE(q.uv_min.x == f->FallbackGlyph->U0 && q.uv_min.y == f->FallbackGlyph->V0)
                << "the replacement glyph is drawn";
        }
    }
}

// A click on an option chip of a field gives the keyboard back to that
// field: Enter then searches again with the new option. Before, Enter went
// to the first old result and closed the window.
TEST_F(FindWindowTest, EnterAfterAChipClickSearchesAgain) {
    search_for("закат");
    ASSERT_EQ(state()->run->hits.size(), 2u);
    struct Chip {
        const char* text;
        FontFamily family;
        float size;
        bool FindState::*flag;
    };
    const Chip chips[] = {{"W", FontFamily::Semibold, 12, &FindState::words_only},
                          {"1251", FontFamily::Semibold, 12, &FindState::other_encodings},
                          {".*", FontFamily::Monospace, 13, &FindState::name_regex}};
    for (const Chip& chip : chips) {
        SCOPED_TRACE(chip.text);
        const auto where = drawn_whole(font_for(chip.family, chip.size), chip.text);
        ASSERT_TRUE(where);
        const bool before = state()->*chip.flag;
        const SearchRun* old_run = state()->run.get();
        click_at(where->GetCenter());
        frames(3);
        EXPECT_NE(state()->*chip.flag, before);
        key(ImGuiKey_Enter);
        ASSERT_TRUE(state()) << "the window closed";
        EXPECT_NE(state()->run.get(), old_run) << "no new search";
        settle([&] { return state()->run && !state()->run->running; });
    }
    EXPECT_EQ(active_tab(*app).location, dir);
}

// The size and date filters show their choices whole in both languages,
// without a scroll bar: the drop-downs are as wide as their texts.
TEST_F(FindWindowTest, FiltersShowTheirTextsWhole) {
    command(CommandId::FindFiles);
    ASSERT_TRUE(state());
    FindState& s = *state();
    s.filters_open = true;
    s.size_filter = true;
    s.size_cmp = 2;
    s.size_unit = 2;
    for (const Language language : {Language::English, Language::Russian}) {
        set_language(language);
        const bool en = language == Language::English;
        s.date_mode = 1;
        s.age_unit = 4;
        settle([] { return true; });
        for (const char* text : {en ? "greater than" : "больше", en ? "MB" : "МБ", en ? "months" : "месяцев",
                                 en ? "Not older than" : "Не старше", en ? "folders are not shown" : "папки не показываются"}) {
            EXPECT_TRUE(drawn_whole_in_any_font(text)) << text;
        }
        s.date_mode = 2;
        settle([] { return true; });
        for (const char* text : {en ? "Range" : "Промежуток", en ? "either date can be omitted" : "любую дату можно опустить",
                                 en ? "Date modified" : "Дата изменения"}) {
            EXPECT_TRUE(drawn_whole_in_any_font(text)) << text;
        }
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if (std::string_view(w->Name).find("find-filters") != std::string_view::npos && w->Active) {
                EXPECT_FALSE(w->ScrollbarY) << w->Name;
            }
        }
    }
}

// The form as the user fills it in, searched through the window's worker,
// finds what grep -rlwE finds: a longer alternative that ends a word where a
// shorter one does not, Cyrillic words, and words at the 1 MiB edge of the
// blocks a file is read in.
TEST_F(FindWindowTest, WholeWordPatternsFindWhatGrepFinds) {
    const std::string probe = dir + "/probe 🐈";
    fs::create_directories(probe + "/deeper");
    const auto write = [&](const std::string& name, const std::string& bytes) { std::ofstream(probe + "/" + name) << bytes; };
    write("cats.txt", "cats are here\n");
    write("catsup.txt", "catsup scatter\n");
    write("Кот и котики.txt", "Котики спят\n");
    write("deeper/кот.md", "мой кот\n");
    write("deeper/котёнок.md", "котёнок\n");
    constexpr std::size_t kBlock = 1u << 20;
    const auto spaces_with = [&](std::size_t at, std::string_view text) {
        std::string bytes(2 * kBlock, ' ');
        bytes.replace(at, text.size(), text);
        return bytes;
    };
    write("edge goes on.txt", spaces_with(kBlock - 3, "catsup"));
    write("edge ends.txt", spaces_with(kBlock - 3, "cats."));
    write("edge straddles.txt", spaces_with(kBlock - 2, "cat"));
    const auto grep = [&](const std::string& options, const std::string& pattern) {
        const auto quoted = [](const std::string& s) {
            std::string out = "'";
            for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
            return out + "'";
        };
        FILE* pipe = ::popen(("LC_ALL=C.UTF-8 grep -rlZ " + options + " -- " + quoted(pattern) + " " + quoted(probe)).c_str(), "r");
        std::string out;
        for (int c; pipe != nullptr && (c = std::fgetc(pipe)) != EOF;) out += static_cast<char>(c);
        if (pipe != nullptr) ::pclose(pipe);
        std::set<std::string> names;
        for (std::size_t at = 0, end; (end = out.find('\0', at)) != std::string::npos; at = end + 1) {
            names.insert(out.substr(at, end - at));
        }
        return names;
    };
    struct Case {
        const char* pattern;
        bool match_case;
        bool not_contain;
    };
    command(CommandId::FindFiles);
    ASSERT_TRUE(state());
    for (const Case& c : {Case{"cat|cats", false, false}, Case{"кот|котики", false, false},
                          Case{"кот|котики", true, false}, Case{"\\w+ик[иа]?", false, false},
                          Case{"cat|cats", false, true}}) {
        SCOPED_TRACE(c.pattern);
        FindState& s = *state();
        s.roots = probe;
        s.text_on = true;
        s.text = c.pattern;
        s.text_regex = true;
        s.words_only = true;
        s.text_case = c.match_case;
        s.not_contain = c.not_contain;
        s.focus_form = true;  // the keyboard in the name field, as after a chip click
        frames(2);
        const SearchRun* old_run = s.run.get();
        key(ImGuiKey_Enter);
        ASSERT_TRUE(state());
        ASSERT_NE(state()->run.get(), old_run) << "no new search";
        settle([&] { return state()->run && !state()->run->running; });
        std::set<std::string> found;
        for (const auto& hit : state()->run->hits) found.insert(hit.path);
        const std::string options = std::string(c.match_case ? "" : "-i ") + (c.not_contain ? "-LwE" : "-lwE");
        const auto expected = grep(options, c.pattern);
        EXPECT_EQ(found, expected);
        EXPECT_FALSE(expected.empty());
    }
}

// With a quick filter on, ".." stays listed and the status line says that
// the list is filtered, and by a pattern once ".*" is on.
TEST_F(FindWindowTest, QuickFilterKeepsTheParentAndShowsItself) {
    command(CommandId::FocusSearch);
    ASSERT_TRUE(std::holds_alternative<FilterDialog>(app->dialog));
    type("зак");
    settle([] { return true; });
    const Panel& tab = active_tab(*app);
    ASSERT_GE(tab.visible.size(), 2u);
    EXPECT_TRUE(tab.entries[tab.visible.front()].is_parent);
    EXPECT_EQ(tab.entries[tab.visible[1]].name, "🌅 закат.txt");
    EXPECT_EQ(tab.visible.size(), 2u);
    ImFont* status_font = font_for(FontFamily::Proportional, 14);
    EXPECT_TRUE(drawn_whole(status_font, "Filter: зак"));
    const auto chip = drawn_whole(font_for(FontFamily::Monospace, 13), ".*");
    ASSERT_TRUE(chip);
    click_at(chip->GetCenter());
    settle([] { return true; });
    EXPECT_TRUE(app->settings.regex);
    EXPECT_TRUE(drawn_whole(status_font, "Filter .*: зак"));
    EXPECT_TRUE(active_tab(*app).entries[active_tab(*app).visible.front()].is_parent);
}

}  // namespace
}  // namespace varnwick
