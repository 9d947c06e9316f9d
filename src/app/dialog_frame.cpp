#include "app/dialog_frame.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "app/auto_sized_windows.hpp"
#include "app/icons/icon_painter.hpp"
#include "app/language.hpp"
#include "app/toolkit_text.hpp"
#include "app/widget_memory.hpp"
#include "app/widgets/buttons.hpp"

namespace varnwick {
namespace {

constexpr double opening_seconds = 0.32;
constexpr double settled = 0.99999997;

struct DialogAnimation {
    double start_time;
    int last_frame;
    // Where a dialog that keeps its place has its top-left corner once it
    // settled, and the size of the work area it was placed in.
    std::optional<ImVec2> top_left{};
    ImVec2 work_size{};
};

// The toolkit has one viewport, so one close request.
ImGuiID close_request_id() { return memory_id("dialog-close-requested"); }

// Scales everything a window and its children drew about `centre` and moves
// it by `offset_y`: the toolkit cannot scale a window itself.
void transform_window(ImGuiWindow* window, float scale, ImVec2 centre, float offset_y) {
    const ImVec2 t(centre.x * (1 - scale), centre.y * (1 - scale) + offset_y);
    ImDrawList* dl = window->DrawList;
    for (ImDrawVert& v : dl->VtxBuffer) v.pos = ImVec2(v.pos.x * scale + t.x, v.pos.y * scale + t.y);
    for (ImDrawCmd& c : dl->CmdBuffer) {
        c.ClipRect = ImVec4(c.ClipRect.x * scale + t.x, c.ClipRect.y * scale + t.y, c.ClipRect.z * scale + t.x,
                            c.ClipRect.w * scale + t.y);
    }
    for (ImGuiWindow* child : window->DC.ChildWindows) transform_window(child, scale, centre, offset_y);
}

// The shadow a stack of ten blurred layers would cast: each ring of it
// carries what the layers reaching that far add up to, and is blended
// smoothly into the next. Only the ring outside the frame and one fill
// under it are drawn: ten filled layers made a dialog's every frame cost
// several times one without on a software renderer.
void draw_shadow(ImDrawList* dl, ImVec2 min, ImVec2 max, float rounding, const Shadow& s) {
    if (s.color.a == 0) return;
    constexpr int layers = 10;
    constexpr int corner_steps = 8;
    constexpr int ring_points = 4 * (corner_steps + 1);
    // Coverage beyond ring k: the layers k+1 … `layers` laid over each other.
    std::array<float, layers + 1> coverage{};
    for (int k = layers - 1; k >= 0; --k) {
        const int i = k + 1;
        const float falloff = 1.0f - static_cast<float>(i - 1) / layers;
        const float a = std::clamp(static_cast<float>(s.color.a) * falloff * 2.0f / layers, 0.0f, 255.0f) / 255.0f;
        coverage[static_cast<std::size_t>(k)] = 1.0f - (1.0f - coverage[static_cast<std::size_t>(k) + 1]) * (1.0f - a);
    }
    auto colour = [&](float alpha) {
        Rgba c = s.color;
        c.a = static_cast<std::uint8_t>(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
        return to_imu32(c);
    };
    const ImVec2 a(min.x + s.offset_x - s.spread, min.y + s.offset_y - s.spread);
    const ImVec2 b(max.x + s.offset_x + s.spread, max.y + s.offset_y + s.spread);
    const float r0 = std::min(rounding, std::min(b.x - a.x, b.y - a.y) * 0.5f);
    dl->AddRectFilled(a, b, colour(coverage[0]), r0);

    // The rings, from the rectangle's edge outwards, each the same number of
    // points so that neighbours join point by point.
    const ImVec2 uv = dl->_Data->TexUvWhitePixel;
    dl->PrimReserve(layers * ring_points * 6, (layers + 1) * ring_points);
    const auto first = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    for (int k = 0; k <= layers; ++k) {
        const float grow = s.blur * 0.5f * static_cast<float>(k) / layers;
        const float r = r0 + grow;
        const ImU32 col = colour(k < layers ? coverage[static_cast<std::size_t>(k)] : 0.0f);
        const ImVec2 centres[4] = {ImVec2(b.x - r0, b.y - r0), ImVec2(a.x + r0, b.y - r0), ImVec2(a.x + r0, a.y + r0),
                                   ImVec2(b.x - r0, a.y + r0)};
        for (int corner = 0; corner < 4; ++corner) {
            for (int step = 0; step <= corner_steps; ++step) {
                const float angle = (static_cast<float>(corner) + static_cast<float>(step) / corner_steps) * IM_PI * 0.5f;
                dl->PrimWriteVtx(ImVec2(centres[corner].x + std::cos(angle) * r, centres[corner].y + std::sin(angle) * r),
                                 uv, col);
            }
        }
    }
    for (int k = 0; k < layers; ++k) {
        for (int p = 0; p < ring_points; ++p) {
            const int q = (p + 1) % ring_points;
            const auto in_p = static_cast<ImDrawIdx>(first + k * ring_points + p);
            const auto in_q = static_cast<ImDrawIdx>(first + k * ring_points + q);
            const auto out_p = static_cast<ImDrawIdx>(in_p + ring_points);
            const auto out_q = static_cast<ImDrawIdx>(in_q + ring_points);
            dl->PrimWriteIdx(in_p);
            dl->PrimWriteIdx(out_p);
            dl->PrimWriteIdx(out_q);
            dl->PrimWriteIdx(in_p);
            dl->PrimWriteIdx(out_q);
            dl->PrimWriteIdx(in_q);
        }
    }
}

}  // namespace

DialogAnimationValues dialog_animation_values(double elapsed_seconds) {
    const double f64 = std::clamp(elapsed_seconds / opening_seconds, 0.0, 1.0);
    const auto f = static_cast<float>(f64);
    const float eased = 1.0f - std::min(1.0f, 1.7f * f);
    const float opacity = 1.0f - eased * eased * eased;
    const float u = f - 1.0f;
    const float scale = 0.92f + 0.08f * (1.0f + 2.35f * u * u * u + 1.35f * u * u);
    const float offset = -14.0f * (1.0f - f) * (1.0f - f) * (1.0f - f);
    return DialogAnimationValues{f, opacity, scale, offset};
}

void DialogFrame::show(ImGuiContext* ctx, const std::function<void()>& body) const {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    if (ctx != nullptr) ImGui::SetCurrentContext(ctx);
    const std::string name(window_id);
    const ImGuiID key = memory_id(name, memory_id("dialog-anim"));

    // 1. Animation progress.
    const double now = ImGui::GetTime();
    const int frame = ImGui::GetFrameCount();
    DialogAnimation* anim = widget_memory().find<DialogAnimation>(key);
    bool restarted = false;
    if (anim == nullptr) {
        anim = &widget_memory().get_or<DialogAnimation>(key, DialogAnimation{now, frame});
        restarted = true;
    }
    if (anim->last_frame + 1 < frame) {
        anim->start_time = now;
        restarted = true;
    }
    anim->last_frame = frame;
    if (restarted) anim->top_left.reset();
    const double elapsed = now - anim->start_time;
    if (std::clamp(elapsed / opening_seconds, 0.0, 1.0) < settled) request_frame();
    const DialogAnimationValues v = dialog_animation_values(elapsed);

    // 4. Placement: centred on the window, above ordinary windows.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 centre = viewport->GetWorkCenter();
    const float margin = static_cast<float>(std::clamp(static_cast<int>(inner_margin), -128, 127));
    const float rounding = round_radius(corner_radius * theme_rounding());
    const ImVec2 work_size = viewport->WorkSize;
    // A resized window places it afresh.
    if (anim->top_left && (anim->work_size.x != work_size.x || anim->work_size.y != work_size.y)) anim->top_left.reset();
    if (anim->top_left) {
        // Kept where it settled, so that the buttons do not move under the
        // pointer when the content grows or shrinks; as far up as it must
        // go to stay whole.
        ImVec2 at = *anim->top_left;
        if (const ImGuiWindow* last = ImGui::FindWindowByName(name.c_str())) {
            const float bottom = viewport->WorkPos.y + work_size.y;
            if (at.y + last->Size.y > bottom) at.y = std::max(viewport->WorkPos.y, bottom - last->Size.y);
        }
        ImGui::SetNextWindowPos(at, ImGuiCond_Always, ImVec2(0, 0));
    } else {
        ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    }
    ImGui::SetNextWindowSizeConstraints(ImVec2(width + 2 * margin, 0), ImVec2(width + 2 * margin, FLT_MAX));
    if (restarted) ImGui::SetNextWindowFocus();
    // The toolkit skips every item of a window begun at alpha 0, and with them
    // a focus request made in that frame: the opening frame starts just above.
    constexpr float kFirstFrameAlpha = 1.0f / 512.0f;
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, std::clamp(v.opacity, kFirstFrameAlpha, 1.0f) * ImGui::GetStyle().Alpha);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, rounding);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoScrollbar;
    ImGui::Begin(name.c_str(), nullptr, flags);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (keep_place && !anim->top_left && v.progress >= settled) {
        anim->top_left = window->Pos;
        anim->work_size = work_size;
    }
    ImGuiContext& g = *GImGui;
    // Keep the dialog above ordinary windows, but under its own pop-ups.
    if (!g.Windows.empty() && g.Windows.back() != window &&
        (g.Windows.back()->Flags &
         (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_ChildWindow)) == 0) {
        ImGui::BringWindowToDisplayFront(window);
    }

    // 5. Frame look: shadow, fill and border drawn under the content.
    ImDrawList* dl = window->DrawList;
    const ImVec2 frame_min = window->Pos;
    const ImVec2 frame_max(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y);
    dl->PushClipRectFullScreen();
    draw_shadow(dl, frame_min, frame_max, rounding, window_shadow());
    const ImU32 fill = ImGui::GetColorU32(to_vec4(colors::window_fill()));
    dl->AddRectFilled(frame_min, frame_max, fill, rounding);
    // Its inside once more as a plain rectangle of the same colour: the
    // renderer leaves out what a plain opaque rectangle hides (the shadow's
    // fill, the panes behind), which it cannot tell of a rounded one.
    const float inset = std::ceil(rounding * 0.3f) + 1;
    if (frame_max.x - frame_min.x > 2 * inset && frame_max.y - frame_min.y > 2 * inset)
        dl->AddRectFilled(ImVec2(frame_min.x + inset, frame_min.y + inset), ImVec2(frame_max.x - inset, frame_max.y - inset),
                          fill);
    dl->AddRect(frame_min, frame_max, ImGui::GetColorU32(to_vec4(tinted(rgb(0xE8ECF3), rgb(0x343841)))), rounding, 0,
                1.0f);
    dl->PopClipRect();

    // 6. Content of exactly `width`.
    ImGui::PushItemWidth(width);
    body();
    ImGui::PopItemWidth();

    // 7. Close button over the top-right corner.
    if (show_close_button) {
        const float right = frame_max.x, top = frame_min.y;
        const ImRect bb(ImVec2(right - 38, top + 10), ImVec2(right - 10, top + 38));
        const ImGuiID close_id = memory_id("dialog-close", memory_id(name));
        const ImVec2 cursor = window->DC.CursorPos;
        const ImVec2 cursor_max = window->DC.CursorMaxPos;
        ImGui::PushClipRect(frame_min, frame_max, false);
        if (ImGui::ItemAdd(bb, close_id)) {
            bool hovered = false, held = false;
            const bool clicked = ImGui::ButtonBehavior(bb, close_id, &hovered, &held);
            if (hovered) {
                dl->AddRectFilled(bb.Min, bb.Max, ImGui::GetColorU32(to_vec4(tinted(rgb(0xEAEEF4), rgb(0x32363F)))),
                                  radius(6));
                tooltip_text(tr("Close (Esc)"));
            }
            const Rgba cross = hovered ? pair(rgb(0x212737), rgb(0xE2E6EE)) : pair(rgb(0x586174), rgb(0xB2B9C6));
            icon_paint(dl, ImVec2(bb.Min.x + 8, bb.Min.y + 8), ImVec2(bb.Max.x - 8, bb.Max.y - 8), IconKind::Close,
                       from_imu32(ImGui::GetColorU32(to_vec4(cross))));
            if (clicked) {
                widget_memory().set<bool>(close_request_id(), true);
                request_frame();
            }
        }
        ImGui::PopClipRect();
        window->DC.CursorPos = cursor;
        window->DC.CursorMaxPos = cursor_max;
    }

    // 3. The opening transform (identity once settled).
    if (v.scale != 1.0f || v.offset_y != 0.0f) transform_window(window, v.scale, centre, v.offset_y);
    // The window takes the size of its content a frame late: content that
    // grew or shrank (a picture that arrived, a message line) needs that frame
    // even when no input comes.
    if (content_size_changed(window)) request_frame();
    ImGui::End();
    ImGui::PopStyleVar(4);
    if (ctx != nullptr) ImGui::SetCurrentContext(previous);
}

bool dialog_close_requested(ImGuiContext* ctx) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    if (ctx != nullptr) ImGui::SetCurrentContext(ctx);
    bool value = false;
    const bool found = widget_memory().take<bool>(close_request_id(), &value);
    if (ctx != nullptr) ImGui::SetCurrentContext(previous);
    return found && value;
}

void dialog_button_row(const std::function<void(RightToLeftRow&)>& buttons) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = std::max(0.0f, ImGui::GetContentRegionAvail().x);
    RightToLeftRow row(ImGui::GetID("dialog-button-row"), origin.x + width, origin.y + 22,
                       ImGui::GetStyle().ItemSpacing.x);
    buttons(row);
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(width, 44));
}

}  // namespace varnwick
