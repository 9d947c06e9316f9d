/*
 * Loads a reduced picture and a few facts of one file on a worker thread and passes them to the
 * interface through a channel that is polled without blocking. A changed path cancels the load
 * under way but keeps its receiver, and the next load starts only once that receiver has yielded a
 * message or reported a closed channel, so a preview waits on at most one load at a time. The
 * cancel flag does double duty: it asks the worker to stop and marks its message as out of date.
 */
#include "app/duplicates/duplicate_preview.hpp"

#include "app/language.hpp"
#include "core/worker.hpp"
#include "domain/media_path.hpp"
#include "domain/path_text.hpp"
#include "infra/preview/preview_load.hpp"
#include "platform/local_fs.hpp"

namespace varnwick {
namespace {

constexpr std::uint32_t kPreviewSide = 360;

DuplicatePreviewResult error_result(std::string text) {
    DuplicatePreviewResult r;
    r.error = std::move(text);
    return r;
}

// The times are filled in first, so a video, a cancelled load or a failed decode still returns
// them. A failed stat leaves them absent and sets no error.
DuplicatePreviewMessage load_copy(const std::string& path, const CancelFlag& cancel) {
    DuplicatePreviewMessage message;
    if (auto meta = platform::stat_path(path, platform::Follow::No)) {
        const ItemMetadata item = platform::item_metadata(*meta);
        message.result.created = item.created;
        message.result.modified = item.modified;
    }
    // Videos get their times only.
    if (!has_extension_in(path, kPhotoExtensions) || cancel.is_cancelled()) return message;
    auto decoded = preview_decode_image(path, cancel, kPreviewSide);
    if (!decoded) {
        message.result.error = word(decoded.error().message);
        return message;
    }
    message.result.date_taken = decoded->metadata.taken;
    message.result.camera = decoded->metadata.camera;
    if (auto* image = std::get_if<PreviewImage>(&decoded->content)) {
        message.result.picture_size = PictureSize{image->source_width, image->source_height};
        message.picture = std::move(image->picture);
    }
    return message;
}

}  // namespace

void duplicates_preview_reset(DuplicatePreview& preview) {
    preview.path.reset();
    preview.result.reset();
    preview.texture.reset();
    if (preview.worker) preview.worker->cancel.cancel();
}

void duplicates_preview_load(DuplicatePreview& preview, const std::string& path, const RepaintNotifier& repaint) {
    if (!preview.path || !paths_equal(*preview.path, path)) {
        duplicates_preview_reset(preview);
        preview.path = path;
    }
    if (preview.worker) {
        DuplicatePreviewMessage message;
        const RecvStatus status = preview.worker->receiver.try_recv(message);
        if (status == RecvStatus::Empty) return;
        // Must be read before the flag is cancelled below, or every message would count as
        // superseded. Going from copy A to B and back to A also lands here: the path matches
        // again, but the old load stays cancelled and A is loaded afresh.
        const bool superseded = preview.worker->cancel.is_cancelled();
        if (status == RecvStatus::Disconnected) {
            if (!superseded) preview.result = error_result(std::string(tr("Preview interrupted")));
        } else if (!superseded) {
            preview.texture =
                message.picture ? std::make_shared<PictureTexture>(*message.picture) : std::shared_ptr<PictureTexture>();
            preview.result = std::move(message.result);
        }
        preview.worker->cancel.cancel();
        preview.worker.reset();
    }
    // An error counts as a result too, so a failed load is not retried every frame. After a
    // superseded message there is none, and the load for the current path starts in this same
    // call.
    if (preview.result) return;
    auto channel = make_channel<DuplicatePreviewMessage>();
    CancelFlag cancel;
    auto started = spawn_worker("duplicate-preview", kDefaultWorkerStack,
                                [tx = std::move(channel.sender), path, cancel, repaint]() mutable {
                                    tx.send(load_copy(path, cancel));
                                    tx = {};
                                    repaint.request();
                                });
    if (!started) {
        preview.result = error_result(word(started.error().message));
        return;
    }
    finish_in_background(std::move(*started));
    preview.worker = std::make_shared<DuplicatePreviewWorker>(DuplicatePreviewWorker{std::move(channel.receiver), cancel});
}

}  // namespace varnwick
