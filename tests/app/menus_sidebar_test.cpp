// The sidebar's popup menus as a user reaches them: a right click on a
// favourite or a drive row, a click on a row of the menu, and what that does
// to the favourites list, the saved settings and the panes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_panes.hpp"
#include "app/shell/properties_view.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/menus/pane_menus.hpp"
#include "app/menus/popup_menus.hpp"
#include "infra/settings_file.hpp"
#include "menus_harness.hpp"
#include "infra/settings_saver.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using testing::AppDriver;

std::string order(const std::vector<Place>& places) {
    std::string s;
    for (const auto& p : places) s += p.name;
    return s;
}

// The centre of row `i` of the icon-only sidebar: below the menu bar (30)
// and the panel margin (14), 44-point rows 8 points apart; the drive rows
// follow the favourites, the add row and a 10-point separator.
ImVec2 favourite_row(int i) { return ImVec2(34.0f, 30.0f + 14.0f + static_cast<float>(i) * 52.0f + 22.0f); }
ImVec2 drive_row(int favourites, int i) {
    return ImVec2(34.0f, favourite_row(favourites + 1).y + 18.0f + static_cast<float>(i) * 52.0f);
}

// A row of the open popup, whose caption takes what its rows leave of the
// content's height.
ImVec2 menu_row(const std::vector<MenuRow>& rows, std::string_view label) {
    const ImGuiWindow* w = AppDriver::popup();
    if (w == nullptr) return ImVec2(-1, -1);
    float rows_height = 0;
    for (const MenuRow& row : rows) rows_height += row.kind == MenuRowKind::Separator ? 5.0f : 28.0f;
    return AppDriver::row_point(rows, label, 0, w->ContentSize.y - rows_height);
}

struct SidebarMenus : ::testing::Test {
    test::TempFolder scratch_{"sidebar-menus"};
    std::string dir;
    std::unique_ptr<AppDriver> driver;
    void SetUp() override {
        set_language(Language::English);
        dir = scratch_.path();
        // Names outside Latin and beyond the 16-bit plane travel unchanged.
        for (const char* n : {"a", "Жёлтая", "c 🎵"}) fs::create_directories(dir + "/" + n);
        std::ofstream(dir + "/notes.txt") << "n";
        driver = std::make_unique<AppDriver>(test::make_test_app(dir));
        for (const char* n : {"a", "Жёлтая", "c 🎵"})
            app().settings.places.push_back(Place{n, dir + "/" + n, {}, {}, place_icon::folder});
        driver->frames(2);
        app().drive_roots = {"/", dir + "/Жёлтая"};
    }
    void TearDown() override { driver.reset(); }
    App& app() { return driver->app(); }
    std::vector<MenuRow> favourite_rows(std::size_t i) {
        return favorite_menu_rows(app().settings.places[i], i, app().settings.places.size());
    }
    void choose(ImVec2 row, const std::vector<MenuRow>& rows, std::string_view label) {
        driver->click(row, PointerButton::Secondary);
        ASSERT_EQ(AppDriver::popups(), 1) << label;
        const ImVec2 at = menu_row(rows, label);
        ASSERT_GE(at.y, 0) << label;
        // The menu opens where the pointer was.
        EXPECT_NEAR(AppDriver::popup()->Pos.x, row.x, 2.0f);
        driver->click(at);
        EXPECT_EQ(AppDriver::popups(), 0) << label << ": a chosen row closes the menu";
    }
};

TEST_F(SidebarMenus, FavouriteRowsChangeTheListAndTheSavedSettings) {
    choose(favourite_row(1), favourite_rows(1), "Move up");
    EXPECT_EQ(order(app().settings.places), "Жёлтаяac 🎵");
    choose(favourite_row(2), favourite_rows(2), "Remove from favorites");
    EXPECT_EQ(order(app().settings.places), "Жёлтаяa");
    app().settings_saver->wait_idle();
    EXPECT_EQ(order(load_settings().places), "Жёлтаяa");

    // A greyed row does nothing and leaves the menu open.
    driver->click(favourite_row(0), PointerButton::Secondary);
    driver->click(menu_row(favourite_rows(0), "Move up"));
    EXPECT_EQ(AppDriver::popups(), 1);
    driver->key(Key::Escape);
    EXPECT_EQ(AppDriver::popups(), 0);
    EXPECT_FALSE(app().sidebar_menu.has_value());
    EXPECT_EQ(order(app().settings.places), "Жёлтаяa");

    choose(favourite_row(0), favourite_rows(0), "Edit name and icon…");
    const auto* edit = std::get_if<PlaceEditDialog>(&app().dialog);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->state.name, "Жёлтая");
}

TEST_F(SidebarMenus, DriveRowsRunTheirCommands) {
    const std::string drive = dir + "/Жёлтая";
    const auto rows = drive_menu_rows(drive, false);
    choose(drive_row(3, 1), rows, "Open");
    test::settle_listings(app());
    EXPECT_EQ(active_tab(app()).location, drive);

    const std::size_t tabs = app().panes[app().active_side].tabs.size();
    choose(drive_row(3, 1), rows, "Open in new tab");
    EXPECT_EQ(app().panes[app().active_side].tabs.size(), tabs) << "the tab showing the drive is reused";

    // The drive's properties open in the program's own view.
    choose(drive_row(3, 1), rows, "Properties");
    ASSERT_TRUE(app().shell_views.properties);
    ASSERT_EQ(app().shell_views.properties->items.size(), 1u);
    EXPECT_EQ(app().shell_views.properties->items.front().path, drive);
    EXPECT_TRUE(app().toast.message.empty()) << app().toast.message;
}

// Ctrl+D and the row menu's "Add to favorites…" take the folder under the
// cursor; on a file or ".." they take the current folder, by its path.
TEST_F(SidebarMenus, AddToFavoritesTakesTheFolderUnderTheCursor) {
    const auto put_cursor_on = [&](std::string_view name) {
        Panel& tab = active_tab_mut(app());
        for (std::size_t i = 0; i < tab.visible.size(); ++i)
            if (tab.entries[tab.visible[i]].name == name) tab.cursor = i;
        ASSERT_EQ(tab.cursor_entry()->name, name);
    };
    const auto proposed = [&]() -> PlaceEditState {
        const auto* edit = std::get_if<PlaceEditDialog>(&app().dialog);
        if (edit == nullptr) return {};
        PlaceEditState s = edit->state;
        app().dialog = std::monostate{};
        driver->frames(2);
        return s;
    };
    Modifiers ctrl;
    ctrl.ctrl = ctrl.command = true;
    const std::string home_name(fs::path(dir).filename().string());
    struct Case {
        const char* cursor;
        std::string folder, name;
    } cases[] = {
        {"Жёлтая", dir + "/Жёлтая", "Жёлтая"},
        {"a", dir + "/a", "a"},
        {"notes.txt", dir, home_name},
        {"..", dir, home_name},
    };
    for (const auto& c : cases) {
        put_cursor_on(c.cursor);
        driver->key(Key::D, ctrl);
        const PlaceEditState s = proposed();
        EXPECT_EQ(s.folder, c.folder) << c.cursor;
        EXPECT_EQ(s.name, c.name) << c.cursor;
        EXPECT_EQ(s.icon, place_icon::folder) << c.cursor;
        EXPECT_FALSE(s.index) << c.cursor;
    }

    // A right click on a folder row puts the cursor there; its menu row then
    // proposes that folder, not the one the pane shows.
    constexpr float kRow0 = 30 + 88 + 34 + 14, kLeftX = 68 + 150;
    put_cursor_on("..");
    const Panel& tab = active_tab(app());
    std::size_t row = 0;
    for (std::size_t i = 0; i < tab.visible.size(); ++i)
        if (tab.entries[tab.visible[i]].name == "Жёлтая") row = i;
    driver->click(ImVec2(kLeftX, kRow0 + 28.0f * static_cast<float>(row)), PointerButton::Secondary);
    ASSERT_EQ(AppDriver::popups(), 1);
    ASSERT_EQ(tab.cursor_entry()->name, "Жёлтая");
    FileMenuFacts facts;
    facts.folder = true;
    facts.name = "Жёлтая";
    Command add;
    for (const ContextMenuItem& item : file_context_menu_items(facts)) {
        if (item.command.id() != CommandId::AddFavorite) continue;
        EXPECT_EQ(item.label, "Add to favorites…\tCtrl+D");
        add = item.command;
    }
    driver->key(Key::Escape);
    app().pending_commands.push_back(add);
    driver->frames(2);
    EXPECT_EQ(proposed().folder, dir + "/Жёлтая");

    // In This PC the drive under the cursor, with the drive icon.
    panel_navigate(active_tab_mut(app()), std::string(), false);
    test::settle_listings(app());
    put_cursor_on(active_tab(app()).entries[active_tab(app()).visible.at(0)].name);
    driver->key(Key::D, ctrl);
    const PlaceEditState drive = proposed();
    EXPECT_EQ(drive.folder, "/");
    EXPECT_EQ(drive.icon, place_icon::drive);
}

}  // namespace
}  // namespace varnwick
