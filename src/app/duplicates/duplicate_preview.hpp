#pragma once
// The small picture of the selected copy in the duplicates window and the
// facts shown beside it, loaded on the "duplicate-preview" thread. Work for a
// copy that is no longer selected is thrown away; the interface never waits.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/viewers/texture_store.hpp"
#include "core/cancel.hpp"
#include "core/channel.hpp"
#include "core/repaint.hpp"
#include "domain/file_entry.hpp"
#include "infra/preview/picture.hpp"

namespace varnwick {

struct DuplicatePreviewResult {
    std::optional<std::string> date_taken;
    std::optional<std::string> camera;
    std::optional<std::string> error;
    OptFileTime created;
    OptFileTime modified;
    std::optional<PictureSize> picture_size;  // before it was reduced
};

struct DuplicatePreviewMessage {
    DuplicatePreviewResult result;
    std::optional<Picture> picture;  // at most 360 pixels on its longer side
};

struct DuplicatePreviewWorker {
    Receiver<DuplicatePreviewMessage> receiver;
    CancelFlag cancel;
};

struct DuplicatePreview {
    std::shared_ptr<PictureTexture> texture;
    std::shared_ptr<DuplicatePreviewWorker> worker;
    std::optional<std::string> path;
    std::optional<DuplicatePreviewResult> result;  // absent while loading
};

// Called every frame with the selected copy: starts, keeps or collects its load.
void duplicates_preview_load(DuplicatePreview& preview, const std::string& path, const RepaintNotifier& repaint);
// Forgets the copy; a running worker is asked to stop and collected later.
void duplicates_preview_reset(DuplicatePreview& preview);

}  // namespace varnwick
