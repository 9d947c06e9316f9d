/*
 * Decodes one file into a small picture on a worker thread and sends the result back over a
 * channel. Failures, exceptions included, come out as an empty optional.
 */
#include "app/thumbnails/thumbnail_worker.hpp"

#include <utility>
#include <variant>

#include "core/cancel.hpp"
#include "core/worker.hpp"
#include "infra/preview/preview_load.hpp"

namespace varnwick {

std::optional<Picture> thumbnail_picture_load(const std::string& path) {
    try {
        const CancelFlag never;
        auto content = preview_load_file(path, never, kThumbnailMaxSide);
        if (!content) return std::nullopt;
        // A file may load as another kind of preview; only an image with both sides above zero
        // passes.
        auto* image = std::get_if<PreviewImage>(&*content);
        if (image == nullptr || image->picture.width == 0 || image->picture.height == 0) return std::nullopt;
        return std::move(image->picture);
    } catch (...) {
        // A file that breaks the decoder shows its icon like any other failure.
        return std::nullopt;
    }
}

ThumbnailStarter thumbnail_thread_starter(RepaintNotifier repaint) {
    return [repaint = std::move(repaint)](const std::string& path, Sender<ThumbnailMessage> reply) {
        auto worker =
            spawn_worker("file-thumbnail", kDefaultWorkerStack, [path, reply = std::move(reply), repaint]() mutable {
                // The answer is sent and the sender released before the repaint is requested, so
                // the frame this wakes can already collect it.
                reply.send(thumbnail_picture_load(path));
                reply.reset();
                repaint.request();
            });
        if (!worker) return false;
        finish_in_background(std::move(*worker));
        return true;
    };
}

}  // namespace varnwick
