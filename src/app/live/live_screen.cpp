/*
 * Runs one live view, one pass per frame. live_screen_show settles recording, replay and keyboard
 * capture first, takes the newest picture into the texture, draws menus, picture, pictured
 * keyboard and status bar, and decides last whether the window stays open. Menus and shortcuts
 * leave request flags in LiveScreen, which a pass consumes once, and captures report through
 * status_message, which the status bar shows. Closing is spread over frames: live_screen_can_close
 * asks the stream and the keyboard to stop, and close_pending makes later passes check that both
 * have ended. live_screen_shutdown waits for them in one call instead.
 */
#include "app/live/live_screen.hpp"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/live/live_picture_paint.hpp"
#include "app/live/live_screen_menus.hpp"
#include "app/live/pictured_keyboard.hpp"
#include "app/panes/text_elide.hpp"
#include "app/toolkit_text.hpp"
#include "core/channel.hpp"
#include "domain/c64_keyboard_layout.hpp"
#include "domain/live_picture_geometry.hpp"
#include "infra/live/live_session.hpp"
#include "infra/live_record/live_capture_adapters.hpp"

namespace varnwick {

namespace {

// On failure file_size returns the largest value of its type, which passes the > 0 test, so the
// error code must be checked as well. An empty file counts as not kept.
bool recording_file_kept(const std::string& path) {
    std::error_code ec;
    return std::filesystem::file_size(path, ec) > 0 && !ec;
}

// A frame that is missing, or whose buffer does not match its size, is dropped: the texture and
// last_frame_at keep their values, so the quiet time in the status bar goes on growing. A 384 by
// 272 frame must hold 313,344 bytes of RGB and becomes 417,792 bytes of RGBA.
void take_new_frame(LiveScreen& screen, LiveClock::time_point now) {
    auto frame = screen.source->take_frame();
    // The sign checks come first because a negative size converted to size_t would be huge;
    // converting before multiplying keeps the product out of int range limits.
    if (!frame || frame->width <= 0 || frame->height <= 0 ||
        frame->rgb.size() != static_cast<std::size_t>(frame->width) * static_cast<std::size_t>(frame->height) * 3) {
        return;
    }
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(frame->width) * static_cast<std::size_t>(frame->height) * 4);
    for (std::size_t i = 0, j = 0; i < frame->rgb.size(); i += 3, j += 4) {
        rgba[j] = frame->rgb[i];
        rgba[j + 1] = frame->rgb[i + 1];
        rgba[j + 2] = frame->rgb[i + 2];
        rgba[j + 3] = 0xFF;
    }
    screen.video.update(rgba.data(), frame->width, frame->height);
    // Set only for an accepted frame. It also marks frame_width and frame_height as valid for
    // live_screen_start_recording.
    screen.last_frame_at = now;
    screen.frame_width = frame->width;
    screen.frame_height = frame->height;
}

ImU32 tone_colour(LiveStatusTone tone) {
    switch (tone) {
        case LiveStatusTone::Amber: return IM_COL32(255, 196, 61, 255);
        case LiveStatusTone::Red: return IM_COL32(240, 90, 90, 255);
        case LiveStatusTone::Normal: break;
    }
    // Normal leaves the switch to get here, so ordinary lines follow the current ImGui style
    // instead of a fixed colour.
    return ImGui::GetColorU32(ImGuiCol_Text);
}

// The status bar as drawn. A capture's outcome (often a long path) stays on
// its row beside the keyboard's line, shortened in the middle with the whole
// text on hover, and the bar keeps room for the keyboard's line whether the
// keyboard is taken or not: neither moves the picture and the pictured
// keyboard under the user's pointer. Stream notices still wrap to be read.
struct LiveStatusBar {
    std::vector<LiveStatusLine> lines;
    // Index into lines of the capture's outcome. message_full is filled only when that line was
    // shortened, and then holds the text for the tooltip.
    std::optional<std::size_t> message_line;
    std::optional<std::string> message_full;
    float height = 0;
};

// The status lines left to right, 16 points apart; a line that does not fit
// beside the one before starts a row, and one wider than the bar wraps.
struct StatusPlace {
    bool new_row = false;
    ImVec2 size;
};

// x is the right edge of the current row. With a width of 400 and lines of 150, 200 and 100, the
// second ends at 150 + 16 + 200 = 366 and stays on the row; the third would end at 482 and starts
// a new one.
std::vector<StatusPlace> status_places(const std::vector<LiveStatusLine>& lines, float width) {
    constexpr float kGap = 16.0f;
    std::vector<StatusPlace> out;
    float x = 0;
    for (const LiveStatusLine& line : lines) {
        const std::string t = widget_label(line.text);
        const float one_line = ImGui::CalcTextSize(t.c_str()).x;
        if (!out.empty() && x + kGap + one_line <= width) {
            out.push_back({false, ImVec2(one_line, ImGui::GetTextLineHeight())});
            x += kGap + one_line;
            continue;
        }
        // ImGui wraps only at a positive width, so a bar squeezed to zero is measured at 1 instead
        // of as one unwrapped line. The 1.5 line heights below tell a wrapped text from a single
        // row.
        const ImVec2 size = ImGui::CalcTextSize(t.c_str(), nullptr, false, std::max(width, 1.0f));
        out.push_back({!out.empty(), size});
        // A wrapped line fills its rows: the next one starts below it.
        x = size.y > ImGui::GetTextLineHeight() * 1.5f ? width : size.x;
    }
    return out;
}

// Each row counts with its tallest line. Two rows of 16 with an item spacing of 4 and a frame
// padding of 3 give 16 + 4 + 16 + 6 = 42.
float status_bar_height(const std::vector<LiveStatusLine>& lines, float width) {
    float total = 0;
    float row = 0;
    for (const StatusPlace& p : status_places(lines, width)) {
        if (p.new_row) {
            total += row + ImGui::GetStyle().ItemSpacing.y;
            row = 0;
        }
        row = std::max(row, p.size.y);
    }
    // The last row is added here, since the loop adds a row only when the next one starts. The
    // lower bound keeps a bar of normal height when there are no lines.
    return std::max(total + row + ImGui::GetStyle().FramePadding.y * 2, ImGui::GetFrameHeight());
}

// Places are worked out with the same function and width that the height came from, so the drawn
// rows match the measured ones. ImGui starts a new row by itself; SameLine is needed only to stay
// on one.
void draw_status_bar(const LiveStatusBar& bar, float width) {
    const auto places = status_places(bar.lines, width);
    // PushTextWrapPos expects a window-local x, so the right edge is taken from the cursor before
    // the first line moves it.
    const float right = ImGui::GetCursorPosX() + width;
    for (std::size_t i = 0; i < bar.lines.size(); ++i) {
        if (i > 0 && !places[i].new_row) ImGui::SameLine(0, 16);
        ImGui::PushStyleColor(ImGuiCol_Text, tone_colour(bar.lines[i].tone));
        ImGui::PushTextWrapPos(right);
        text_unformatted(bar.lines[i].text);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        // An empty message_line equals no index, so without an outcome no line gets a tooltip.
        // IsItemHovered refers to the last item submitted, so nothing may be drawn between the
        // text and this test.
        if (bar.message_line == i && bar.message_full && ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
            text_unformatted(*bar.message_full);
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
    }
}

// Where a screen shot goes besides the clipboard.
std::optional<std::string> shot_folder(const LiveCaptureSettings& capture) {
    // Both are needed: a folder with the setting off, or the setting without a folder, gives no
    // file destination.
    if (capture.to_folder && capture.folder) return capture.folder;
    return std::nullopt;
}

// The picture with its effects, rendered for the monitor: fitted into its
// resolution keeping the C64's shape, or filling it in full screen, whatever
// size the window draws it at.
Result<Picture, std::string> capture_picture(LiveScreen& screen, const LiveCaptureSize& monitor) {
    if (screen.video.empty()) return std::string("Missing video texture");
    const LivePictureTexture texture = screen.video.texture();
    // The crop is settled before the size, because the capture is fitted to the shape of what is
    // visible: hiding the border changes the proportions of the shot.
    const LiveSourceRect visible = live_visible_rect(texture.width, texture.height, screen.picture.hide_border);
    const LiveCaptureSize size =
        live_capture_size(static_cast<float>(monitor.width), static_cast<float>(monitor.height), visible,
                          live_pixel_aspect(texture.height), screen.full_screen);
    if (size.width <= 0 || size.height <= 0) return std::string("Picture unavailable");
    auto shot = live_picture_capture_now(texture, visible, screen.picture, static_cast<float>(size.width),
                                         static_cast<float>(size.height));
    if (!shot.ok()) return shot.error();
    return Picture{static_cast<std::uint32_t>(shot->width), static_cast<std::uint32_t>(shot->height),
                   std::move(shot->rgba)};
}

std::string monitor_unknown_text() { return std::string(tr("Monitor resolution unavailable")); }

// The caller must have checked that screen.replay is set, as it is dereferenced here. All checks
// that can refuse the save come before the worker starts, and each leaves its reason in
// status_message.
void save_replay(LiveScreen& screen, const LiveOverlayLayout& layout, const LiveCaptureSettings& capture,
                 const std::optional<LiveCaptureSize>& monitor) {
    const auto fail = [&](const std::string& why) { screen.status_message = trf("Replay failed: {}", why); };
    if (!layout.picture_shown) return fail("Picture unavailable");
    if (screen.video.empty()) return fail("Missing video texture");
    auto snapshot = replay_snapshot(*screen.replay);
    if (!snapshot.ok()) return fail(word(snapshot.error()));
    if (!capture.folder) return fail("Choose a capture folder");
    if (!monitor) {
        screen.status_message = monitor_unknown_text();
        return;
    }
    // The job gets the receiving end before the picture exists. The picture is rendered on this
    // thread after the worker has started, so a refused start costs no rendering.
    auto channel = make_channel<ReplayPictureResult>();
    ReplaySaveJob job;
    job.snapshot = std::move(snapshot).value();
    job.output_path = (std::filesystem::path(*capture.folder) /
                       fmt::format("C64_Replay_{}.mp4", capture_time_text(std::chrono::system_clock::now())))
                          .string();
    job.lossless_audio = capture.lossless_audio;
    job.request_repaint = screen.device.repaint;
    job.picture = std::move(channel.receiver);
    auto run = live_screen_spawn_replay_save(std::move(job));
    if (!run.ok()) return fail(word(run.error()));
    screen.replay_save = std::move(run).value();
    // The Result is sent whether it holds a picture or an error text, so the job gets an answer
    // either way.
    channel.sender.send(capture_picture(screen, *monitor));
}

}  // namespace

// Relies on the GL context being current on the calling thread, since the window is found through
// it. Without one the result is empty, and screen shots and replay saves answer with the monitor
// text.
std::optional<LiveCaptureSize> live_monitor_pixels() {
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    if (window == nullptr) return std::nullopt;
    const int display = SDL_GetWindowDisplayIndex(window);
    // Left uninitialised: the || chain reads its size only after SDL reported success by returning
    // 0.
    SDL_DisplayMode mode;
    if (display < 0 || SDL_GetDesktopDisplayMode(display, &mode) != 0 || mode.w <= 0 || mode.h <= 0)
        return std::nullopt;
    return LiveCaptureSize{mode.w, mode.h};
}

std::unique_ptr<LiveScreen> live_screen_new(std::unique_ptr<LivePictureSource> source, LiveKeyboardDevice device,
                                            const LivePicture& picture, LiveClock::time_point now) {
    auto screen = std::make_unique<LiveScreen>();
    screen->source = std::move(source);
    screen->device = std::move(device);
    screen->picture = picture;
    // Stands in for last_frame_at until the first frame comes, so the quiet time counts from the
    // opening.
    screen->opened_at = now;
    return screen;
}

bool live_screen_keyboard_input(LiveScreen& screen, InputFrame& frame, bool focused) {
    return keyboard_map_pc_event(screen.keyboard, frame, focused);
}

namespace {

// Lines plus what the layout has to know about them: where the capture's outcome stands, and
// whether the keyboard has a line of its own. live_status_bar reserves room for the keyboard hint
// when it has none.
struct MarkedStatusLines {
    std::vector<LiveStatusLine> lines;
    std::optional<std::size_t> message_line;
    bool keyboard_line = false;
};

std::string keyboard_hint_text() { return std::string(tr("Esc to release keyboard")); }

MarkedStatusLines marked_status_lines(LiveScreen& screen, LiveClock::time_point now) {
    MarkedStatusLines marked;
    std::vector<LiveStatusLine>& lines = marked.lines;
    // The buffer may stay on while a save runs; the save then takes the place of the buffer's
    // line.
    if (screen.replay_save) {
        lines.push_back({std::string(tr("Saving replay…"))});
    } else if (screen.replay) {
        lines.push_back({std::string(tr("Replay buffer on"))});
    }
    if (screen.recording) lines.push_back({std::string(tr("● Recording")), LiveStatusTone::Red});
    if (screen.status_message) {
        // Taken before the push, so it is the index the new line is about to get.
        marked.message_line = lines.size();
        lines.push_back({*screen.status_message});
    }
    const LiveClock::time_point since = screen.last_frame_at.value_or(screen.opened_at);
    const double quiet = std::chrono::duration<double>(now - since).count();
    if (auto stream = live_stream_status(screen.source->phase(), screen.source->failure(), quiet, !screen.video.empty())) {
        lines.push_back(LiveStatusLine{word(stream->message), stream->tone});
    }
    LiveSession* session = screen.source->session();
    // Audio is asked about only while the stream runs, so a stopped or failed stream shows just
    // its own line.
    if (session && screen.source->phase() == LiveStreamPhase::Running) {
        const AudioStatus audio = session->audio_status();
        switch (audio.kind) {
            case AudioStatus::Kind::Starting:
                lines.push_back({std::string(tr("Waiting for audio…"))});
                break;
            case AudioStatus::Kind::Stalled:
                lines.push_back(
                    {std::string(tr("No audio packets. Audio will reconnect automatically.")), LiveStatusTone::Amber});
                break;
            case AudioStatus::Kind::Failed:
                lines.push_back({trf("Audio unavailable: {}", word(audio.text)), LiveStatusTone::Amber});
                break;
            case AudioStatus::Kind::Playing: break;
        }
    }
    // An error replaces the Esc hint. Either one marks the keyboard's line as present, so no
    // second room is set aside for it.
    if (screen.keyboard.last_error) {
        marked.keyboard_line = true;
        lines.push_back({trf("C64 keyboard: {}", *screen.keyboard.last_error), LiveStatusTone::Amber});
    } else if (keyboard_is_on(screen.keyboard)) {
        marked.keyboard_line = true;
        lines.push_back({keyboard_hint_text()});
    }
    return marked;
}

// The text when it fits the room, else its start and its end around "…".
std::string shortened_in_the_middle(std::string_view text, float room) {
    const TextMeasure measure = [](std::string_view t) { return ImGui::CalcTextSize(widget_label(t).c_str()).x; };
    if (measure(text) <= room) return std::string(text);
    // The head asks for 45 % of the room and the tail gets what the head really left: with a room
    // of 200 and a head measuring 84, the tail may use 116. The head must be an exact prefix of
    // the text, since its byte length is where the tail's source begins.
    std::string head = elide_end(text, room * 0.45f, "", measure);
    return head + elide_start(text.substr(head.size()), room - measure(head), measure);
}

// Builds the lines, shortens the outcome to the room left beside the others, then measures the
// height as if the keyboard's hint were present. Taking or releasing the keyboard therefore does
// not change the height through the hint.
LiveStatusBar live_status_bar(LiveScreen& screen, LiveClock::time_point now, float width) {
    constexpr float kGap = 16.0f;
    MarkedStatusLines marked = marked_status_lines(screen, now);
    LiveStatusBar bar;
    if (marked.message_line) {
        const std::size_t at = *marked.message_line;
        // It shares its row with every other line; a pixel spare for rounding.
        float room = width - 1.0f;
        // At a width of 800, a hint of 150 and one other line of 100 leave 799 - 166 - 116 = 517
        // for the outcome. That is above a third of the width, about 267, so it is shortened to
        // fit instead of wrapped.
        if (!marked.keyboard_line) room -= kGap + ImGui::CalcTextSize(keyboard_hint_text().c_str()).x;
        for (std::size_t i = 0; i < marked.lines.size(); ++i)
            if (i != at) room -= ImGui::CalcTextSize(widget_label(marked.lines[i].text).c_str()).x + kGap;
        // In a window too narrow for that the outcome wraps like the rest.
        std::string& text = marked.lines[at].text;
        if (room >= width / 3) {
            std::string shorter = shortened_in_the_middle(text, room);
            // Swaps the short text into the line and keeps the whole one for the tooltip. A text
            // that already fits leaves message_full empty.
            if (shorter != text) bar.message_full = std::exchange(text, std::move(shorter));
        }
        bar.message_line = at;
    }
    // A copy, because the added hint is only measured; the lines to be drawn go without it.
    std::vector<LiveStatusLine> measured = marked.lines;
    if (!marked.keyboard_line) measured.push_back({keyboard_hint_text()});
    bar.height = status_bar_height(measured, width);
    bar.lines = std::move(marked.lines);
    return bar;
}

}  // namespace

std::vector<LiveStatusLine> live_screen_status_lines(LiveScreen& screen, LiveClock::time_point now) {
    return marked_status_lines(screen, now).lines;
}

LiveScreenOutcome live_screen_show(LiveScreen& screen, const LiveScreenFrameFacts& facts) {
    LiveScreenOutcome outcome;
    // Takes the menus' edits when the caller passes no settings; they are lost when this call
    // returns.
    LiveCaptureSettings no_settings;
    LiveCaptureSettings& capture = facts.capture ? *facts.capture : no_settings;
    // Read once, so the decisions in this function and the menus agree even if the stream changes
    // phase during the pass.
    const LiveStreamPhase phase = screen.source->phase();
    const bool running = phase == LiveStreamPhase::Running;
    const bool ended = phase == LiveStreamPhase::Stopped || phase == LiveStreamPhase::Failed;

    // Runs ahead of the close check at the end of the pass, so the recording is finished before
    // live_screen_can_close stops the session.
    if (screen.recording && (facts.busy || facts.close_requested || !running ||
                             recording_is_finished(screen.recording->handle)))
        live_screen_stop_recording(screen);
    // Comes after the recording's stop, so when both end in one pass the replay's result is the
    // message that stays.
    if (auto saved = live_replay_save_result(screen.replay_save)) screen.status_message = word(*saved);
    if (!running && screen.replay) live_screen_replay_off(screen);

    // Polled before the start condition below, which reads close_pending. A true result withdraws
    // a waiting close, so the view stays open until it is asked again.
    if (keyboard_poll_capture(screen.keyboard)) {
        screen.keyboard.wanted = false;
        screen.close_pending = false;
    }
    // Evaluated every pass. As soon as one condition fails, a capture that runs or is wanted is
    // released, so no key stays down on a device that is busy or closing.
    if (running && screen.device.client && !facts.busy && !facts.close_requested && !screen.close_pending) {
        keyboard_start_capture(screen.keyboard, facts.focused, screen.device);
    } else if (screen.keyboard.capture || screen.keyboard.wanted) {
        keyboard_release(screen.keyboard);
    }
    // Clearing the flag while reading it makes one key press toggle once. It happens before any
    // layout, so this pass already draws in the new mode.
    if (std::exchange(screen.keyboard.full_screen_request, false)) {
        screen.full_screen = !screen.full_screen;
        outcome.full_screen_changed = true;
    }
    take_new_frame(screen, facts.now);
    // The request is cleared first, even when the other conditions refuse it, so a refused shot
    // does not fire later.
    if (std::exchange(screen.keyboard.screen_shot_request, false) && !facts.close_requested && !screen.video.empty() &&
        !screen.close_pending)
        screen.screen_shot_requested = true;
    // Collects the shortcut's request from just above and a menu click from an earlier pass; a
    // click in the menus drawn below waits for the next one.
    const bool shot = std::exchange(screen.screen_shot_requested, false);
    const int picture_width = screen.last_frame_at ? screen.frame_width : 384;
    const int picture_height = screen.last_frame_at ? screen.frame_height : 272;

    const bool menus_enabled = !facts.close_requested && !screen.close_pending;
    if (!screen.full_screen && ImGui::BeginMenuBar()) {
        LiveMenuInputs in{screen, facts, capture, outcome, phase, menus_enabled, picture_width, picture_height};
        live_screen_menu_bar(in);
        ImGui::EndMenuBar();
    }

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImVec2 avail = ImGui::GetContentRegionAvail();
    // The status bar grows by the rows its notices need: none is cut.
    LiveStatusBar status;
    // Measured before the picture, because its height is taken off the picture's area. In full
    // screen the height stays 0 and the picture gets everything.
    if (!screen.full_screen) status = live_status_bar(screen, facts.now, avail.x);
    const float status_height = status.height;
    avail.y = std::max(0.0f, avail.y - status_height);
    const LiveBox area{origin.x, origin.y, avail.x, avail.y};
    std::optional<LivePictureTexture> texture;
    if (!screen.video.empty()) texture = screen.video.texture();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const LiveOverlayLayout layout =
        live_screen_monitor_overlay(list, area, texture, screen.picture, screen.full_screen, screen.overlay);

    // The single | makes both exchanges run. With || a set menu flag would leave the shortcut's
    // flag standing, and it would ask for another save in the next pass.
    const bool replay_asked = std::exchange(screen.replay_save_requested, false) |
                              std::exchange(screen.keyboard.save_replay_request, false);
    // A request that cannot be met now is dropped, not queued, and only one save runs at a time.
    if (replay_asked && !facts.busy && menus_enabled && screen.replay && !screen.replay_save)
        save_replay(screen, layout, capture, facts.monitor);
    if (shot && layout.picture_shown && !screen.video.empty()) {
        if (!facts.monitor) {
            screen.status_message = monitor_unknown_text();
        } else {
            screen.status_message = word(live_screenshot_result(capture_picture(screen, *facts.monitor),
                                                                shot_folder(capture), facts.clipboard,
                                                                std::chrono::system_clock::now()));
        }
    }

    if (layout.frame_shown) {
        const bool usable = running && facts.focused && facts.device_idle && !facts.busy;
        // Keys latched on the pictured keyboard are forgotten when the device cannot take them, so
        // none of them joins a later click.
        if (!usable) screen.keyboard.latched_keys.clear();
        std::optional<ImVec2> pressed_at;
        if (facts.pressed_at) pressed_at = ImVec2(facts.pressed_at->x, facts.pressed_at->y);
        const auto clicked = pictured_keyboard_show(list, layout.keyboard,
                                                    usable ? &screen.keyboard.latched_keys : nullptr,
                                                    facts.device_idle && !facts.busy, pressed_at);
        // MENU is passed to the window through the outcome and is not sent as a C64 key. For other
        // keys pictured_keyboard_press decides whether the click sends something or only changes
        // the latched keys.
        if (clicked && *clicked == "menu") {
            outcome.menu_button = true;
        } else if (clicked) {
            if (auto keys = pictured_keyboard_press(screen.keyboard.latched_keys, *clicked)) {
                keyboard_send_keys(screen.keyboard, *keys, screen.device);
            }
        }
    } else {
        // With no keyboard on screen the user could neither see nor undo a latched key.
        screen.keyboard.latched_keys.clear();
    }
    // Sets the absolute bottom of the picture area, whatever the drawing above did to the cursor.
    // The empty Dummy gives ImGui an item at the new position.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + avail.y));
    ImGui::Dummy(ImVec2(avail.x, 0));
    // Built a second time, so a message set by a shot or a replay save in this pass shows at once.
    if (!screen.full_screen) draw_status_bar(live_status_bar(screen, facts.now, avail.x), avail.x);

    // live_screen_can_close is more than a question: it releases the keys and stops the stream.
    // When it answers false it has set close_pending, and the branch below already runs in this
    // pass.
    if (facts.close_requested && live_screen_can_close(screen)) {
        outcome.keep_open = false;
    } else if (screen.close_pending) {
        const bool stream_done = phase == LiveStreamPhase::Stopped || !screen.source->session();
        if (stream_done && keyboard_workers_ended(screen.keyboard)) outcome.keep_open = false;
        // A failure withdraws the waiting close. A new request no longer counts the stream as
        // running and waits at most for the keyboard.
        if (phase == LiveStreamPhase::Failed) screen.close_pending = false;
    }
    // No new frame can be relied on to wake the view while the stream starts or stalls, and a
    // replay save may outlast the stream.
    outcome.repaint_later = !ended || screen.replay_save.has_value();
    return outcome;
}

void live_screen_release_keys(LiveScreen& screen) { keyboard_release(screen.keyboard); }

bool live_screen_can_close(LiveScreen& screen) {
    live_screen_release_keys(screen);
    const LiveStreamPhase phase = screen.source->phase();
    LiveSession* session = screen.source->session();
    // Starting and Stopping count as streaming too, so repeated close requests call stop() again
    // until the phase is Stopped or Failed.
    const bool streaming = session && phase != LiveStreamPhase::Stopped && phase != LiveStreamPhase::Failed;
    if (streaming) session->stop();
    // The keyboard's worker lets the C64's keys go on its own thread: the
    // window waits for it in frames, never in one.
    if (streaming || !keyboard_workers_ended(screen.keyboard)) {
        screen.close_pending = true;
        return false;
    }
    return true;
}

// Does nothing without a session or before the first frame, because the picture size is fixed here
// from the last frame taken. A failed start leaves only a message.
void live_screen_start_recording(LiveScreen& screen, const std::string& folder, bool lossless_audio,
                                 std::chrono::system_clock::time_point now) {
    LiveSession* session = screen.source->session();
    if (!session || !screen.last_frame_at) return;
    const std::string path = (std::filesystem::path(folder) / fmt::format("C64_{}.mp4", capture_time_text(now))).string();
    auto started = recording_start_for_session(*session, path, static_cast<std::size_t>(screen.frame_width),
                                               static_cast<std::size_t>(screen.frame_height), lossless_audio);
    if (!started.ok()) {
        screen.status_message = trf("Recording failed: {}", word(started.error()));
        return;
    }
    screen.recording.reset();
    screen.recording.emplace(LiveRecordingRun{path, std::move(started).value()});
    // An earlier outcome would otherwise stand beside the line of the new recording.
    screen.status_message.reset();
}

void live_screen_stop_recording(LiveScreen& screen) {
    if (!screen.recording) return;
    // Moved out first, so the view counts as not recording from here on, however the finish turns
    // out.
    LiveRecordingRun run = std::move(*screen.recording);
    screen.recording.reset();
    // The session is told to stop before the recording is finished. Without a session the file is
    // still finished.
    if (LiveSession* session = screen.source->session()) session->stop_recording();
    const RecordingStatus finished = recording_finish(run.handle);
    const std::string saved = trf("Recording saved to {}", run.path);
    // There are three endings: success names the file; a recorder that fell behind but left a file
    // with content gives the error followed by the path; everything else is reported as failed.
    if (finished.ok()) {
        screen.status_message = saved;
    } else if (run.handle.fell_behind() && recording_file_kept(run.path)) {
        // The recorder still encoded what was queued and closed the file
        // properly: the user keeps a playable recording, only a shorter one.
        screen.status_message = fmt::format("{}. {}", word(finished.error()), saved);
    } else {
        screen.status_message = trf("Recording failed: {}", word(finished.error()));
    }
}

// Each call starts with an empty buffer, shared between the view and the session's sink. The
// keyboard's replay_on copy must change together with screen.replay, here and in
// live_screen_replay_off.
void live_screen_replay_on(LiveScreen& screen) {
    LiveSession* session = screen.source->session();
    if (!session) return;
    screen.replay = std::make_shared<ReplayBuffer>();
    session->set_replay(live_replay_sink(screen.replay));
    screen.keyboard.replay_on = true;
}

// The session loses its sink before the view gives up its share of the buffer. A save already
// under way is not touched, as it works on its own snapshot.
void live_screen_replay_off(LiveScreen& screen) {
    if (LiveSession* session = screen.source->session()) session->set_replay(nullptr);
    screen.replay.reset();
    screen.keyboard.replay_on = false;
}

// The recording is finished while the session can still be reached; then keys and stream are
// stopped. The waits follow one another, up to 4 seconds for each capture state, so this belongs
// at the end of the view and not in a frame.
void live_screen_shutdown(LiveScreen& screen) {
    live_screen_stop_recording(screen);
    keyboard_release(screen.keyboard);
    if (LiveSession* session = screen.source->session()) session->stop_and_join();
    // The keyboard's workers let the C64's keys go within their request's
    // time-out, sooner when the device's requests were abandoned.
    for (const auto& k : keyboard_capture_states(screen.keyboard))
        keyboard_capture_wait_ended(*k, std::chrono::seconds(4));
    keyboard_workers_ended(screen.keyboard);
}

}  // namespace varnwick
