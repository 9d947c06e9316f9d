#include "app/toolkit_text.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

#include "app/bidi_text.hpp"
#include "app/fonts.hpp"
#include "app/text_undo.hpp"

namespace varnwick {
namespace {

// Typed text the toolkit would filter, waiting for the focused edit.
struct TypedText {
    std::string pending;
    bool diverted = false;  // later text of the frame follows, to keep the order
};
TypedText& typed_text() {
    static TypedText t;
    return t;
}

struct EditCall {
    std::string* buffer;
    const TextEditOptions* options;
};

void insert_typed(ImGuiInputTextCallbackData* data) {
    TypedText& typed = typed_text();
    if (typed.pending.empty() || (data->Flags & ImGuiInputTextFlags_ReadOnly) != 0) return;
    int from = data->CursorPos;
    int to = data->CursorPos;
    if (data->HasSelection()) {
        from = std::min(data->SelectionStart, data->SelectionEnd);
        to = std::max(data->SelectionStart, data->SelectionEnd);
    }
    // Undone like any typing (the toolkit keeps no step for a callback's edit).
    if (ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetActiveID())) {
        const char* buf = data->Buf;
        const char* pending = typed.pending.data();
        undo_record_replace(*state, ImTextCountCharsFromUtf8(buf, buf + from),
                            ImTextCountCharsFromUtf8(buf + from, buf + to),
                            ImTextCountCharsFromUtf8(pending, pending + typed.pending.size()));
    }
    if (from != to) {
        data->DeleteChars(from, to - from);
        data->CursorPos = from;
    }
    data->InsertChars(data->CursorPos, typed.pending.data(), typed.pending.data() + typed.pending.size());
    typed.pending.clear();
}

int edit_callback(ImGuiInputTextCallbackData* data) {
    auto* call = static_cast<EditCall*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        call->buffer->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = call->buffer->data();
        return 0;
    }
    if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
        insert_typed(data);
        if ((call->options->flags & ImGuiInputTextFlags_CallbackAlways) == 0) return 0;
    }
    if (call->options->callback == nullptr) return 0;
    data->UserData = call->options->user_data;
    const int result = call->options->callback(data);
    data->UserData = call;
    return result;
}

struct Clipboard {
    const char* (*get)(void*) = nullptr;
    void (*set)(void*, const char*) = nullptr;
    std::string pasted;
};
Clipboard& clipboard() {
    static Clipboard c;
    return c;
}

const char* bridged_clipboard_text(void* user) {
    Clipboard& c = clipboard();
    const char* text = c.get(user);
    // Controls stay as they are: the edit drops them as it drops them from
    // any pasted text (a path copied with its line end).
    c.pasted = to_toolkit(text != nullptr ? text : "", ControlChars::Kept);
    return c.pasted.c_str();
}

void set_bridged_clipboard_text(void* user, const char* text) {
    clipboard().set(user, from_toolkit(text != nullptr ? text : "").c_str());
}

}  // namespace

bool text_edit(const char* label, std::string& bytes, const TextEditOptions& options) {
    // A multi-line edit breaks lines at "\n" and indents with tabs itself.
    const ControlChars controls = options.multiline ? ControlChars::Kept : ControlChars::Bridged;
    TextEditCache local;
    TextEditCache& cache = options.cache != nullptr ? *options.cache : local;
    if (!cache.valid || cache.bytes != bytes) {
        cache.bytes = bytes;
        cache.toolkit = to_toolkit(bytes, controls);
        // Only when the bridge has run out of private characters would an
        // edit lose what the toolkit shows as U+FFFD.
        cache.exact = toolkit_text_exact(bytes);
        cache.noted = nullptr;
        cache.valid = true;
    }
    std::string buffer = cache.toolkit;
    ImGuiInputTextFlags flags = options.flags | ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackAlways;
    if (!cache.exact) flags |= ImGuiInputTextFlags_ReadOnly;
    EditCall call{&buffer, &options};
    char* data = buffer.data();
    const std::size_t capacity = buffer.capacity() + 1;
    bool result = false;
    if (options.multiline) {
        result = ImGui::InputTextMultiline(label, data, capacity, options.size, flags, edit_callback, &call);
    } else if (options.hint != nullptr) {
        const std::string hint(toolkit_text(options.hint, ControlChars::Kept));
        note_glyphs(ImGui::GetFont(), hint);
        result = ImGui::InputTextWithHint(label, hint.c_str(), data, capacity, flags, edit_callback, &call);
    } else {
        result = ImGui::InputText(label, data, capacity, flags, edit_callback, &call);
    }
    // Toolkit text never holds NUL (the bridge maps it), so its end is exact.
    buffer.resize(std::strlen(buffer.c_str()));
    if (buffer != cache.toolkit) {
        bytes = from_toolkit(buffer);
        cache.bytes = bytes;
        cache.toolkit = std::move(buffer);
        cache.noted = nullptr;
    }
    // A new bake may put a new font where the old one was: the pointer alone
    // does not tell them apart.
    const std::size_t build = font_atlas_builds(ImGui::GetFont()->ContainerAtlas);
    if (cache.noted != ImGui::GetFont() || cache.noted_build != build) {
        note_glyphs(ImGui::GetFont(), cache.toolkit);
        cache.noted = ImGui::GetFont();
        cache.noted_build = build;
    }
    return result;
}

void text_unformatted(std::string_view text, ControlChars controls) {
    const std::string_view t = visual_text(toolkit_text(text, controls));
    note_glyphs(ImGui::GetFont(), t);
    ImGui::TextUnformatted(t.data(), t.data() + t.size());
}

void tooltip_text(std::string_view text) {
    const std::string_view t = visual_text(toolkit_text(text));
    note_glyphs(ImGui::GetFont(), t);
    ImGui::SetTooltip("%.*s", static_cast<int>(t.size()), t.data());
}

std::string widget_label(std::string_view text) {
    std::string t(visual_text(toolkit_text(text)));
    note_glyphs(ImGui::GetFont(), t);
    return t;
}

void begin_typed_text() {
    typed_text().pending.clear();
    typed_text().diverted = false;
}

void feed_typed_text(ImGuiIO& io, std::string_view typed) {
    TypedText& t = typed_text();
    const std::string_view mapped = toolkit_text(typed, ControlChars::Kept);
    if (t.diverted || mapped != typed) {
        t.pending.append(mapped);
        t.diverted = true;
        return;
    }
    io.AddInputCharactersUTF8(std::string(mapped).c_str());
}

void bridge_clipboard(ImGuiIO& io) {
    if (io.GetClipboardTextFn == bridged_clipboard_text || io.GetClipboardTextFn == nullptr ||
        io.SetClipboardTextFn == nullptr) {
        return;
    }
    clipboard().get = io.GetClipboardTextFn;
    clipboard().set = io.SetClipboardTextFn;
    io.GetClipboardTextFn = bridged_clipboard_text;
    io.SetClipboardTextFn = set_bridged_clipboard_text;
}

}  // namespace varnwick
