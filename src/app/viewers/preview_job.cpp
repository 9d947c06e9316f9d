/*
 * Loads one preview on a worker thread and brings its single answer back to the interface thread.
 * preview_start makes the job, hands the worker the sending end of a channel and returns at once.
 * preview_poll is then called frame after frame until it returns false, and by then the job holds
 * either an error or the loaded content. The worker never touches the job itself: the two share
 * only the channel and the cancel flag, so the job can be dropped while a load still runs.
 */
#include "app/viewers/preview_job.hpp"

#include <fmt/format.h>

#include "app/language.hpp"
#include "core/worker.hpp"
#include "infra/preview/preview_load.hpp"

namespace varnwick {

std::string preview_interrupted_text() { return std::string(tr("Preview was interrupted")); }

std::shared_ptr<PreviewJob> preview_start(const std::string& request, bool photo_mode) {
    auto shared = std::make_shared<PreviewJob>();
    // The lambda below gets its own copies of the path and the cancel flag and no pointer to the
    // job, since the job may be gone before the load ends.
    PreviewJob& job = *shared;
    job.request = request;
    auto channel = make_channel<PreviewMessage>();
    job.results = std::move(channel.receiver);
    auto worker =
        spawn_worker("varnwick-preview", kDefaultWorkerStack,
                     [path = request, cancel = job.cancel, photo_mode, tx = std::move(channel.sender)]() mutable {
                         // Filled on each path below, by content, by a returned error or by a
                         // caught exception, so the dereference before sending holds a value.
                         std::optional<PreviewMessage> message;
                         try {
                             auto content = preview_load(path, cancel, photo_mode);
                             if (content)
                                 message.emplace(std::move(*content));
                             else
                                 message.emplace(word(content.error().message));
                         } catch (const std::exception& e) {
                             message.emplace(word(internal_error_text(e.what())));
                         } catch (...) {
                             message.emplace(word(internal_error_text("unknown exception")));
                         }
                         // The viewer polls while it loads; a closed viewer wants nothing.
                         if (!cancel.is_cancelled()) tx.send(std::move(*message));
                     });
    // With no worker, loading stays false and the error is already set, so the first frame shows
    // the reason and no poll waits for an answer.
    if (!worker.ok()) {
        job.error = word(worker.error().message);
        return shared;
    }
    // The job keeps no handle to the worker; from here on it can only cancel it or hear from it
    // through the channel.
    finish_in_background(std::move(*worker));
    job.loading = true;
    return shared;
}

bool preview_poll(PreviewJob& job) {
    // A finished or never started job leaves here without reading the channel, so further calls
    // change nothing.
    if (!job.loading) return false;
    PreviewMessage message;
    switch (job.results.try_recv(message)) {
        case RecvStatus::Empty:
            return true;
        // The sender went away without a message, as happens when the worker sees the cancel flag
        // and skips its send.
        case RecvStatus::Disconnected:
            job.error = preview_interrupted_text();
            job.loading = false;
            return false;
        case RecvStatus::Value:
            break;
    }
    job.loading = false;
    if (auto* error = std::get_if<std::string>(&message)) {
        job.error = std::move(*error);
        return false;
    }
    auto& content = std::get<PreviewContent>(message);
    // Taken before the visit, which moves parts out of the content; a picture replaces this line
    // with one that leads with its source size, such as "640 × 400 · …".
    job.info = word(preview_info(content));
    std::visit(
        [&](auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, PreviewText>) {
                job.text = word(c.text);
            } else if constexpr (std::is_same_v<T, PreviewBytes>) {
                job.bytes = std::move(c.bytes);
            } else if constexpr (std::is_same_v<T, PreviewCartridge>) {
                job.cartridge = std::move(c.header);
            } else {
                job.info = fmt::format("{} × {} · {}", c.source_width, c.source_height, word(c.info));
                job.source_width = c.source_width;
                job.source_height = c.source_height;
                // The upload happens here and not in the worker, because textures are made on the
                // interface thread.
                job.texture = PictureTexture(c.picture);
            }
        },
        content);
    return false;
}

}  // namespace varnwick
