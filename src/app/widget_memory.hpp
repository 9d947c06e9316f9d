#pragma once
// App-owned memory of widgets between frames, keyed by the toolkit's ids,
// and the frame requests of running animations.

#include <any>
#include <string_view>
#include <unordered_map>

typedef unsigned int ImGuiID;

namespace varnwick {

class WidgetMemory {
public:
    template <class T>
    T* find(ImGuiID id) {
        auto it = values_.find(id);
        return it == values_.end() ? nullptr : std::any_cast<T>(&it->second);
    }
    template <class T>
    T& get_or(ImGuiID id, T initial) {
        auto it = values_.find(id);
        if (it == values_.end() || std::any_cast<T>(&it->second) == nullptr) {
            it = values_.insert_or_assign(id, std::any(std::move(initial))).first;
        }
        return *std::any_cast<T>(&it->second);
    }
    template <class T>
    void set(ImGuiID id, T value) {
        values_.insert_or_assign(id, std::any(std::move(value)));
    }
    // Removes the value and returns it when it was of that type.
    template <class T>
    bool take(ImGuiID id, T* out) {
        auto it = values_.find(id);
        if (it == values_.end()) return false;
        T* v = std::any_cast<T>(&it->second);
        const bool found = v != nullptr;
        if (found && out != nullptr) *out = std::move(*v);
        values_.erase(it);
        return found;
    }
    void remove(ImGuiID id) { values_.erase(id); }
    void clear() { values_.clear(); }

private:
    std::unordered_map<ImGuiID, std::any> values_;
};

// The memory of the current toolkit context.
WidgetMemory& widget_memory();
// Drops the memory of the current context (before the context is destroyed).
void release_widget_memory();

// An id from a fixed text (and an optional second part), independent of the
// id stack, like the toolkit's per-window memory keys.
ImGuiID memory_id(std::string_view text);
ImGuiID memory_id(std::string_view text, ImGuiID seed);

// Moves a value linearly towards `on` (1) or off (0) over `seconds` with the
// frame time and returns it; asks for frames while it moves.
float animate_bool(ImGuiID id, bool on, float seconds);

// Frame requests: widgets ask, the main loop takes the request after drawing.
void request_frame();
bool take_frame_request();

}  // namespace varnwick
