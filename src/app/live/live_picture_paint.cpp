/*
 * Queues the live picture into a draw list, plainly or through the GL program, and keeps one
 * program state per ImGui context. Painting with effects only records the rectangle and settings;
 * the callback runs later, while the frame is rendered, and there builds the program if needed,
 * converts to framebuffer pixels and draws. A failed build therefore becomes known after the frame
 * that caused it, and later paints read the stored outcome and stay plain. Capturing skips the
 * queue and builds and draws at once.
 */
#include "app/live/live_picture_paint.hpp"

#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace varnwick {

namespace {

// One per toolkit context: the build outcome, set once, and the paints of
// the frame being drawn (a callback runs while the frame is rendered, after
// the code that queued it has returned).
struct LivePictureState {
    std::once_flag built;
    // Empty until a build has been tried, which is different from holding an error.
    std::optional<Result<LivePictureProgram, std::string>> outcome;
    int frame = -1;
    // Held by pointer because queued callbacks keep raw addresses, which must not move when the
    // vector grows.
    std::vector<std::unique_ptr<struct LivePicturePaint>> paints;
};

struct LivePicturePaint {
    std::shared_ptr<LivePictureState> state;
    LivePictureDraw draw;
    ImVec2 min;
    ImVec2 max;
};

// Guards the map alone. The states are used after it is released, so a slow program build does not
// hold it.
std::mutex g_states_lock;
std::map<ImGuiContext*, std::shared_ptr<LivePictureState>> g_states;

// Without `create`, a context that has never needed effects gets null instead of an empty state,
// so merely asking for an error leaves no entry behind.
std::shared_ptr<LivePictureState> picture_state(bool create) {
    const std::lock_guard lock(g_states_lock);
    ImGuiContext* context = ImGui::GetCurrentContext();
    auto found = g_states.find(context);
    if (found != g_states.end()) return found->second;
    if (!create) return nullptr;
    auto state = std::make_shared<LivePictureState>();
    g_states.emplace(context, state);
    return state;
}

// May compile shaders on the first call, so the GL context must be current. Later calls return the
// same outcome, errors included.
const Result<LivePictureProgram, std::string>& built_program(LivePictureState& state) {
    std::call_once(state.built, [&state] { state.outcome = live_picture_program(); });
    return *state.outcome;
}

bool build_failed(const LivePictureState& state) { return state.outcome && !state.outcome->ok(); }

unsigned gl_texture_of(ImTextureID id) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(id)); }

void paint_plain(ImDrawList* list, ImVec2 min, ImVec2 max, const LivePictureTexture& texture,
                 const LiveSourceRect& visible) {
    // Texture coordinates are fractions of these sizes, so an empty texture must not reach the
    // divisions.
    if (texture.width <= 0 || texture.height <= 0) return;
    const ImVec2 uv0(visible.left / texture.width, visible.top / texture.height);
    const ImVec2 uv1(visible.right / texture.width, visible.bottom / texture.height);
    list->AddImage(texture.id, min, max, uv0, uv1, IM_COL32_WHITE);
}

// The toolkit's renderer has its viewport over the whole framebuffer and
// the scissor of the previous command; the picture sets its own from the
// rectangle and the command's clip, and the reset command queued after it
// gives the renderer its state back.
void run_picture_paint(const ImDrawList*, const ImDrawCmd* command) {
    auto* paint = static_cast<LivePicturePaint*>(command->UserCallbackData);
    const auto& program = built_program(*paint->state);
    // Returning here leaves whatever lies underneath, which in the building frame is the plain
    // picture.
    if (!program.ok() || paint->draw.texture == 0) return;
    const ImDrawData* data = ImGui::GetDrawData();
    const ImVec2 origin = data ? data->DisplayPos : ImVec2(0, 0);
    const ImVec2 scale = data ? data->FramebufferScale : ImGui::GetIO().DisplayFramebufferScale;
    const float framebuffer_height = (data ? data->DisplaySize.y : ImGui::GetIO().DisplaySize.y) * scale.y;
    const auto px = [](float v) { return static_cast<int>(std::lround(v)); };
    const int x = px((paint->min.x - origin.x) * scale.x);
    // GL counts from the bottom, so the lower edge is flipped: in a display 800 high at scale 2, a
    // picture ending at 500 starts at 1600 - 1000 = 600.
    const int y = px(framebuffer_height - (paint->max.y - origin.y) * scale.y);
    const int w = px((paint->max.x - paint->min.x) * scale.x);
    const int h = px((paint->max.y - paint->min.y) * scale.y);
    if (w <= 0 || h <= 0) return;
    const ImVec4 clip = command->ClipRect;
    live_picture_viewport(x, y, w, h, px((clip.x - origin.x) * scale.x), px(framebuffer_height - (clip.w - origin.y) * scale.y),
                      px((clip.z - clip.x) * scale.x), px((clip.w - clip.y) * scale.y));
    LivePictureDraw draw = paint->draw;
    draw.output_width = static_cast<float>(w);
    draw.output_height = static_cast<float>(h);
    live_picture_gl_calls(program.value(), draw);
}

}  // namespace

void live_picture_paint(ImDrawList* list, ImVec2 min, ImVec2 max, const LivePictureTexture& texture,
                        const LiveSourceRect& visible, const LivePicture& picture) {
    if (!live_picture_has_effects(picture)) {
        paint_plain(list, min, max, texture, visible);
        return;
    }
    auto state = picture_state(true);
    const bool unbuilt = !state->outcome;
    // Underneath the first callback lies the plain picture, so the frame
    // that builds the program shows a picture even when the build fails.
    if (unbuilt || build_failed(*state)) paint_plain(list, min, max, texture, visible);
    if (build_failed(*state)) return;
    const int frame = ImGui::GetFrameCount();
    // The first effect picture of a new frame drops the previous frame's paints, whose callbacks
    // are done by then. Further pictures in the same frame are added beside it.
    if (state->frame != frame) {
        state->paints.clear();
        state->frame = frame;
    }
    auto paint = std::make_unique<LivePicturePaint>();
    paint->state = state;
    paint->draw = {gl_texture_of(texture.id), texture.width, texture.height, visible, 0, 0, picture};
    paint->min = min;
    paint->max = max;
    list->AddCallback(run_picture_paint, paint.get());
    list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    // Moving the pointer does not move the paint, so the address given to the callback stays
    // valid.
    state->paints.push_back(std::move(paint));
}

std::optional<std::string> live_picture_build_error() {
    const auto state = picture_state(false);
    if (!state || !build_failed(*state)) return std::nullopt;
    return state->outcome->error();
}

Result<LiveRgbaPicture, std::string> live_picture_capture_now(const LivePictureTexture& texture,
                                                             const LiveSourceRect& visible,
                                                             const LivePicture& picture, float width, float height) {
    const auto state = picture_state(true);
    const auto& program = built_program(*state);
    if (!program.ok()) return program.error();
    if (texture.id == nullptr) return std::string("Missing video texture");
    // Width and height go in as the output size, so the capture is independent of the size in the
    // window.
    const LivePictureDraw draw{gl_texture_of(texture.id), texture.width, texture.height, visible, width, height,
                               picture};
    return live_picture_capture(program.value(), draw);
}

void live_picture_free_gl() {
    std::shared_ptr<LivePictureState> state;
    {
        const std::lock_guard lock(g_states_lock);
        const auto found = g_states.find(ImGui::GetCurrentContext());
        if (found == g_states.end()) return;
        state = found->second;
        // Once removed, a later paint in this context starts a fresh state and builds again.
        g_states.erase(found);
    }
    // Each paint holds a shared pointer to the state that owns it, so clearing them breaks the
    // cycle that would keep the state alive. Callbacks already queued point into these paints, so
    // this must not run between painting and rendering a frame.
    state->paints.clear();
    if (state->outcome && state->outcome->ok()) live_picture_program_free(state->outcome->value());
}

}  // namespace varnwick
