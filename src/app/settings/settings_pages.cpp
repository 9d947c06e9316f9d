/*
 * Draws one page of the settings window per call, chosen by settings_page from the section. Most
 * controls write straight into the Settings that the SettingsPageContext refers to, while the
 * column dialogs and changes to the favorites list are left in the context as requests or flags
 * for its owner to carry out. Two texts are checked as they are typed: the update address keeps
 * its draft in widget memory from frame to frame, the duplicate folder name keeps its draft in the
 * context. The search query travels along in the context, so that matching checkbox rows can be
 * highlighted.
 */
#include "app/settings/settings_pages.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdlib>

#include "app/fonts.hpp"
#include "app/icons/icon_painter.hpp"
#include "app/language.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "app/widget_memory.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/input_box.hpp"
#include "app/widgets/menu.hpp"
#include "app/widgets/theme_controls.hpp"
#include "domain/media_path.hpp"

namespace varnwick {
namespace {

constexpr Rgba kErrorRed{240, 90, 90, 255};

Rgba note_grey() { return pair(rgb(0x969EAE), rgb(0x7E8696)); }

// Small wrapped text under a control. `left` indents it and `above` leaves a gap before it; zero
// leaves out either step.
void note(std::string_view text, float left = 0, float above = 0) {
    if (above > 0) space_y(above);
    // The test matters: ImGui takes an indent of 0 to mean its default spacing, not none. The
    // Unindent at the end is under the same condition, so the two stay balanced.
    if (left > 0) ImGui::Indent(left);
    FontScope font(FontFamily::Proportional, 12.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(note_grey()));
    ImGui::PushTextWrapPos(0.0f);
    text_unformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (left > 0) ImGui::Unindent(left);
}

// A checkbox bound directly to `field`, with its description below. The query only decides whether
// the row is highlighted; a row that does not match is still drawn.
void settings_checkbox_row(std::string_view key, bool& field, std::string_view text, std::string_view description,
                           std::string_view query) {
    // The callers pass translated texts, so the search works on the words shown on screen.
    const bool matches = settings_row_matches(text, description, query);
    {
        FontScope font(FontFamily::Proportional, 13.5f);
        const std::string shown = widget_label(text);
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        // The marker goes into the draw list before the checkbox so that it lies behind it. Its
        // width therefore has to be worked out ahead: the box, the inner spacing and the text,
        // plus a margin of 4 on either side.
        if (matches) {
            const float box = ImGui::GetFrameHeight();
            const float width = box + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(shown.c_str()).x;
            const Rgba yellow = pair(Rgba{255, 232, 140, 255}, Rgba{94, 80, 28, 255});
            ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(pos.x - 4, pos.y - 1), ImVec2(pos.x + width + 4, pos.y + box + 1),
                                                      to_imu32(yellow), round_radius(radius(4)));
        }
        ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colors::primary_text()));
        // ImGui hashes only what follows "###", so the widget keeps its identity when the language
        // changes its visible text.
        ImGui::Checkbox((shown + "###" + std::string(key)).c_str(), &field);
        ImGui::PopStyleColor();
        note_settings_control(key);
    }
    // The indent of 26 sets the description in from the checkbox's left edge, roughly under its
    // label.
    note(description, 26, 2);
    space_y(10);
}

void language_row(Language& language) {
    FontScope font(FontFamily::Proportional, 13.5f);
    ImGui::AlignTextToFramePadding();
    text_unformatted(tr("Language:"));
    ImGui::SameLine(0, 8);
    ImGui::SetNextItemWidth(160);
    // The two names are literals and not passed through tr(), so they read the same in either
    // interface language. A value other than English is shown as Russian.
    const char* shown = language == Language::English ? "English" : "Русский";
    // The entries exist, and are reported by key, only while the list is open. EndCombo may be
    // called only when BeginCombo returned true.
    if (ImGui::BeginCombo("##settings-language", shown)) {
        if (ImGui::Selectable("English", language == Language::English)) language = Language::English;
        note_settings_control("language-english");
        if (ImGui::Selectable("Русский", language == Language::Russian)) language = Language::Russian;
        note_settings_control("language-russian");
        ImGui::EndCombo();
    }
    // Reported after the list is closed off, on every frame, whether it is open or not.
    note_settings_control("language");
}

// An unaccented button that is also reported under `key`; the click is stored first so that the
// report can follow the drawing.
bool secondary_button(std::string_view key, std::string_view text) {
    const bool clicked = action_button(text, false).clicked;
    note_settings_control(key);
    return clicked;
}

// The address being typed, kept while the page is drawn frame after frame;
// taken from the settings again when the page comes back.
struct UpdateAddressEdit {
    // May hold an address that is not acceptable yet; such text stays here and is not written to
    // the settings.
    std::string text;
    // The frame in which the row was last drawn, by which update_address_row tells a running edit
    // from an abandoned one.
    int frame = 0;
};

// The release-listing address: the settings take a typed address only when
// the update check could use it; until then the error stands under the field.
void update_address_row(std::string& address) {
    // A key for the draft alone, distinct from the text field's own ID.
    const ImGuiID id = ImGui::GetID("##settings-update-url-edit");
    WidgetMemory& memory = widget_memory();
    UpdateAddressEdit edit;
    // A draft counts as current only if the row was drawn in this frame or the one before. Last
    // drawn in frame 100, it is kept in frame 101; when the page comes back in frame 105, 101 is
    // less than 105 and the text is taken from `address` again.
    if (const auto* kept = memory.find<UpdateAddressEdit>(id); kept && kept->frame + 1 >= ImGui::GetFrameCount())
        edit = *kept;
    else
        edit.text = address;
    {
        FontScope font(FontFamily::Proportional, 13.5f);
        ImGui::AlignTextToFramePadding();
        text_unformatted(tr("Update address:"));
    }
    ImGui::SameLine(0, 8);
    {
        FontScope font(FontFamily::Proportional, 13.0f);
        ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 120.0f));
        text_edit("##settings-update-url", edit.text);
        note_settings_control("update_url");
    }
    // Asked here because ImGui answers for the last item submitted; once the error or the note is
    // drawn, that would no longer be the field.
    const bool active = ImGui::IsItemActive();
    // Checked on every frame, so the message appears and goes as the user types, and `address` is
    // left alone while there is one.
    if (auto error = update_address_error(edit.text)) {
        FontScope font(FontFamily::Proportional, 12.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(kErrorRed));
        ImGui::PushTextWrapPos(0.0f);
        text_unformatted(*error);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    } else if (edit.text != address) {
        // Happens while typing, not on leaving the field: any text that passes the check is taken
        // at once, even if the user is still in the middle of a server name.
        address = edit.text;
    } else if (!active) {
        edit.text = address;  // an import or reset changed it meanwhile
    }
    note(tr("Where the update check asks for the latest release (https only)."), 0, 2);
    // The stamp has to be set before the draft is moved into the memory, and `edit` must not be
    // used after that.
    edit.frame = ImGui::GetFrameCount();
    memory.set(id, std::move(edit));
}

// What F4 runs with an empty command: the desktop's editor variables first.
std::string default_editor_hint() {
    // VISUAL wins over EDITOR. A variable that is set but empty counts as missing, so VISUAL=""
    // with EDITOR=nano gives "nano".
    for (const char* name : {"VISUAL", "EDITOR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return "xdg-open";
}

// The checkboxes, the language and the editor command change the settings in place. The column
// buttons do not open their dialog themselves.
void view_page(SettingsPageContext& p) {
    Settings& s = p.settings;
    section_heading(tr("Interface language"));
    language_row(s.language);
    note(tr("English or Russian. Applied immediately."), 0, 2);

    section_heading(tr("Files"));
    settings_checkbox_row("show_hidden", s.show_hidden, tr("Show hidden files"),
                          tr("Files and folders with the “hidden” attribute or starting with a dot. Key F11."),
                          p.query);
    settings_checkbox_row(
        "associated_icons", s.associated_icons, tr("Associated application icons"),
        tr("Desktop icons for files in panes and search results. If an icon is unavailable, the built-in one is used."),
        p.query);

    section_heading(tr("File pane columns"));
    // A request for the context's owner: 0 stands for the left pane, 1 for the right one.
    if (secondary_button("columns_left", tr("Left pane columns…"))) p.columns_request = 0;
    ImGui::SameLine(0, 8);
    if (secondary_button("columns_right", tr("Right pane columns…"))) p.columns_request = 1;
    note(tr("In a separate dialog: drag columns to reorder, use checkboxes to show or hide them."));

    section_heading(tr("Window"));
    settings_checkbox_row("dual", s.dual, tr("Two panes"), tr("Show two file panes side by side. Key F12."), p.query);
    settings_checkbox_row("restore_session", s.restore_session, tr("Reopen folders from the last session"),
                          tr("On startup, restore the tabs of both panes and the active pane as they were on exit."),
                          p.query);
    settings_checkbox_row(
        "multi_instance", s.multi_instance, tr("Allow multiple Varnwick windows"),
        tr("When off, launching again does not open a second window but shows the running one (a folder from the "
           "command line opens there in a new tab)."),
        p.query);

    section_heading(tr("Notification area (tray)"));
    settings_checkbox_row("tray_icon", s.tray_icon, tr("Tray icon"),
                          tr("Clicking the icon shows the window, right-clicking opens a menu with Exit."), p.query);
    settings_checkbox_row(
        "close_to_tray", s.close_to_tray, tr("Hide to tray on close"),
        tr("The window’s close button hides Varnwick to the tray instead of quitting; background operations "
           "continue. Exit — F10 or “Exit” in the icon menu. The tray icon is always shown in this case."),
        p.query);

    section_heading(tr("Updates"));
    note(tr("Help → Check for updates asks for the latest release and opens its page when it is newer."));
    space_y(6);
    update_address_row(s.update_url);
    space_y(10);

    section_heading(tr("External editor"));
    {
        FontScope font(FontFamily::Proportional, 13.5f);
        ImGui::AlignTextToFramePadding();
        text_unformatted(tr("Command (F4):"));
    }
    ImGui::SameLine(0, 8);
    {
        FontScope font(FontFamily::Proportional, 13.0f);
        ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 120.0f));
        // Kept in a named variable because the options hold only a bare pointer to its characters,
        // which must live until text_edit has run.
        const std::string hint = default_editor_hint();
        TextEditOptions options;
        options.hint = hint.c_str();
        // Taken as typed, without a check; when it is empty, the field shows the hint computed
        // above.
        text_edit("##settings-editor", s.editor, options);
        note_settings_control("editor");
    }
    note(tr("Program or command; %f is replaced with the file path, otherwise the path is appended. Empty — "
            "$VISUAL or $EDITOR, else the desktop’s default application. Built-in editor — Shift+F4."),
         0, 2);
}

void rounding_row(std::uint8_t& rounding) {
    FontScope font(FontFamily::Proportional, 13.5f);
    ImGui::AlignTextToFramePadding();
    text_unformatted(tr("Rounding:"));
    ImGui::SameLine(0, 8);
    ImGui::SetNextItemWidth(220);
    // ImGui's slider needs an int, while the setting is a single byte, so a copy is edited and
    // written back on change.
    int value = rounding;
    if (ImGui::SliderInt("##settings-rounding", &value, 0, 100, "%d %%")) {
        // Ctrl+click on an ImGui slider lets the user type a number beyond its limits. Clamping
        // before the narrowing turns 300 into 100; the cast alone would wrap it to 44.
        rounding = static_cast<std::uint8_t>(std::clamp(value, 0, 100));
    }
    note_settings_control("rounding");
    ImGui::SameLine(0, 8);
    // 100 is the full rounding of the design, not a neutral middle value.
    if (secondary_button("rounding_reset", tr("Reset"))) rounding = 100;
}

void appearance_page(SettingsPageContext& p) {
    // A reference into the settings being edited, shared by the font, rounding and theme controls
    // below.
    ThemeSettings& t = p.settings.theme;
    section_heading(tr("Font"));
    font_row(t.font);
    note_settings_control("font");
    note(tr("Montserrat is built into Varnwick; the other fonts come from the system and are listed only when "
            "installed."),
         0, 2);
    section_heading(tr("Corner rounding"));
    rounding_row(t.rounding);
    note(tr("100 % — as designed, 0 % — square corners on buttons, fields, windows and lists."), 0, 2);
    section_heading(tr("Theme"));
    theme_chooser(t);
    note_settings_control("theme");
    note(tr("A light or dark variant with its accent colour and background tint. Applied immediately to all "
            "Varnwick windows."),
         0, 2);
}

// The folder name is typed into a draft in the context, not into the settings; flags tell the
// owner when to take it over and whether it is valid. The two filter switches write to the
// settings directly.
void search_page(SettingsPageContext& p) {
    Settings& s = p.settings;
    section_heading(tr("Duplicate media"));
    label(tr("Duplicate folder name"), FontFamily::Proportional, 13.5f, colors::primary_text());
    {
        FontScope font(FontFamily::Proportional, 13.5f);
        ImGui::SetNextItemWidth(300);
        text_edit("##settings-duplicates", p.duplicate_name_edit);
        // True for the one frame in which the field loses the focus, so the name is offered once
        // per edit and not on each keystroke. The validity check comes later, so take_over_name
        // and name_invalid can both be set in the same frame.
        if (ImGui::IsItemDeactivated()) p.take_over_name = true;
        note_settings_control("duplicate_name");
    }
    // Runs on every frame, also while typing. The page only ever raises name_invalid, so clearing
    // it is up to the context's owner.
    if (auto error = check_new_item_name(p.duplicate_name_edit)) {
        p.name_invalid = true;
        FontScope font(FontFamily::Proportional, 12.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(kErrorRed));
        ImGui::PushTextWrapPos(0.0f);
        text_unformatted(word(*error));
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    } else {
        note(tr("Extra copies are moved into this subfolder of the folder you scan."));
    }
    section_heading(tr("Filter by name (Ctrl+F)"));
    settings_checkbox_row("regex", s.regex, tr("Regular expressions"),
                          tr("For example: ^IMG_\\d+\\.jpe?g$ or (report|отчёт).*\\.pdf. Toggle: Alt+R or “.*” in the "
                             "search dialog."),
                          p.query);
    settings_checkbox_row("case_sensitive", s.case_sensitive, tr("Match letter case"),
                          tr("“Report” and “report” will be treated as different. The “Aa” button in the search "
                             "dialog."),
                          p.query);
}

// The buttons above the favorites list. They leave a FavoriteRequest in the context and do not
// touch the list themselves. The selection is expected to be within the list already, which
// favorites_page sees to beforehand.
void favorites_toolbar(SettingsPageContext& p) {
    const std::size_t count = p.settings.places.size();
    const std::size_t sel = p.place_selection;
    space_y(4);
    ImGui::Indent(4);
    struct Tool {
        const char* key;
        IconKind icon;
        std::string_view hint;
        bool enabled;
        FavoriteRequest::Kind kind;
    };
    // The conditions keep moves inside the list: with 3 favorites, selection 0 switches Up off and
    // selection 2 switches Down off, since 2 + 1 is not below 3. Writing sel + 1 < count instead
    // of sel < count - 1 avoids unsigned wrap-around on an empty list.
    const Tool tools[] = {
        {"place_add", IconKind::Plus, tr("Add current folder"), true, FavoriteRequest::Kind::AddCurrentFolder},
        {"place_remove", IconKind::Minus, tr("Remove"), count > 0, FavoriteRequest::Kind::Remove},
        {"place_edit", IconKind::Pencil, tr("Edit"), count > 0, FavoriteRequest::Kind::EditExisting},
        {"place_up", IconKind::ArrowUp, trc("settings_pages", "Up"), count > 0 && sel > 0,
         FavoriteRequest::Kind::MoveUp},
        {"place_down", IconKind::ArrowDown, tr("Down"), count > 0 && sel + 1 < count, FavoriteRequest::Kind::MoveDown},
    };
    bool first = true;
    for (const Tool& t : tools) {
        if (!first) ImGui::SameLine(0, 2);
        first = false;
        ImGui::PushID(t.key);
        // The enabled test is repeated here so that a click on a greyed button cannot produce a
        // request.
        if (icon_toggle_button(t.icon, t.enabled, t.hint).clicked && t.enabled) {
            // Carries the old index, read before the selection is shifted below.
            p.place_action = FavoriteRequest{t.kind, sel, 0, {}};
            // The selection moves along at once, so it stays on the same favorite when the owner
            // carries out the move. The enabled conditions guarantee that the new index exists.
            if (t.kind == FavoriteRequest::Kind::MoveUp) p.place_selection = sel - 1;
            if (t.kind == FavoriteRequest::Kind::MoveDown) p.place_selection = sel + 1;
        }
        note_settings_control(t.key);
        ImGui::PopID();
    }
    ImGui::Unindent(4);
}

// Draws the toolbar, a separating line and one row per favorite. Clicking a row selects it,
// double-clicking asks for its editor.
void favorites_editor(SettingsPageContext& p) {
    favorites_toolbar(p);
    const float width = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 pos = ImGui::GetCursorScreenPos();
    dl->AddRectFilled(pos, ImVec2(pos.x + width, pos.y + 1),
                      to_imu32(preset_tint(pair(Rgba{232, 236, 243, 255}, Rgba{52, 56, 65, 255}), theme_preset(),
                                           theme_dark())));
    // Drawing into the draw list does not advance ImGui's cursor, so the line's space is reserved
    // separately.
    ImGui::Dummy(ImVec2(width, 1));
    const Rgba grey = pair(Rgba{100, 116, 139, 255}, Rgba{150, 164, 184, 255});
    for (std::size_t i = 0; i < p.settings.places.size(); ++i) {
        const Place& place = p.settings.places[i];
        // Every row uses the same "place-row" name; the index in the ID stack is what tells them
        // apart.
        ImGui::PushID(static_cast<int>(i));
        pos = ImGui::GetCursorScreenPos();
        // Sensed before anything is painted, because the background depends on the hover state and
        // has to lie under the icon and the texts.
        Response r = sense_rect(ImGui::GetID("place-row"), ImVec2(width, 34), true);
        // Selection takes precedence over hovering, so a selected row does not change its colour
        // under the mouse.
        if (i == p.place_selection)
            dl->AddRectFilled(r.min, r.max,
                              to_imu32(preset_surface_color(pair(Rgba{212, 226, 255, 255}, Rgba{36, 60, 104, 255}),
                                                            0.18f, 0.34f)),
                              round_radius(radius(5)));
        else if (r.hovered)
            dl->AddRectFilled(r.min, r.max, to_imu32(colors::hover_fill()), round_radius(radius(5)));
        // A favorite's own colour is drawn fully opaque; without one the icon shares the grey of
        // the path.
        const Rgba icon_colour = place.color ? Rgba{place.color->r, place.color->g, place.color->b, 255} : grey;
        icon_paint(dl, ImVec2(pos.x + 9, pos.y + 8), ImVec2(pos.x + 27, pos.y + 26), static_cast<IconKind>(place.icon),
                   icon_colour);
        const ImVec2 name_size = text_size(FontFamily::Proportional, 13.5f, place.name);
        // 17 is the middle of the 34 high row: a name 16 high starts at 9. The icon, from 8 to 26,
        // is centred on the same line.
        draw_text(dl, ImVec2(pos.x + 36, pos.y + 17 - name_size.y / 2), FontFamily::Proportional, 13.5f,
                  colors::primary_text(), place.name);
        // An empty path gets a label of its own instead of a blank.
        const std::string_view path = place.path.empty() ? tr("This PC") : std::string_view(place.path);
        const ImVec2 path_size = text_size(FontFamily::Proportional, 12.5f, path);
        // The path follows the measured name at a distance of 12: after a name 80 wide it starts
        // at 36 + 80 + 12 = 128 from the row's left edge.
        draw_text(dl, ImVec2(pos.x + 36 + name_size.x + 12, pos.y + 17 - path_size.y / 2), FontFamily::Proportional,
                  12.5f, grey, path);
        // This row's background is already painted, so the new highlight shows from the next frame
        // on.
        if (r.clicked) p.place_selection = i;
        // Uses the row under the mouse, not the stored selection.
        if (r.hovered && ImGui::IsMouseDoubleClicked(0))
            p.place_action = FavoriteRequest{FavoriteRequest::Kind::EditExisting, i, 0, {}};
        ImGui::PopID();
    }
    space_y(2);
}

void favorites_page(SettingsPageContext& p) {
    Settings& s = p.settings;
    section_heading(tr("Sidebar"));
    settings_checkbox_row("sidebar_labels", s.sidebar_labels, tr("Show labels"),
                          tr("Wide menu with names instead of icons only."), p.query);
    settings_checkbox_row("show_drives", s.show_drives, tr("Show drives"), tr("List of drives below the bookmarks."),
                          p.query);
    section_heading(tr("Favorites"));
    // Has to come before the editor, whose toolbar uses the selection as an index. With 3
    // favorites the limit is 2; with none, the inner maximum keeps it at 0 where 0 - 1 would wrap
    // to a huge number.
    p.place_selection = std::min(p.place_selection, std::max<std::size_t>(s.places.size(), 1) - 1);
    // The border can be drawn only once the list's height is known, so the top corner is
    // remembered, the list is drawn as one group, and the group's rectangle supplies the bottom.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    favorites_editor(p);
    ImGui::EndGroup();
    const ImVec2 bottom = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddRect(
        top, ImVec2(top.x + ImGui::GetContentRegionAvail().x, bottom.y),
        to_imu32(preset_tint(pair(Rgba{201, 205, 214, 255}, Rgba{68, 74, 86, 255}), theme_preset(), theme_dark())),
        round_radius(radius(5)));
    note(tr("The order can also be changed by dragging right in the sidebar. Double-click — edit."));
    space_y(4);
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(preset_accent_colour()));
    {
        FontScope font(FontFamily::Proportional, 13.0f);
        // Only raises a flag; the list on this page is not changed here.
        if (ImGui::Button(widget_label(tr("Restore default favorites")).c_str())) p.restore_default_favorites = true;
    }
    note_settings_control("restore_favorites");
    ImGui::PopStyleColor();
}

}  // namespace

// Gives the translated message for the first rule the address breaks, or nothing when it passes.
// The order matters, since later steps rely on the scheme being there. Only the form is checked;
// no connection is made.
std::optional<std::string> update_address_error(std::string_view address) {
    constexpr std::string_view scheme = "https://";
    // Too short an address fails here, which also keeps the loop from reading past its end.
    bool https = address.size() >= scheme.size();
    for (std::size_t i = 0; https && i < scheme.size(); ++i)
        https = (address[i] | 0x20) == scheme[i] || address[i] == scheme[i];
    if (!https) return std::string(tr("The address must begin with https://"));
    // The cast keeps the bytes of non-ASCII letters out of the refusal: as signed chars they would
    // be negative and so count as below 0x20.
    for (const char c : address)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return std::string(tr("The address must not contain spaces or control characters"));
    const std::string_view rest = address.substr(scheme.size());
    // The empty case must be tested first, as front() needs a character. A rest such as ":443/x"
    // or "/x" has nothing where the server name belongs.
    if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#' || rest.front() == ':')
        return std::string(tr("The address has no server name"));
    return std::nullopt;
}

// There is no default case, so a section added to the enum without a case here draws an empty
// page, and compilers that check switches over enums can point it out.
void settings_page(SettingsSection section, SettingsPageContext& page) {
    switch (section) {
        case SettingsSection::ViewAndFiles:
            view_page(page);
            break;
        case SettingsSection::Appearance:
            appearance_page(page);
            break;
        case SettingsSection::Search:
            search_page(page);
            break;
        case SettingsSection::Favorites:
            favorites_page(page);
            break;
        case SettingsSection::Shortcuts:
            // Unlike the other pages, this one gets only the parts it needs: the shortcuts, the
            // editor's state and the search query.
            shortcuts_page(page.settings.hotkeys, page.editor, page.query);
            break;
    }
}

}  // namespace varnwick
