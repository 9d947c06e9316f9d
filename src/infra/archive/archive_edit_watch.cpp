/*
 * Opens a local copy in an editor and reports on a channel when its content changes.
 * start_archive_edit_worker starts a worker that runs `watch`, which sends Opened with the first
 * SHA-256 digest, then Changed for a new digest, or Failed if the start goes wrong. Time and size
 * are polled at each interval, and the content is hashed again only when a changed stamp has held
 * still. The worker and the returned WatchStopper hold copies of one CancelFlag, through which the
 * stopper ends the loop.
 */
#include "infra/archive/archive_edit_watch.hpp"

#include <thread>

#include "core/worker.hpp"
#include "infra/content_hash.hpp"
#include "infra/download_copies.hpp"
#include "platform/fd_io.hpp"
#include "platform/file_ops.hpp"
#include "platform/local_fs.hpp"

namespace varnwick {
namespace {

using Kind = ArchiveEditMessage::Kind;

struct Stamp {
    platform::TimeSpec modified;
    std::uint64_t size = 0;
    bool operator==(const Stamp&) const = default;
};

// The copy's stamp, or nothing when it is gone or no longer a regular file.
std::optional<Stamp> stamp_of(const std::string& copy) {
    auto meta = platform::stat_path(copy, platform::Follow::No);
    if (!meta || !meta->is_regular()) return std::nullopt;
    return Stamp{meta->modified, meta->size};
}

Result<std::string> digest_of(const std::string& copy, const CancelFlag& cancel) {
    auto file = platform::open_regular_for_read(copy, std::nullopt);
    if (!file) return std::move(file).take_error();
    // `file` keeps ownership of the descriptor and stays open until the hash is finished; the
    // reader only borrows the number.
    const int fd = file->get();
    return sha256_hex_of_reader(
        [fd](std::span<std::byte> buffer) {
            return platform::read_some(fd, std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()));
        },
        cancel);
}

struct WatchInput {
    Sender<ArchiveEditMessage> sender;
    std::string copy;
    std::string origin;
    std::optional<std::string> editor_command;
    RepaintNotifier repaint;
    CancelFlag cancel;
    ArchiveEditTiming timing;

    void send(Kind kind, std::string text) const {
        sender.send(ArchiveEditMessage{kind, std::move(text), {}});
        repaint.request();
    }
    void fail(Message failure) const {
        sender.send(ArchiveEditMessage{Kind::Failed, {}, std::move(failure)});
        repaint.request();
    }
    // Sleeps one interval in small steps; false once the flag is set.
    bool sleep() const {
        // Waiting in steps of at most 25 ms lets a cancelled watch end soon, however long the
        // interval is.
        const auto until = std::chrono::steady_clock::now() + timing.interval;
        while (std::chrono::steady_clock::now() < until) {
            if (cancel.is_cancelled()) return false;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                std::chrono::milliseconds(25), until - std::chrono::steady_clock::now()));
        }
        return !cancel.is_cancelled();
    }
};

void watch(const WatchInput& in) {
    auto meta = platform::stat_path(in.copy, platform::Follow::No);
    if (!meta) return in.fail(meta.error().message);
    if (!meta->is_regular()) return in.fail(msg("invalid input parameter"));
    // The stamp is taken before the hash and before the editor opens, so a save made in between
    // still shows up as a change in the loop.
    Stamp baseline{meta->modified, meta->size};
    auto first = digest_of(in.copy, in.cancel);
    if (!first) return in.fail(first.error().message);
    std::string last = *first;
    if (Status opened = open_downloaded_copy(in.origin, in.copy, in.editor_command); !opened) {
        return in.fail(opened.error().message);
    }
    in.send(Kind::Opened, last);

    bool pending = false;
    std::optional<Stamp> previous;
    while (in.sleep()) {
        const auto stamp = stamp_of(in.copy);
        if (!stamp) {
            // The copy may vanish for a moment while an editor replaces it. The watch goes on, and
            // a change must then prove itself stable from the beginning.
            pending = false;
            continue;
        }
        const bool changed = !(*stamp == baseline);
        // The first sight of a new stamp is only remembered. If the next poll finds the same
        // stamp, the file is hashed; if it finds yet another one, that becomes `previous` and the
        // wait begins again.
        if (!(pending && changed)) {
            if (changed) previous = stamp;
            pending = changed;
            continue;
        }
        if (stamp != previous) {
            previous = stamp;
            continue;
        }
        // The change has held still for a whole interval.
        auto digest = digest_of(in.copy, in.cancel);
        // A failed read is not reported: `pending` stays set, so the next poll tries again.
        if (!digest) continue;
        if (stamp_of(in.copy) != previous) continue;  // still being written
        // Saving the same content again changes the stamp but not the digest, and sends nothing.
        if (*digest != last) {
            last = *digest;
            in.send(Kind::Changed, last);
        }
        // Moving the baseline even when the digest is equal keeps the same stamp from being hashed
        // at every poll.
        baseline = *stamp;
        pending = false;
    }
}

}  // namespace

WatchStopper& WatchStopper::operator=(WatchStopper&& o) noexcept {
    if (this != &o) {
        // The watch held so far is cancelled before its flag is replaced, as nothing else here
        // would stop it. Disarming `o` then keeps its destructor from cancelling the watch just
        // taken over.
        if (armed_) flag_.cancel();
        flag_ = o.flag_;
        armed_ = o.armed_;
        o.armed_ = false;
    }
    return *this;
}

WatchStopper::~WatchStopper() {
    if (armed_) flag_.cancel();
}

ArchiveEditWatch start_archive_edit_worker(const std::string& origin, const std::string& copy,
                                           const RepaintNotifier& repaint,
                                           const std::optional<std::string>& editor_command, ArchiveEditTiming timing) {
    auto channel = make_channel<ArchiveEditMessage>();
    CancelFlag cancel;
    WatchInput input{channel.sender, copy, origin, editor_command, repaint, cancel, timing};
    // `input` is captured by value because the worker outlives this call.
    auto worker = spawn_worker("varnwick-archive-edit", kDefaultWorkerStack, [input] {
        try {
            watch(input);
        } catch (const std::exception& e) {
            input.fail(internal_error_text(e.what()));
        } catch (...) {
            input.fail(internal_error_text("unknown exception"));
        }
    });
    if (worker) {
        // The thread is not joined here; it ends by itself once the flag is set or `watch`
        // returns.
        finish_in_background(std::move(*worker));
    } else {
        // A worker that could not start is reported on the same channel, so the caller handles it
        // like any other Failed message.
        channel.sender.send(ArchiveEditMessage{Kind::Failed, {}, worker.error().message});
    }
    return ArchiveEditWatch{std::move(channel.receiver), copy, origin, {}, std::nullopt, WatchStopper(cancel), false};
}

}  // namespace varnwick
