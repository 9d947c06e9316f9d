#pragma once
// One preview load as the viewer keeps it: the worker's answer channel, the
// cancel flag, and what arrived (a text, bytes, a cartridge or a picture
// uploaded as a texture). Dropping the job cancels its worker.
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/toolkit_text.hpp"
#include "app/viewers/hex_view.hpp"
#include "app/viewers/texture_store.hpp"
#include "core/cancel.hpp"
#include "core/channel.hpp"
#include "infra/preview/preview_content.hpp"

namespace varnwick {

// The worker's one message: the content or an error text.
using PreviewMessage = std::variant<PreviewContent, std::string>;

struct PreviewJob {
    HexViewState hex_state;
    Receiver<PreviewMessage> results;
    PictureTexture texture;
    std::string request;
    std::string info;
    std::optional<CrtHeader> cartridge;
    std::optional<std::vector<std::uint8_t>> bytes;
    std::optional<std::string> text;
    std::optional<std::string> error;
    CancelFlag cancel;
    float zoom = 1.0f;
    bool loading = false;
    bool fit = true;
    // The text's field keeps its toolkit form between frames.
    TextEditCache text_field;
    std::uint32_t source_width = 0;
    std::uint32_t source_height = 0;

    PreviewJob() = default;
    PreviewJob(const PreviewJob&) = delete;
    PreviewJob& operator=(const PreviewJob&) = delete;
    ~PreviewJob() { cancel.cancel(); }
};

// Starts the "preview" worker for one file and returns at once. A thread that
// cannot start leaves its reason in `error`.
std::shared_ptr<PreviewJob> preview_start(const std::string& request, bool photo_mode);

// Takes the worker's answer when there is one, without waiting. Returns true
// while the job is still loading.
bool preview_poll(PreviewJob& job);

// "Preview was interrupted".
std::string preview_interrupted_text();

}  // namespace varnwick
