// The live picture drawn for real on the software renderer under a private
// X server: colours, adjustments, the CRT effect and fitting, read back from
// the offscreen capture and from a frame the toolkit's renderer drew.
#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/font_texture.hpp"
#include "app/fonts.hpp"
#include "app/live/live_monitor_overlay.hpp"
#include "app/live/live_picture_paint.hpp"
#include "app/live/live_screen.hpp"
#include "app/live/live_video_texture.hpp"
#include "domain/live_picture_geometry.hpp"
#include "app/gl_test_window.hpp"
#include "support/language_guard.hpp"
#include "support/scratch.hpp"
#include "support/message_words.hpp"

using namespace varnwick;

namespace {

// The C64's 16 colours as the video receiver turns them into RGB.
constexpr std::array<std::array<std::uint8_t, 3>, 16> kVicColours = {{
    {0x00, 0x00, 0x00}, {0xEF, 0xEF, 0xEF}, {0x8D, 0x2F, 0x34}, {0x6A, 0xD4, 0xCD},
    {0x98, 0x35, 0xA4}, {0x4C, 0xB4, 0x42}, {0x2C, 0x29, 0xB1}, {0xEF, 0xEF, 0x5D},
    {0x98, 0x4E, 0x20}, {0x5B, 0x38, 0x00}, {0xD1, 0x67, 0x6D}, {0x4A, 0x4A, 0x4A},
    {0x7B, 0x7B, 0x7B}, {0x9F, 0xEF, 0x93}, {0x6D, 0x6A, 0xEF}, {0xB2, 0xB2, 0xB2},
}};

// A PAL picture whose colour index is (column / 24 + row / 17) mod 16.
std::vector<std::uint8_t> live_test_frame(int width = 384, int height = 272) {
    std::vector<std::uint8_t> rgba;
    rgba.reserve(static_cast<std::size_t>(width * height * 4));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto& c = kVicColours[static_cast<std::size_t>((x / 24 + y / 17) % 16)];
            rgba.insert(rgba.end(), {c[0], c[1], c[2], 0xFF});
        }
    }
    return rgba;
}

std::array<std::uint8_t, 3> live_pixel(const LiveRgbaPicture& picture, int x, int y) {
    const auto at = static_cast<std::size_t>((y * picture.width + x) * 4);
    return {picture.rgba[at], picture.rgba[at + 1], picture.rgba[at + 2]};
}

class LivePictureRender : public GlWindowTest {
protected:
    void SetUp() override {
        GlWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const auto frame = live_test_frame();
        ASSERT_TRUE(video_.update(frame.data(), 384, 272));
    }

    void TearDown() override {
        video_.release();
        if (gl_ != nullptr) live_picture_free_gl();
        GlWindowTest::TearDown();
    }

    LiveRgbaPicture capture(const LivePicture& picture, int width, int height, bool hide_border = false) {
        const LiveSourceRect visible = live_visible_rect(384, 272, hide_border);
        auto result = live_picture_capture_now(video_.texture(), visible, picture, static_cast<float>(width),
                                               static_cast<float>(height));
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
        return result.ok() ? result.value() : LiveRgbaPicture{};
    }

    LiveVideoTexture video_;
};

}  // namespace

TEST_F(LivePictureRender, WithoutEffectsThePaletteColoursAreExact) {
    // One and three output pixels per C64 pixel: every output pixel is the
    // exact colour of the texel under it.
    for (const int factor : {1, 3}) {
        const LiveRgbaPicture shot = capture(LivePicture{}, 384 * factor, 272 * factor);
        ASSERT_EQ(shot.width, 384 * factor);
        for (int y = 0; y < shot.height; y += 7) {
            for (int x = 0; x < shot.width; x += 5) {
                const auto& want = kVicColours[static_cast<std::size_t>((x / factor / 24 + y / factor / 17) % 16)];
                ASSERT_EQ(live_pixel(shot, x, y), want) << factor << " at " << x << "," << y;
            }
        }
    }
    // Hide border shows the 320 × 200 window from texel (32, 35) on.
    const LiveRgbaPicture cropped = capture(LivePicture{}, 320, 200, true);
    EXPECT_EQ(live_pixel(cropped, 0, 0), kVicColours[(32 / 24 + 35 / 17) % 16]);
    EXPECT_EQ(live_pixel(cropped, 319, 199), kVicColours[(351 / 24 + 234 / 17) % 16]);
}

TEST_F(LivePictureRender, AdjustmentsMoveColoursAsSet) {
    LivePicture flat;
    flat.contrast = 0;
    flat.brightness = 20;
    const LiveRgbaPicture grey = capture(flat, 384, 272);
    for (int y = 0; y < 272; y += 11) {
        for (int x = 0; x < 384; x += 13) {
            for (const std::uint8_t channel : live_pixel(grey, x, y)) ASSERT_NEAR(channel, 0.7 * 255, 1.0);
        }
    }
    flat.brightness = 0;
    const LiveRgbaPicture mid = capture(flat, 64, 64);
    for (const std::uint8_t channel : live_pixel(mid, 10, 10)) EXPECT_NEAR(channel, 127.5, 1.0);

    LivePicture colourless;
    colourless.saturation = 0;
    const LiveRgbaPicture luma = capture(colourless, 384, 272);
    const auto& red = kVicColours[2];  // texel (0, 34): index 2
    const double expected = 0.2126 * red[0] + 0.7152 * red[1] + 0.0722 * red[2];
    for (const std::uint8_t channel : live_pixel(luma, 0, 34)) EXPECT_NEAR(channel, expected, 1.0);

    LivePicture brighter;
    brighter.brightness = 10;
    const LiveRgbaPicture lifted = capture(brighter, 384, 272);
    const auto& dark = kVicColours[11];  // texel (0, 187)
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(live_pixel(lifted, 0, 187)[i], dark[i] + 25.5, 1.0);
}

TEST_F(LivePictureRender, CrtEffectWaitsForLargeScales) {
    LivePicture crt;
    crt.crt_shader = 1;
    LivePicture plain_scaled;
    plain_scaled.sharp_bilinear = 1;
    crt.sharp_bilinear = 1;
    // At one output pixel per C64 pixel the picture is untouched.
    const LiveRgbaPicture small_crt = capture(crt, 384, 272);
    const LiveRgbaPicture small_plain = capture(plain_scaled, 384, 272);
    EXPECT_EQ(small_crt.rgba, small_plain.rgba);
    // At four, the rows darken between the beams and the mask tints columns.
    const LiveRgbaPicture big_crt = capture(crt, 384 * 4, 272 * 4);
    const LiveRgbaPicture big_plain = capture(plain_scaled, 384 * 4, 272 * 4);
    ASSERT_EQ(big_crt.rgba.size(), big_plain.rgba.size());
    // Column 2 of a white-ish texel (index 1 at x 24..47, y 0..16): the row
    // boundary is darker than the beam centre.
    const auto centre = live_pixel(big_crt, 24 * 4 + 2, 2 * 4 + 2);
    const auto edge = live_pixel(big_crt, 24 * 4 + 2, 2 * 4);
    EXPECT_LT(edge[2], centre[2]);
    EXPECT_NE(big_crt.rgba, big_plain.rgba);
}

TEST_F(LivePictureRender, CaptureRefusesSizesItCannotMake) {
    auto zero = live_picture_capture_now(video_.texture(), live_visible_rect(384, 272, false), LivePicture{}, 0, 100);
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error(), "Unsupported capture size 0 \u00D7 100");
    auto missing = live_picture_capture_now(LivePictureTexture{}, live_visible_rect(384, 272, false), LivePicture{},
                                            10, 10);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Missing video texture");
}

// The picture drawn in a toolkit frame at three window sizes: it lands on the
// fitted rectangle, nothing outside it changes, and what the toolkit draws
// after it is drawn with the toolkit's own state again.
TEST_F(LivePictureRender, PaintFitsThePictureAndGivesTheRendererItsStateBack) {
    struct Size {
        int width, height;
    };
    LivePicture picture;
    picture.brightness = 1;  // an effect, so the picture program draws it
    for (const Size size : {Size{1000, 1000}, Size{900, 300}, Size{403, 517}}) {
        const LiveSourceRect visible = live_visible_rect(384, 272, false);
        // Off the window's centre, so a picture placed upside down or mirrored shows.
        const LiveBox box{17, 40, static_cast<float>(size.width - 17), static_cast<float>(size.height - 40)};
        const LiveBox fit = live_fit_picture(box, visible, live_pixel_aspect(272), false);
        // Two frames: the first builds the program under the plain picture.
        const std::vector<std::uint8_t> pixels = render_offscreen(
            size.width, size.height,
            [&] {
                ImDrawList* list = ImGui::GetBackgroundDrawList();
                live_picture_paint(list, ImVec2(fit.x, fit.y), ImVec2(fit.x + fit.width, fit.y + fit.height),
                                   video_.texture(), visible, picture);
                // Drawn after the picture: must come out in the renderer's
                // own state (full viewport, its program, blending).
                list->AddRectFilled(ImVec2(0, 0), ImVec2(8, 8), IM_COL32(0, 255, 0, 255));
            },
            2);
        EXPECT_FALSE(live_picture_build_error().has_value());

        // Bounds of everything not the clear colour, in top-down rows.
        int left = size.width, right = -1, top = size.height, bottom = -1;
        for (int row = 0; row < size.height; ++row) {
            for (int x = 0; x < size.width; ++x) {
                const std::uint8_t* p = &pixels[static_cast<std::size_t>((row * size.width + x) * 4)];
                const bool marker = x < 8 && row < 8;
                if (marker || (p[0] == 255 && p[1] == 0 && p[2] == 255)) continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, row);
                bottom = std::max(bottom, row);
            }
        }
        EXPECT_NEAR(left, fit.x, 1.0) << size.width << "x" << size.height;
        EXPECT_NEAR(right + 1, fit.x + fit.width, 1.0) << size.width << "x" << size.height;
        EXPECT_NEAR(top, fit.y, 1.0) << size.width << "x" << size.height;
        EXPECT_NEAR(bottom + 1, fit.y + fit.height, 1.0) << size.width << "x" << size.height;
        const std::uint8_t* marker = &pixels[static_cast<std::size_t>((2 * size.width + 2) * 4)];
        EXPECT_EQ(marker[0], 0);
        EXPECT_EQ(marker[1], 255);
        EXPECT_EQ(marker[2], 0);
    }
}

namespace {

// Frames as the live session hands them over: RGB, newest only.
class LiveScriptedSource : public LivePictureSource {
public:
    LiveStreamPhase phase() const override { return phase_; }
    std::string failure() const override { return "Connection refused"; }
    std::optional<LiveVideoFrame> take_frame() override { return std::exchange(next_, std::nullopt); }

    LiveStreamPhase phase_ = LiveStreamPhase::Running;
    std::optional<LiveVideoFrame> next_;
};

}  // namespace

// The view takes the source's newest frame into its texture, draws it with
// the monitor frame, and reports a silent stream after four seconds.
TEST_F(LivePictureRender, LiveScreenShowsFramesAndNoticesSilence) {
    auto source = std::make_unique<LiveScriptedSource>();
    LiveScriptedSource* feed = source.get();
    const auto start = LiveClock::now();
    const auto live = live_screen_new(std::move(source), {}, LivePicture{}, start);
    LiveScreen& screen = *live;

    const auto run_frame = [&](LiveClock::time_point now) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 700);
        ensure_font_texture();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("live", nullptr, ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoDecoration);
        live_screen_show(screen, {.now = now, .focused = true, .device_idle = true});
        ImGui::End();
        ImGui::Render();
        ui_renderer_draw(ImGui::GetDrawData());
    };

    run_frame(start);
    EXPECT_TRUE(screen.video.empty());
    EXPECT_EQ(live_screen_status_lines(screen, start).at(0).text, "Waiting for the first frame…");

    LiveVideoFrame frame{384, 272, {}};
    for (const std::uint8_t v : live_test_frame()) frame.rgb.push_back(v);
    std::erase_if(frame.rgb, [i = std::size_t{0}](std::uint8_t) mutable { return i++ % 4 == 3; });
    feed->next_ = frame;
    run_frame(start + std::chrono::seconds(1));
    ASSERT_FALSE(screen.video.empty());
    EXPECT_TRUE(screen.overlay.has_value());  // the monitor frame was shown
    const LiveRgbaPicture shot = capture(LivePicture{}, 384, 272);
    EXPECT_EQ(live_pixel(shot, 100, 100), kVicColours[(100 / 24 + 100 / 17) % 16]);
    EXPECT_TRUE(live_screen_status_lines(screen, start + std::chrono::seconds(4)).empty());

    const auto silent = live_screen_status_lines(screen, start + std::chrono::seconds(5));
    ASSERT_EQ(silent.size(), 1u);
    EXPECT_EQ(silent[0].tone, LiveStatusTone::Amber);

    feed->phase_ = LiveStreamPhase::Failed;
    run_frame(start + std::chrono::seconds(6));
    EXPECT_EQ(live_screen_status_lines(screen, start + std::chrono::seconds(6)).at(0),
              (LiveStatusLine{"Connection refused", LiveStatusTone::Red}));
    live_screen_shutdown(screen);
}

// Alt+F2 in the view: the picture goes to the clipboard as a PNG and, with
// capture to folder on, into the folder under its time name. It is made for
// the monitor the window is on, whatever size the window draws it at: the
// C64's picture fitted into the monitor's resolution, its shape kept.
TEST_F(LivePictureRender, ScreenShotKeyPutsThePictureOnTheClipboardAndInTheFolder) {
    auto source = std::make_unique<LiveScriptedSource>();
    LiveScriptedSource* feed = source.get();
    const auto live = live_screen_new(std::move(source), {}, LivePicture{}, LiveClock::now());
    LiveScreen& screen = *live;
    test::TempFolder folder("live shots Снимки 截图");
    LiveCaptureSettings capture{folder.path(), false, true};
    std::vector<std::string> clipboard;
    const auto run_frame = [&] {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 700);
        ensure_font_texture();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("live", nullptr, ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoDecoration);
        LiveScreenFrameFacts facts{.now = LiveClock::now(), .focused = true, .device_idle = true};
        facts.capture = &capture;
        facts.monitor = live_monitor_pixels();
        facts.clipboard = [&](std::string png) -> Status {
            clipboard.push_back(std::move(png));
            return {};
        };
        live_screen_show(screen, facts);
        ImGui::End();
        ImGui::Render();
        ui_renderer_draw(ImGui::GetDrawData());
    };
    const auto alt_f2 = [&] {
        KeyEvent press;
        press.key = press.physical = Key::F2;
        press.mods.alt = true;
        KeyEvent release = press;
        release.pressed = false;
        InputFrame input;
        input.events = {press, release};
        live_screen_keyboard_input(screen, input, true);
        EXPECT_TRUE(input.events.empty()) << "Alt+F2 is the view's own key";
    };

    // Before the first picture the key is dropped.
    alt_f2();
    run_frame();
    EXPECT_TRUE(clipboard.empty());

    LiveVideoFrame frame{384, 272, {}};
    for (const std::uint8_t v : live_test_frame()) frame.rgb.push_back(v);
    std::erase_if(frame.rgb, [i = std::size_t{0}](std::uint8_t) mutable { return i++ % 4 == 3; });
    feed->next_ = frame;
    run_frame();
    alt_f2();
    run_frame();
    ASSERT_EQ(clipboard.size(), 1u) << screen.status_message.value_or("");
    const std::string& png = clipboard[0];
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    const auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned>(static_cast<unsigned char>(png[at])) << 24) |
               (static_cast<unsigned>(static_cast<unsigned char>(png[at + 1])) << 16) |
               (static_cast<unsigned>(static_cast<unsigned char>(png[at + 2])) << 8) |
               static_cast<unsigned>(static_cast<unsigned char>(png[at + 3]));
    };
    // The monitor's box, not the 800 × 700 window's picture.
    const auto monitor = live_monitor_pixels();
    ASSERT_TRUE(monitor);
    const LiveCaptureSize box = live_capture_size(static_cast<float>(monitor->width),
                                                  static_cast<float>(monitor->height),
                                                  live_visible_rect(384, 272, false), live_pixel_aspect(272), false);
    EXPECT_EQ(be32(16), static_cast<unsigned>(box.width));
    EXPECT_EQ(be32(20), static_cast<unsigned>(box.height));

    std::vector<std::filesystem::path> saved;
    for (const auto& e : std::filesystem::directory_iterator(folder.path())) saved.push_back(e.path());
    ASSERT_EQ(saved.size(), 1u);
    const std::string name = saved[0].filename().string();
    EXPECT_EQ(name.rfind("C64_", 0), 0u) << name;
    EXPECT_EQ(saved[0].extension(), ".png");
    std::ifstream in(saved[0], std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file, png);
    EXPECT_EQ(screen.status_message.value_or(""), "Screen shot copied. Saved to " + saved[0].string());
    live_screen_shutdown(screen);
}

// A recording that ends by itself is stopped by the view's next frame. When
// the encoder fell behind, the file still holds everything encoded until then
// and is complete: the user is told it was kept and where, not that the
// recording failed. Any other end of the recorder is a failure.
TEST_F(LivePictureRender, ARecordingThatEndedItselfSaysWhetherItsFileWasKept) {
    struct Case {
        Language language;
        int pushed_height;  // 272 as the recording; 240: the video standard changed
        const char* status;  // {} is the file's path
    };
    const Case cases[] = {
        {Language::English, 272, "Recording stopped because the encoder could not keep up. Recording saved to {}"},
        {Language::Russian, 272, "Запись остановлена: кодировщик не успевал. Запись сохранена: {}"},
        {Language::English, 240, "Recording failed: Video standard changed during recording"},
    };
    test::TempFolder folder("live recordings Записи");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        test::LanguageGuard language(c.language);
        auto source = std::make_unique<LiveScriptedSource>();
        const auto live = live_screen_new(std::move(source), {}, LivePicture{}, LiveClock::now());
        LiveScreen& screen = *live;
        const std::string path = folder.path() + "/C64_" + std::to_string(++n) + ".mp4";
        auto started = recording_start(path, 384, 272, LiveClock::now(), false);
        ASSERT_TRUE(started) << started.error();
        screen.recording.emplace(LiveRecordingRun{path, std::move(started).value()});
        RecordingSink& sink = *screen.recording->handle.sink();
        const std::vector<std::uint8_t> rgb(static_cast<std::size_t>(384 * c.pushed_height * 3), 0x40);
        if (c.pushed_height == 272) {
            // A picture, then sound blocks as fast as this thread makes them:
            // the encoder falls behind.
            recording_push_video(sink, rgb, 384, 272);
            const std::array<std::uint8_t, kAudioBlockBytes> sound{};
            for (std::uint32_t i = 0; i < 5'000'000 && !recording_is_finished(screen.recording->handle); ++i)
                recording_push_audio(sink, AudioBlock(sound), static_cast<std::uint16_t>(i));
        } else {
            recording_push_video(sink, rgb, 384, 240);
            for (int i = 0; i < 6000 && !recording_is_finished(screen.recording->handle); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(recording_is_finished(screen.recording->handle));

        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 700);
        ensure_font_texture();
        ImGui::NewFrame();
        ImGui::Begin("live", nullptr, ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoDecoration);
        live_screen_show(screen, {.now = LiveClock::now(), .focused = true, .device_idle = true});
        ImGui::End();
        ImGui::Render();

        EXPECT_FALSE(screen.recording.has_value());
        std::string want = c.status;
        if (const auto at = want.find("{}"); at != std::string::npos) want.replace(at, 2, path);
        EXPECT_EQ(screen.status_message.value_or(""), want);
        if (c.pushed_height == 272) {
            EXPECT_GT(std::filesystem::file_size(path), 0u);
        }
        live_screen_shutdown(screen);
    }
}

// The monitor artwork and the keyboard's caps come from a cache drawn once
// per size and place: every frame must look as drawing them straight does,
// after the view moved to fractions of a pixel and was resized too, and the
// cache is drawn again only then.
TEST_F(LivePictureRender, CachedArtworkAndKeysLookAsDrawnStraightAfterMovesAndResizes) {
    // The program's fonts, for the caps' legends.
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    load_fonts(atlas, "");
    create_font_texture(atlas);
    constexpr int width = 700, height = 640;
    LivePicture picture;
    picture.monitor_frame = 1;
    std::optional<MonitorOverlay> cached, straight;
    const auto frame = [&](std::optional<MonitorOverlay>& overlay, const LiveBox& area) {
        return render_offscreen(width, height, [&] {
            ImDrawList* list = ImGui::GetBackgroundDrawList();
            list->AddRectFilled(ImVec2(0, 0), ImVec2(width, height), IM_COL32(60, 90, 160, 255));
            live_screen_monitor_overlay(list, area, video_.texture(), picture, false, overlay);
        });
    };
    frame(straight, {0, 0, 10, 10});
    straight->cached = false;
    struct Step {
        LiveBox area;
        std::size_t redraws;  // of the cache, after this frame
        bool atlas_grows_first = false;  // for text elsewhere in the window
    };
    const Step steps[] = {
        {{10, 12, 680, 600}, 1},
        {{10, 12, 680, 600}, 1},             // unchanged: the cache as it is
        {{10, 12, 680, 600}, 1, true},       // glyphs placed for other text leave it as it is
        {{33.4f, 27.7f, 680, 600}, 2},       // moved by fractions
        {{5.5f, 3.25f, 512.3f, 471.9f}, 3},  // smaller
        {{5.5f, 3.25f, 512.3f, 471.9f}, 3},
        {{0, 0, 700, 640}, 4},               // larger than ever before
    };
    for (const Step& step : steps) {
        if (step.atlas_grows_first) {
            const std::size_t growths = font_atlas_growths(atlas);
            note_text_glyphs(FontFamily::Proportional, 14, "ΩΨλ ∰ ⅞ Ꙭ");
            grow_fonts(atlas);
            ASSERT_GT(font_atlas_growths(atlas), growths) << "the atlas took the new glyphs";
        }
        const auto got = frame(cached, step.area);
        const auto want = frame(straight, step.area);
        EXPECT_EQ(cached->cache.redraws(), step.redraws) << step.area.x << "," << step.area.width;
        int wrong = 0;
        for (std::size_t i = 0; i < want.size(); ++i) {
            if (std::abs(int{got[i]} - int{want[i]}) > 1 && wrong++ < 5) {
                ADD_FAILURE() << "at " << step.area.x << "," << step.area.width << ": pixel " << (i / 4) % width
                              << "," << (i / 4) / width << " channel " << i % 4 << ": " << int{got[i]}
                              << " instead of " << int{want[i]};
            }
        }
        EXPECT_EQ(wrong, 0) << step.area.x << "," << step.area.width;
    }
    cached.reset();
    straight.reset();
    destroy_font_texture(atlas);
    forget_fonts(atlas);
}
