/*
 * Follows input from key, mouse and SDL events to the commands they run and to the state ImGui
 * sees. Most dispatch tests queue presses in an InputFrame, let dispatch_shortcuts match them
 * against the installed table, and check both the commands and the events left over. The feeder
 * tests then check how ImGuiInputFeeder spreads a batch over several frames, and the last one
 * joins it with SettleFrames in a small drawing loop. The shortcut table is shared state, so tests
 * that dispatch hold a TableScope, while each feeder test makes and destroys its own ImGui
 * context.
 */
#include <gtest/gtest.h>

#include "app/main_window.hpp"

#include <SDL.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "app/input/imgui_feed.hpp"
#include "app/input/input_frame.hpp"
#include "app/input/shortcut_dispatch.hpp"
#include "core/shortcut_table.hpp"

namespace varnwick {
namespace {

// The parameters start with ctrl but the aggregate starts with alt, so keep the order when
// editing. The last member gets the ctrl value too, just as a later test sets ctrl and command
// together.
Modifiers mods(bool ctrl, bool alt, bool shift) { return Modifiers{alt, ctrl, shift, ctrl}; }
constexpr Modifiers none{};
const Modifiers c_ = mods(true, false, false);
const Modifiers a_ = mods(false, true, false);
const Modifiers s_ = mods(false, false, true);
const Modifiers cs_ = mods(true, false, true);

// Without a physical key the event looks like one from a layout where the letter and the position
// agree. Pass one to imitate another layout.
KeyEvent press(Key k, Modifiers m = {}, Key physical = Key::None, bool repeat = false) {
    return KeyEvent{k, physical == Key::None ? k : physical, true, repeat, m};
}

// Installs a table for one test and puts the defaults back afterwards.
struct TableScope {
    // The table outlives the test that sets it, so the destructor restores the defaults even when
    // a failed ASSERT leaves the test early.
    explicit TableScope(const HotkeyOverrides& overrides = {}) { set_shortcut_table(build_shortcut_table(overrides)); }
    ~TableScope() { set_shortcut_table(default_shortcuts()); }
};

// Rows are filled by position: to set thumbnails, a row must also spell out path_field. The
// events_left number covers presses and events other than keys, but no key releases.
struct Case {
    const char* what;
    std::vector<KeyEvent> presses;
    std::vector<Command> expected;
    std::size_t events_left;
    bool path_field = false;
    bool thumbnails = false;
};

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        InputFrame frame;
        for (const KeyEvent& e : c.presses) {
            add_key_event(frame, e);
            // Each press is followed at once by its own release, so two presses of F5 are two full
            // strokes. The release keeps the modifiers of its press.
            KeyEvent release = e;
            release.pressed = false;
            add_key_event(frame, release);
        }
        // Modifiers are still held while the frame is dispatched.
        frame.held = c.presses.empty() ? Modifiers{} : c.presses.back().mods;
        DispatchContext ctx;
        ctx.path_field_focused = c.path_field;
        ctx.thumbnail_view = c.thumbnails;
        // Thumbnails stand four to a row here, so Up becomes move_cursor(-4), while in a list it
        // moves by one. The page of 10 is what PgDn moves by.
        ctx.step = c.thumbnails ? 4 : 1;
        ctx.page = 10;
        const DispatchResult r = dispatch_shortcuts(frame, ctx);
        EXPECT_EQ(r.commands, c.expected) << c.what;
        // Releases always stay; count the other events left.
        std::size_t left = 0;
        for (const InputEvent& e : frame.events) {
            // An event that is no key gives a null pointer here and counts as left over.
            const auto* k = std::get_if<KeyEvent>(&e);
            if (k == nullptr || k->pressed) ++left;
        }
        EXPECT_EQ(left, c.events_left) << c.what;
    }
}

// Table chords run once per press, auto-repeat included, whereas repeated cursor moves and
// clipboard chords shrink to one command per frame: three Downs give a single move_cursor(1). A
// press that ran something is taken out of the frame, and one that matched nothing stays for the
// toolkit.
TEST(ShortcutDispatch, TableChordsFixedKeysAndClipboard) {
    TableScope table;
    // In the row of fixed keys the commands come out in the dispatcher's own order, not in the
    // order pressed: Space is pressed first, yet Home's command leads. In the row with another
    // layout, Ctrl+Comma at the position of M runs what Ctrl+M is bound to.
    run_cases({
        {"F5 copies", {press(Key::F5)}, {CommandId::Copy}, 0},
        {"F5 twice copies twice", {press(Key::F5), press(Key::F5)}, {CommandId::Copy, CommandId::Copy}, 0},
        {"auto-repeat refreshes again",
         {press(Key::R, c_), press(Key::R, c_, Key::None, true)},
         {CommandId::Refresh, CommandId::Refresh},
         0},
        {"three downs move once", {press(Key::Down), press(Key::Down), press(Key::Down)}, {Command::move_cursor(1)}, 0},
        {"Shift+Down moves", {press(Key::Down, s_)}, {Command::move_cursor(1)}, 0},
        {"Ctrl+Down is free", {press(Key::Down, c_)}, {}, 1},
        {"PgDn moves a page", {press(Key::PageDown)}, {Command::move_cursor(10)}, 0},
        {"Alt+Left goes back", {press(Key::Left, a_)}, {CommandId::Back}, 0},
        {"Left stays in list view", {press(Key::Left)}, {}, 1},
        {"Left moves one tile", {press(Key::Left)}, {Command::move_cursor(-1)}, 0, false, true},
        {"Up moves a row of tiles", {press(Key::Up)}, {Command::move_cursor(-4)}, 0, false, true},
        {"Tab", {press(Key::Tab, s_)}, {CommandId::OtherPane}, 0},
        {"Enter opens", {press(Key::Enter)}, {CommandId::Open}, 0},
        {"Shift+Enter is not Enter's", {press(Key::Enter, s_)}, {CommandId::Open}, 0},
        {"fixed keys in order",
         {press(Key::Space), press(Key::Home), press(Key::Escape), press(Key::Insert), press(Key::Backspace),
          press(Key::End)},
         {CommandId::CursorHome, CommandId::CursorEnd, CommandId::GoUp, CommandId::MarkAndDown, CommandId::Mark,
          CommandId::ClearSelection},
         0},
        {"physical key of another layout", {press(Key::Comma, c_, Key::M)}, {CommandId::MultiRename}, 0},
        {"Del recycles", {press(Key::Delete)}, {CommandId::Delete}, 0},
        {"Shift+Del deletes permanently", {press(Key::Delete, s_)}, {CommandId::DeletePermanently}, 0},
        {"Ctrl+X cuts", {press(Key::X, c_)}, {CommandId::Cut}, 0},
        {"Ctrl+Shift+X still cuts", {press(Key::X, cs_)}, {CommandId::Cut}, 0},
        {"Ctrl+C twice copies once", {press(Key::C, c_), press(Key::C, c_)}, {CommandId::CopyToClipboard}, 0},
        {"Ctrl+V and Shift+Ins paste once", {press(Key::V, c_), press(Key::Insert, s_)}, {CommandId::Paste}, 0},
        {"Ctrl+Ins copies", {press(Key::Insert, c_)}, {CommandId::CopyToClipboard}, 0},
        {"unbound chord stays", {press(Key::Q, cs_)}, {}, 1},
        {"Ctrl+Shift+E converts", {press(Key::E, cs_)}, {CommandId::Convert}, 0},
        {"Alt+F5 packs a ZIP", {press(Key::F5, a_)}, {Command::zip(ArchiveFormat::Zip)}, 0},
    });
}

TEST(ShortcutDispatch, ShiftDelSeenAfterShiftWasReleasedStillDeletes) {
    // A slow frame: Shift was let go before the frame takes the batch.
    TableScope table;
    InputFrame frame;
    KeyEvent shift_delete{Key::Delete, Key::Delete, true, false, {}};
    shift_delete.mods.shift = true;
    add_key_event(frame, shift_delete);
    // The frame says that nothing is held, so only the modifiers stored in the event tell this
    // press from a plain Delete, which would recycle instead.
    frame.held = Modifiers{};
    const DispatchResult r = dispatch_shortcuts(frame, DispatchContext{});
    EXPECT_EQ(r.commands, std::vector<Command>{Command(CommandId::DeletePermanently)});
}

TEST(ShortcutDispatch, PathFieldKeepsItsKeys) {
    TableScope table;
    // With the path field focused, typing, editing and clipboard keys must stay in the frame, or
    // the field would never see them. Function keys, Tab, arrows and chords such as Ctrl+L are
    // still taken. Escape does both: it gives ClearFilter and its press also stays, hence one
    // event left.
    run_cases({
        {"letters reach the field", {press(Key::A), press(Key::B, s_)}, {}, 2, true},
        {"Del, Enter and Backspace reach the field",
         {press(Key::Delete), press(Key::Enter), press(Key::Backspace)},
         {},
         3,
         true},
        {"F5 still copies", {press(Key::F5)}, {CommandId::Copy}, 0, true},
        {"Ctrl+A selects the field's text", {press(Key::A, c_)}, {}, 1, true},
        {"Ctrl+L and Alt+Up still work",
         {press(Key::L, c_), press(Key::Up, a_)},
         {CommandId::EditPath, CommandId::GoUp},
         0,
         true},
        {"Esc clears the filter and stays", {press(Key::Escape)}, {CommandId::ClearFilter}, 1, true},
        {"Tab and arrows still move",
         {press(Key::Tab), press(Key::Down)},
         {CommandId::OtherPane, Command::move_cursor(1)},
         0,
         true},
        {"clipboard chords go to the field", {press(Key::C, c_), press(Key::X, c_), press(Key::V, c_)}, {}, 3, true},
    });
}

// Each table lives in its own block so that its destructor has restored the defaults before the
// next one is installed.
TEST(ShortcutDispatch, UserBindingsOfShiftDelete) {
    {
        TableScope table(HotkeyOverrides{{"delete_permanent", "Shift+F8"}});
        // Once permanent deletion has moved to Shift+F8, Shift+Delete must not fall back to the
        // plain Delete command. The press is left in the frame.
        run_cases({{"unbound Shift+Del does nothing", {press(Key::Delete, s_)}, {}, 1}});
    }
    {
        TableScope table(HotkeyOverrides{{"view", "Shift+Delete"}});
        run_cases({{"Shift+Del runs what it is bound to", {press(Key::Delete, s_)}, {CommandId::View}, 0}});
    }
    {
        TableScope table(HotkeyOverrides{{"view", "Ctrl+M"}});
        // By default Ctrl+M runs MultiRename, as the row with the other layout shows. The user's
        // binding wins, and only one command comes out.
        run_cases({{"an override takes the chord away", {press(Key::M, c_)}, {CommandId::View}, 0}});
    }
}

TEST(ShortcutDispatch, ExtraMouseButtons) {
    TableScope table;
    // The panes span x from 0 to 640 and from 641 to 1280. So 900 lies in pane 1, 640 still
    // belongs to pane 0, and 1500 lies in neither, which leaves the pane empty but still gives the
    // command. Two buttons in one frame yield a single command.
    struct Case {
        std::vector<PointerButton> buttons;
        float x;
        std::optional<unsigned> pane;
        CommandId command;
    } cases[] = {
        {{PointerButton::Back}, 900, 1u, CommandId::Back},
        {{PointerButton::Forward}, 100, 0u, CommandId::Forward},
        {{PointerButton::Back}, 1500, std::nullopt, CommandId::Back},
        {{PointerButton::Forward, PointerButton::Back}, 640, 0u, CommandId::Back},
    };
    for (const Case& c : cases) {
        InputFrame frame;
        for (PointerButton b : c.buttons) frame.events.emplace_back(PointerButtonEvent{b, true, c.x, 300});
        frame.pointer = PointerPos{c.x, 300};
        DispatchContext ctx;
        ctx.pane_areas[0] = PaneArea{0, 0, 640, 800};
        ctx.pane_areas[1] = PaneArea{641, 0, 1280, 800};
        const DispatchResult r = dispatch_shortcuts(frame, ctx);
        EXPECT_EQ(r.commands, std::vector<Command>{c.command}) << c.x;
        EXPECT_EQ(r.pane_under_pointer, c.pane) << c.x;
    }
    InputFrame released;
    released.events.emplace_back(PointerButtonEvent{PointerButton::Back, false, 10, 10});
    EXPECT_TRUE(dispatch_shortcuts(released, {}).commands.empty()) << "releases do nothing";
}

TEST(ShortcutDispatch, ConsumeShortcutAndPageSize) {
    TableScope table;
    InputFrame frame;
    add_key_event(frame, press(Key::F1));
    add_key_event(frame, press(Key::F1));
    add_key_event(frame, press(Key::F2));
    // One call removes both F1 presses, so only F2 is left and a second call finds nothing. An
    // unknown command name simply gives false.
    EXPECT_TRUE(consume_shortcut(frame, "help"));
    EXPECT_EQ(frame.events.size(), 1u);
    EXPECT_FALSE(consume_shortcut(frame, "help"));
    EXPECT_FALSE(consume_shortcut(frame, "no_such_command"));
    // The results fit the whole rows that are visible, less one, times the columns, and at least
    // 1. 600 / 28 gives 21 rows, so 20 items; 300 / 132 gives 2 rows, so 1 * 4 = 4; a height of 10
    // holds no row and still gives 1.
    EXPECT_EQ(page_items(1, 600, 28), 20);
    EXPECT_EQ(page_items(4, 300, 132), 4);
    EXPECT_EQ(page_items(1, 10, 28), 1);
}

TEST(ShortcutRecording, TakesTheNextChord) {
    InputFrame frame;
    add_key_event(frame, press(Key::ShiftLeft, s_));
    add_key_event(frame, press(Key::K, cs_));
    add_key_event(frame, press(Key::J));
    // The lone Shift press is passed over, since a modifier by itself is no chord. Each call takes
    // one chord and leaves the later ones, so J waits for the next call. KeyChord begins with
    // ctrl, unlike Modifiers, which begins with alt.
    EXPECT_EQ(take_recorded_chord(frame), (KeyChord{true, false, true, Key::K}));
    EXPECT_EQ(take_recorded_chord(frame), (KeyChord{false, false, false, Key::J}));
    EXPECT_EQ(take_recorded_chord(frame), std::nullopt);
    add_key_event(frame, press(Key::C, c_));
    EXPECT_EQ(take_recorded_chord(frame), (KeyChord{true, false, false, Key::C}))
        << "a clipboard chord is recorded too";
}

TEST(InputFrameBuild, ClipboardChords) {
    // Shift+Delete counts as Cut here, although the dispatcher turns the same chord into a
    // permanent delete when no path field has the focus. Adding Alt to Ctrl+C makes it no
    // clipboard chord at all.
    struct Case {
        KeyEvent e;
        std::optional<ClipboardAction> action;
    } cases[] = {
        {press(Key::C, c_), ClipboardAction::Copy},
        {press(Key::X, c_), ClipboardAction::Cut},
        {press(Key::V, c_), ClipboardAction::Paste},
        {press(Key::Insert, c_), ClipboardAction::Copy},
        {press(Key::Insert, s_), ClipboardAction::Paste},
        {press(Key::Delete, s_), ClipboardAction::Cut},
        {press(Key::Delete), std::nullopt},
        {press(Key::C), std::nullopt},
        {press(Key::C, mods(true, true, false)), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(clipboard_action_of(c.e), c.action) << key_stored_name(c.e.key);
    // If a release counted as well, each chord would act twice.
    KeyEvent release = press(Key::C, c_);
    release.pressed = false;
    EXPECT_EQ(clipboard_action_of(release), std::nullopt);
}

TEST(InputFrameBuild, WindowEventsBecomeInputEvents) {
    // A Cyrillic layout: the letter has no key code, the position gives M.
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    // SDL puts the letter's code point in sym, which matches none of the Latin keys, while
    // scancode names the position on the keyboard. Shortcuts can work in such a layout only if
    // both are kept.
    ev.key.keysym.sym = 0x44C;
    ev.key.keysym.scancode = SDL_SCANCODE_M;
    ev.key.keysym.mod = KMOD_LCTRL;
    InputFrame frame;
    add_sdl_event(frame, ev);
    ASSERT_EQ(frame.events.size(), 1u);
    const auto& k = std::get<KeyEvent>(frame.events[0]);
    EXPECT_EQ(k.physical, Key::M);
    EXPECT_TRUE(k.mods.ctrl);

    SDL_Event x1{};
    x1.type = SDL_MOUSEBUTTONDOWN;
    x1.button.button = SDL_BUTTON_X1;
    x1.button.x = 5;
    x1.button.y = 6;
    add_sdl_event(frame, x1);
    // Index 1 holds because the frame keeps events in order of arrival and the key event is still
    // in it. The button event also sets the pointer, with no motion event needed.
    EXPECT_EQ(std::get<PointerButtonEvent>(frame.events[1]).button, PointerButton::Back);
    ASSERT_TRUE(frame.pointer.has_value());
    EXPECT_EQ(frame.pointer->x, 5);
}

TEST(InputFeed, PressAndReleaseInOneFrameReachTheToolkit) {
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    configure_imgui_keys(io);
    ImGuiInputFeeder feeder;
    InputFrame frame;
    add_key_event(frame, press(Key::Enter));
    add_key_event(frame, KeyEvent{Key::Enter, Key::Enter, false, false, {}});
    frame.events.emplace_back(PointerButtonEvent{PointerButton::Primary, true, 3, 4});
    frame.events.emplace_back(PointerButtonEvent{PointerButton::Primary, false, 3, 4});
    frame.pointer = PointerPos{3, 4};
    // KeysDown and MouseDown hold one state per frame, so applying press and release together
    // would leave both up and ImGui would see no stroke. The feeder sets them down now and keeps
    // the releases for its next call.
    feeder.feed(frame, io);
    EXPECT_TRUE(io.KeysDown[key_code(Key::Enter)]);
    EXPECT_TRUE(io.MouseDown[0]);
    EXPECT_EQ(io.KeyMap[ImGuiKey_Enter], key_code(Key::Enter));
    // Without clearing, the second feed would get the same presses again instead of a quiet frame.
    frame.clear_events();
    feeder.feed(frame, io);
    EXPECT_FALSE(io.KeysDown[key_code(Key::Enter)]) << "released a frame later";
    EXPECT_FALSE(io.MouseDown[0]);
    // A consumed press leaves only its release: the key never goes down.
    frame.events.emplace_back(KeyEvent{Key::F5, Key::F5, false, false, {}});
    // The frame was cleared above, so this release comes alone. The feeder must not invent the
    // press that a shortcut has already used up.
    feeder.feed(frame, io);
    EXPECT_FALSE(io.KeysDown[key_code(Key::F5)]);
    ImGui::DestroyContext(ctx);
}

// Presses that must wait for a frame with the key up never hold up a key
// held down: its system repeats keep it down without a frame up (the toolkit
// repeats it at its own pace), and a single press goes down in its frame.
TEST(InputFeed, AHeldKeyStaysDownThroughItsRepeats) {
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    configure_imgui_keys(io);
    ImGuiInputFeeder feeder;
    const int backspace = key_code(Key::Backspace);
    InputFrame frame;
    add_key_event(frame, press(Key::Backspace));
    feeder.feed(frame, io);
    EXPECT_TRUE(io.KeysDown[backspace]) << "a single press goes down in its frame";
    for (int f = 0; f < 5; ++f) {
        frame.clear_events();
        KeyEvent repeat = press(Key::Backspace);
        // The flag sets a system repeat apart from a new stroke. Two unmarked presses would need a
        // frame with the key up between them.
        repeat.repeat = true;
        add_key_event(frame, repeat);
        add_key_event(frame, repeat);
        frame.events.emplace_back(TextEvent{"x"});
        feeder.feed(frame, io);
        EXPECT_TRUE(io.KeysDown[backspace]) << f;
        // Nothing may be waiting here, because a held release makes the window's loop draw another
        // frame.
        EXPECT_FALSE(feeder.holds_releases()) << f;
    }
    frame.clear_events();
    add_key_event(frame, KeyEvent{Key::Backspace, Key::Backspace, false, false, {}});
    // The press was fed in an earlier frame, so its release can take effect at once.
    feeder.feed(frame, io);
    EXPECT_FALSE(io.KeysDown[backspace]);
    ImGui::DestroyContext(ctx);
}

// Ctrl pressed for a chord that waits behind a BackSpace does not turn that
// BackSpace into Ctrl+BackSpace (which deletes a whole word).
TEST(InputFeed, AWaitingChordKeepsItsCtrlToItself) {
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    configure_imgui_keys(io);
    ImGuiInputFeeder feeder;
    Modifiers ctrl;
    ctrl.ctrl = ctrl.command = true;
    InputFrame frame;
    add_key_event(frame, press(Key::Backspace));
    add_key_event(frame, KeyEvent{Key::Backspace, Key::Backspace, false, false, {}});
    add_key_event(frame, press(Key::Backspace));
    add_key_event(frame, KeyEvent{Key::Backspace, Key::Backspace, false, false, {}});
    add_key_event(frame, press(Key::ControlLeft, ctrl));
    add_key_event(frame, press(Key::A, ctrl));
    // Only the first BackSpace can go down in this feed, as the second stroke needs a frame with
    // the key up before it. Ctrl and A were queued after both, so neither may show yet.
    feeder.feed(frame, io);
    EXPECT_TRUE(io.KeysDown[key_code(Key::Backspace)]);
    EXPECT_FALSE(io.KeyCtrl);
    EXPECT_FALSE(io.KeysDown[key_code(Key::A)]);
    // The frames are empty now, so whatever still happens comes from the feeder's own queue. Three
    // more feeds are enough for the second BackSpace and then the chord.
    for (int f = 0; f < 3; ++f) {
        frame.clear_events();
        feeder.feed(frame, io);
    }
    // Ctrl and A were never released in the batch, so both are still down at the end and no
    // release remains to be held.
    EXPECT_TRUE(io.KeysDown[key_code(Key::A)]);
    EXPECT_TRUE(io.KeyCtrl);
    EXPECT_FALSE(feeder.holds_releases());
    ImGui::DestroyContext(ctx);
}

// The window's loop in its order: input arrives once, then frames are drawn
// while some are owed. A button pressed and released within that one batch
// must be drawn clicked before the loop goes back to sleep.
TEST(InputDispatch, AClickWithinOneBatchIsDrawnBeforeTheLoopSleeps) {
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // This stops ImGui from reading or writing a settings file, which could bring in a window
    // position from another run.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(200, 200);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels;
    int w, h;
    // NewFrame needs a built font atlas, and asking for the pixels builds it. The pixels
    // themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    configure_imgui_keys(io);
    ImGuiInputFeeder feeder;
    SettleFrames settle;
    InputFrame batch;
    batch.events.emplace_back(PointerButtonEvent{PointerButton::Primary, true, 30, 30});
    batch.events.emplace_back(PointerButtonEvent{PointerButton::Primary, false, 30, 30});
    batch.pointer = PointerPos{30, 30};
    InputFrame quiet;
    quiet.pointer = batch.pointer;

    // Hovered first, as by a pointer that moved there earlier.
    for (int i = 0; i < 3; ++i) {
        // ImGui finds the hovered window from those of the frame before, so a press in the very
        // first frame would miss the button. The button spans (10, 10) to (70, 50), which contains
        // the pointer at (30, 30).
        feeder.feed(quiet, io);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("w");
        ImGui::SetCursorScreenPos(ImVec2(10, 10));
        ImGui::Button("b", ImVec2(60, 40));
        ImGui::End();
        ImGui::Render();
    }

    int clicks = 0, drawn_clicked = 0;
    bool had_input = true;
    // The bound only ends a loop that never settles; normally the break below does. The batch is
    // fed in the first round alone, so a second click cannot come from it.
    for (int frame = 0; frame < 10; ++frame) {
        if (had_input) settle.input_arrived();
        if (!had_input && !settle.due()) break;
        settle.frame_started();
        feeder.feed(had_input ? batch : quiet, io);
        // This must follow the feed, which decides whether a release has to wait. Without the
        // extra frame asked for here, the loop could go to sleep with the button still down.
        if (feeder.holds_releases()) settle.release_held_back();
        had_input = false;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("w");
        // Counted before the button runs: the frame in which the click is noticed began with the
        // old state, so only a later frame shows the result. The press goes in first, the release
        // one frame later gives the click, and a third frame draws it.
        if (clicks > 0) ++drawn_clicked;
        ImGui::SetCursorScreenPos(ImVec2(10, 10));
        if (ImGui::Button("b", ImVec2(60, 40))) ++clicks;
        ImGui::End();
        ImGui::Render();
    }
    EXPECT_EQ(clicks, 1);
    EXPECT_GE(drawn_clicked, 1);
    ImGui::DestroyContext(ctx);
}

}  // namespace
}  // namespace varnwick
