// Shows the icon sheet, the file glyphs and the common widgets in the light
// theme with English texts beside the dark theme with Russian texts.
//   look_sheet [--dialog] [--preset N] [--shot FILE [--delay MS]]
// With --delay the picture is taken that long after start (for input sent
// by another program meanwhile), else after 40 frames.

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/dialog_frame.hpp"
#include "app/font_texture.hpp"
#include "app/fonts.hpp"
#include "app/icons/file_glyphs.hpp"
#include "app/icons/icon_painter.hpp"
#include "app/input/imgui_feed.hpp"
#include "app/input/input_frame.hpp"
#include "app/language.hpp"
#include "app/menubar_style.hpp"
#include "app/theme.hpp"
#include "app/ui_renderer.hpp"
#include "app/widget_memory.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"
#include "app/widgets/input_box.hpp"
#include "app/widgets/menu.hpp"
#include "app/widgets/segmented.hpp"
#include "app/widgets/theme_controls.hpp"

using namespace varnwick;

namespace {

// The values the sheet's widgets show and change. ImGui rebuilds its widgets from scratch in every
// frame, so these live in main across frames, one instance for each half of the window; a click on
// the left leaves the right half as it was.
struct SheetState {
    std::string mask = "*.txt";
    std::string empty;
    std::vector<std::string> history{"*.txt", "*.jpg;*.png", "report*"};
    bool regex = true;
    bool match_case = false;
    // An index into the scopes array of fields_sample, where 1 is "Today".
    std::size_t scope = 1;
    std::string font = "montserrat";
    // Feeds the theme chooser. The styles applied in the loop come from main's own light and dark
    // constants, not from here.
    ThemeSettings theme;
};

// Paints the icons straight into the draw list, 16 to a row, with the number of each below it.
// Icon 18, for example, falls in column 2 of row 1, 80 right of and 40 below the origin.
void icon_sheet() {
    section_heading(tr("Icons"));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Icon, gap and caption take 24 + 1 + 10.5 = 35.5 of the 40 units, so a caption stays clear of
    // the icon below.
    constexpr float cell = 40, side = 24;
    for (int k = 0; k < icon_glyph_count; ++k) {
        const float x = origin.x + static_cast<float>(k % 16) * cell;
        const float y = origin.y + static_cast<float>(k / 16) * cell;
        icon_paint(dl, ImVec2(x, y), ImVec2(x + side, y + side), static_cast<IconKind>(k), colors::primary_text());
        draw_text(dl, ImVec2(x, y + side + 1), FontFamily::Proportional, 10.5f, colors::caption_text(),
                  std::to_string(k));
    }
    // Draw list calls do not move the layout cursor, so the space is claimed here: four rows,
    // enough for 64 icons. More icons need a taller block, or they run into the next heading.
    ImGui::Dummy(ImVec2(16 * cell, 4 * cell));
}

// Moves p along by hand while the layout cursor stays at the start of the row; the Dummy calls
// then claim what was painted.
void glyph_row() {
    section_heading(tr("Files, folders, drives"));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 p = ImGui::GetCursorScreenPos();
    constexpr float side = 32;
    // The bound is written out, so a category numbered above 8 appears only once it is raised.
    for (int c = 0; c <= 8; ++c) {
        file_icon_paint(dl, p, ImVec2(p.x + side, p.y + side), static_cast<FileCategory>(c), "");
        p.x += side + 8;
    }
    for (const char* ext : {"pdf", "md"}) {
        file_icon_paint(dl, p, ImVec2(p.x + side, p.y + side), FileCategory::Document, ext);
        p.x += side + 8;
    }
    folder_icon_paint(dl, p, ImVec2(p.x + side, p.y + side));
    p.x += side + 8;
    // Lowered by 8 so that the 16 unit folder sits in the middle of the 32 unit row.
    folder_icon_paint(dl, ImVec2(p.x, p.y + 8), ImVec2(p.x + 16, p.y + 24));
    p.x += 24;
    drive_tile_paint(dl, p, ImVec2(p.x + side, p.y + side));
    p.x += side + 8;
    // The cursor has not moved since p was read, so the difference is the painted width: eleven
    // file icons, the folder and the drive at 40 each plus 24 for the small folder, 544 in all.
    ImGui::Dummy(ImVec2(p.x - ImGui::GetCursorScreenPos().x, side));
    const ImVec2 bar = ImGui::GetCursorScreenPos();
    // Nearly empty, about half and full, to show how the bar's fill looks at both ends.
    const float fractions[] = {0.01f, 0.45f, 1.0f};
    for (int i = 0; i < 3; ++i) {
        const float x = bar.x + static_cast<float>(i) * 130;
        progress_bar_paint(dl, ImVec2(x, bar.y), ImVec2(x + 120, bar.y + 8), fractions[i], accent());
    }
    ImGui::Dummy(ImVec2(400, 10));
    draw_text(dl, ImGui::GetCursorScreenPos(), FontFamily::DiskMono, 14, colors::primary_text(),
              "0 \"DISK NAME       \" 2A  ┌─┐│└┘ ▌▐▀▄ ♠♥♦♣ £π← ↑ "
              "\xF0\x9F\xAE\x82\xF0\x9F\xAE\x87\xF0\x9F\xAE\x8C\xF0\x9F\xAE\x8F\xF0\x9F\xAD\xB0\xF0\x9F\xAD\xBC");
    ImGui::Dummy(ImVec2(400, 20));
}

// Shows the buttons in their on and off forms. The results are dropped, so a press changes nothing
// on the sheet.
void buttons_row() {
    section_heading(tr("Buttons and chips"));
    action_button(tr("Copy"), true);
    ImGui::SameLine();
    action_button(tr("Cancel"), false);
    ImGui::SameLine();
    chip_button(tr("Selected"), true);
    ImGui::SameLine();
    chip_button(tr("Other"), false);
    ImGui::SameLine();
    toggle_chip(".*", true, "");
    ImGui::SameLine();
    toggle_chip("Aa", false, "");
    ImGui::SameLine();
    icon_toggle_button(IconKind::Help, true, "");
    ImGui::SameLine();
    icon_toggle_button(IconKind::Close, false, "");
    ImGui::SameLine();
    small_icon_button(IconKind::Refresh, accent(), "");
    ImGui::SameLine();
    key_hint_badge("Ctrl+Shift+E");
    bool close = false;
    viewer_close_button(close);
    ImGui::SameLine();
    for (int p = 0; p < preset_count; ++p) {
        ImGui::SameLine(0, 4);
        // Read before the Dummy, which moves the cursor past the swatch. The 14 unit square is
        // then centred in the 30 unit height, with 8 above and 8 below.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(14, 30));
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(at.x, at.y + 8), ImVec2(at.x + 14, at.y + 22),
                                                  to_imu32(preset_accent(static_cast<ThemePreset>(p), theme_dark())),
                                                  radius(4));
    }
}

void menu_sample() {
    section_heading(tr("Menu rows"));
    ImGui::BeginChild("menu-sample", ImVec2(330, 250), true);
    {
        // The inner block ends this object's life before EndChild, while the child window is still
        // the current one.
        MenuStyle style(300);
        menu_section_label(tr("Recent"));
        menu_item(IconKind::Copy, tr("Copy to other pane"), "F5", true, MenuItemKind::Normal);
        menu_item(IconKind::None, tr("Hidden files"), "F11", true, MenuItemKind::Ticked);
        menu_separator();
        menu_item(IconKind::Trash, tr("Remove favourite"), "", true, MenuItemKind::Danger);
        menu_item(IconKind::Joystick, tr("Reset C64"), "", true, MenuItemKind::Device);
        menu_item(IconKind::Archive, tr("Create archive"), "Alt+F5", false, MenuItemKind::Ticked);
    }
    ImGui::EndChild();
}

// Draws the input fields and choosers on the given state and writes changes back into it, to be
// shown from the next frame on.
void fields_sample(SheetState& s) {
    section_heading(tr("Fields and choices"));
    input_box("sheet-mask", s.mask, tr("Name: *.txt;*.doc | temp*   — empty: all files"), IconKind::Search,
              FontFamily::Proportional, 14, s.history, [&](RightToLeftRow& row) {
                  row.add([&] {
                      if (toggle_chip(".*", s.regex, "").clicked) s.regex = !s.regex;
                  });
                  row.add([&] {
                      if (toggle_chip("Aa", s.match_case, "").clicked) s.match_case = !s.match_case;
                  });
              });
    space_y(6);
    input_box("sheet-empty", s.empty, tr("File or folder name…"), IconKind::Folder, FontFamily::Proportional, 13.5f,
              {});
    space_y(6);
    const std::string_view scopes[] = {tr("Any time"), tr("Today"), tr("This week")};
    // The choice changes only when group_frame hands back an index; otherwise the old one stays.
    if (auto i = group_frame(scopes, s.scope)) s.scope = *i;
    ImGui::SameLine();
    columns_count_heading(4);
    columns_preview_heading();
    font_row(s.font);
    theme_chooser(s.theme);
}

// Lays out one whole sheet in the language and style that are current, so the caller sets both
// first. ImGui knows a window by its name, hence the two sheets need different ones.
void sheet_window(const char* name, ImVec2 pos, ImVec2 size, SheetState& s) {
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::Begin(name, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    // The bar is a strip of its own over the top of the sheet.
    const std::string bar = std::string(name) + "-bar";
    // The menu bar is placed by absolute position, so this keeps its 30 units free and the header
    // starts below it.
    ImGui::Dummy(ImVec2(1, 30));
    menu_bar(bar.c_str(), pos, ImVec2(size.x, 30), [] {
        // EndMenu may be called only when BeginMenu returned true. BeginMenu reads up to a zero
        // byte, so the text from tr must end in one.
        if (ImGui::BeginMenu(tr("File").data())) ImGui::EndMenu();
        if (ImGui::BeginMenu(trc("main_menus", "View").data())) ImGui::EndMenu();
        if (ImGui::BeginMenu(tr("Tools").data())) ImGui::EndMenu();
    });
    dialog_header(IconKind::Gear, accent(), tr("Look sheet"), tr("Icons, glyphs and widgets"));
    icon_sheet();
    glyph_row();
    buttons_row();
    menu_sample();
    ImGui::SameLine();
    // The group keeps the fields in a column beside the menu sample; without it, the second line
    // would start at the window's left edge again.
    ImGui::BeginGroup();
    fields_sample(s);
    ImGui::EndGroup();
    ImGui::End();
}

// Saves the current framebuffer as a PNG and returns false when the file cannot be written. OpenGL
// delivers the bottom row first and PNG wants the top row first, so rows are copied in reverse:
// with h = 960, row 0 comes from row 959.
bool write_png(const char* path, int w, int h) {
    // Four bytes a pixel make each row a multiple of four, so OpenGL's default row alignment adds
    // no padding.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    std::vector<unsigned char> flipped(pixels.size());
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    for (int y = 0; y < h; ++y) std::memcpy(&flipped[y * row], &pixels[(h - 1 - y) * row], row);
    return stbi_write_png(path, w, h, 4, flipped.data(), static_cast<int>(row)) != 0;
}

}  // namespace

// Draws both sheets in one window until it is closed or the picture is taken. The OpenGL context
// must exist before the renderer and font texture are made, and must outlive them at the end.
int main(int argc, char** argv) {
    const char* shot = nullptr;
    bool dialog = false;
    ThemePreset preset = 0;
    Uint32 delay_ms = 0;
    // An option that needs a value is ignored when it comes last, and unknown options are skipped.
    // A delay of 0 counts as none.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--delay") == 0 && i + 1 < argc) delay_ms = static_cast<Uint32>(std::atoi(argv[++i]));
        if (std::strcmp(argv[i], "--shot") == 0 && i + 1 < argc) shot = argv[++i];
        if (std::strcmp(argv[i], "--dialog") == 0) dialog = true;
        if (std::strcmp(argv[i], "--preset") == 0 && i + 1 < argc)
            preset = static_cast<ThemePreset>(std::atoi(argv[++i]));
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    // SDL reads these attributes when it creates the window and context, so they must be set
    // before that.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_Window* window = SDL_CreateWindow("Varnwick look sheet", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1600,
                                          960, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        std::fprintf(stderr, "window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    SDL_GL_MakeCurrent(window, gl);
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Stops ImGui from loading or saving its layout file, so earlier runs do not affect the sheet.
    io.IniFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ImGui_ImplSDL2_InitForOpenGL(window, gl);
    if (!ui_renderer_init()) {
        std::fprintf(stderr, "OpenGL 3.3 shaders do not build\n");
        return 1;
    }
    configure_imgui_keys(io);
    const ThemeValues light{false, preset, preset, 100};
    const ThemeValues dark{true, preset, preset, 100};
    apply_theme(ctx, light, "montserrat");
    // One hook makes the whole texture, the other uploads a changed rectangle. Both look up the
    // atlas when they run, so an ImGui context must be current then.
    set_font_texture_hook([] { create_font_texture(ImGui::GetIO().Fonts); });
    set_font_texture_region_hook([](int x, int y, int width, int height) {
        upload_font_texture_region(ImGui::GetIO().Fonts, x, y, width, height);
    });
    create_font_texture(io.Fonts);

    SheetState left, right;
    for (SheetState* st : {&left, &right}) st->theme.preset_light = st->theme.preset_dark = preset;
    right.theme.dark = true;
    InputFrame input;
    ImGuiInputFeeder feeder;
    bool running = true;
    int frame = 0;
    while (running) {
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            if (ev.type == SDL_QUIT) running = false;
            add_sdl_event(input, ev);
        }
        input.held = held_sdl_modifiers();
        // The feeder fills io after the backend's update and before ImGui::NewFrame, which takes
        // in the input for the frame.
        ImGui_ImplSDL2_NewFrame();
        feeder.feed(input, io);
        // Without this, the same events would be fed again in the next frame.
        input.clear_events();
        ImGui::NewFrame();
        const ImVec2 half(io.DisplaySize.x * 0.5f, io.DisplaySize.y);
        // Language and style are global, so they are set anew before each window. Text and colours
        // enter the draw data as the widgets are built, which lets both looks share one frame.
        set_language(Language::English);
        apply_style(ctx, light);
        sheet_window("light", ImVec2(0, 0), half, left);
        set_language(Language::Russian);
        apply_style(ctx, dark);
        sheet_window("dark", ImVec2(half.x, 0), half, right);
        if (dialog) {
            set_language(Language::English);
            apply_style(ctx, light);
            DialogFrame{"sheet-dialog", 420, 22, 16, true}.show(ctx, [] {
                dialog_header(IconKind::Copy, accent(), "Copy", "2 files to /home/user/Documents");
                ImGui::TextWrapped("The dialog frame: fill, border, shadow and the close button at the top right.");
                dialog_button_row([](RightToLeftRow& row) {
                    row.add([] { action_button("Copy", true); });
                    row.add([] { action_button("Cancel", false); });
                });
            });
        }
        ImGui::Render();
        int w = 0, h = 0;
        // On high density displays this can exceed the window's size; viewport and picture need
        // real pixels.
        SDL_GL_GetDrawableSize(window, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ui_renderer_draw(ImGui::GetDrawData());
        ++frame;
        // SDL_GetTicks counts milliseconds from the start of SDL, so --delay 2000 takes the first
        // frame drawn at or after two seconds.
        const bool due = delay_ms > 0 ? SDL_GetTicks() >= delay_ms : frame == 40;
        // The picture is read before the swap, as the back buffer's content is undefined after it.
        if (shot != nullptr && due) {
            if (!write_png(shot, w, h)) std::fprintf(stderr, "could not write %s\n", shot);
            running = false;
        }
        SDL_GL_SwapWindow(window);
        // Sleeps up to 100 ms unless an event arrives or a frame was requested. The null argument
        // leaves the event queued for the poll loop. A shot without delay skips the wait and runs
        // its 40 frames without pausing here.
        if ((shot == nullptr || delay_ms > 0) && !take_frame_request()) SDL_WaitEventTimeout(nullptr, 100);
    }
    // Texture and renderer are released while the OpenGL context is alive, and the SDL backend
    // before the ImGui context it belongs to.
    destroy_font_texture(io.Fonts);
    ui_renderer_shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(ctx);
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
