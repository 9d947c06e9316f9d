/*
 * Turns a replay snapshot into files on a worker thread and hands the outcome to a caller that
 * polls for it. The worker settles the PNG first, then replay_save encodes the recording in a
 * temporary folder and places PNG, WAV and MP4 in that order, taking back the earlier ones when a
 * later one fails. Worker and caller meet only in the shared State, whose mutex covers both the
 * outcome and the flag that it has ended.
 */
#include "infra/live_record/replay_save.hpp"

#include <filesystem>
#include <mutex>

#include "core/queue.hpp"
#include "core/worker.hpp"
#include "domain/language_format.hpp"
#include "infra/live_record/recording.hpp"
#include "infra/live_record/screenshot.hpp"
#include "infra/live_record/wav_writer.hpp"
#include "platform/file_ops.hpp"
#include "platform/safe_replace.hpp"

namespace varnwick {
namespace {

// A dot counts as the start of an extension only after the last slash: "/cap/x.mp4" becomes
// "/cap/x.png", while "/a.b/clip" keeps its whole path and becomes "/a.b/clip.png".
std::string with_extension(const std::string& path, std::string_view ext) {
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    std::string stem =
        (dot == std::string::npos || (slash != std::string::npos && dot < slash)) ? path : path.substr(0, dot);
    return stem + "." + std::string(ext);
}

// Removes the temporary folder with whatever is left in it, on every way out.
struct TempFolderGuard {
    std::string path;
    ~TempFolderGuard() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

// Every entry with its own time; a full queue waits, so nothing of the replay
// is dropped.
void feed_snapshot(RecordingHandle& recording, const ReplaySnapshot& snapshot) {
    // This sender is local and gone when the function returns, before recording_finish is called.
    // The encoder sees the end of the queue only once every sender is gone, so one kept longer
    // would hold it up.
    auto sender = recording.sink()->sender_copy();
    if (!sender) return;
    for (const auto& entry : snapshot) {
        RecordingItem item{entry.timestamp, RecordingSound{}};
        if (auto* p = std::get_if<ReplayPicture>(entry.sample.get())) {
            // Pictures are unpacked one at a time, and put_waiting holds the loop while the queue
            // is full. The much larger RGB copies are therefore bounded by the queue's room, not
            // by the length of the replay.
            item.payload = video_frame_to_rgb(p->packed);
        } else {
            const auto& s = std::get<ReplaySound>(*entry.sample);
            item.payload = RecordingSound{s.samples, s.sequence};
        }
        if (!sender->put_waiting(std::move(item))) break;  // the encoder ended: its error comes with finish
    }
}

}  // namespace

Result<void, std::string> replay_save(const ReplaySnapshot& snapshot, const std::string& output_path,
                                      const std::optional<std::string>& png, bool lossless_audio) {
    std::string folder = platform::parent_of(output_path);
    if (folder.empty()) return std::string(tr("Missing capture folder"));
    // The temporary folder sits inside the capture folder so that the final renames normally stay
    // on one file system; a rename cannot cross to another.
    auto temp = platform::make_temp_dir(folder + "/.tmp");
    if (!temp) return temp.error().text;
    TempFolderGuard guard{*temp};

    auto slash = output_path.rfind('/');
    std::string name = slash == std::string::npos ? output_path : output_path.substr(slash + 1);
    if (name.empty()) return std::string(tr("Missing recording name"));
    std::string temp_mp4 = *temp + "/" + name;

    const ReplayPicture* first_picture = nullptr;
    // Trimming can leave sound at the front, so the first picture has to be searched for. Finding
    // one also proves that the snapshot is not empty, which front() below relies on.
    for (const auto& e : snapshot) {
        if ((first_picture = std::get_if<ReplayPicture>(e.sample.get()))) break;
    }
    if (!first_picture) return std::string(tr("Replay contains no frames"));
    // At 192 bytes a line, 52,224 packed bytes give 272 lines. The first picture can speak for all
    // of them because replay_push empties the buffer when the size changes.
    std::size_t height = first_picture->packed.size() / kVideoPackedLine;

    auto recording = recording_start(temp_mp4, kVideoWidth, height, snapshot.front().timestamp, lossless_audio);
    if (!recording) return recording.error();
    feed_snapshot(*recording, snapshot);
    if (auto st = recording_finish(*recording); !st) return st.error();

    std::string png_path = with_extension(output_path, "png");
    std::string wav_path = with_extension(output_path, "wav");
    // Remembers that this call wrote the PNG, so the clean-up below leaves that name alone when no
    // PNG was asked for.
    bool png_placed = false;
    if (png) {
        auto st = platform::safe_write_bytes(png_path, platform::SafeWriteOptions::capture(), *png);
        if (!st) return st.error().text;
        png_placed = true;
    }
    if (lossless_audio) {
        if (auto st = platform::rename_noreplace(wav_path_for(temp_mp4), wav_path); !st) {
            if (png_placed) (void)platform::remove_file(png_path);
            return st.error().text;
        }
    }
    // The MP4 is placed last, so its name appears only once its companions are there. Getting this
    // far with lossless audio means the WAV rename succeeded, so the file removed on failure is
    // the one just placed.
    if (auto st = platform::rename_noreplace(temp_mp4, output_path); !st) {
        if (png_placed) (void)platform::remove_file(png_path);
        if (lossless_audio) (void)platform::remove_file(wav_path);
        return st.error().text;
    }
    return {};
}

ReplaySaveOutcome live_replay_save_worker(ReplaySaveJob job) {
    std::optional<std::string> png;
    std::optional<std::string> png_missing;
    ReplayPictureResult picture = std::string();
    // A timeout and a channel that ended without a value are treated alike: the reason is noted
    // and the save goes on.
    if (job.picture.recv_timeout(picture, job.picture_wait) != RecvStatus::Value) {
        png_missing = std::string(tr("Could not capture the replay screenshot"));
    } else if (!picture) {
        png_missing = picture.error();
    } else if (auto encoded = live_screenshot_png(picture.value()); encoded) {
        png = std::move(encoded).value();
    } else {
        png_missing = encoded.error().text;
    }
    // Assigning an empty receiver gives up this end of the channel now, rather than after the long
    // encoding.
    job.picture = Receiver<ReplayPictureResult>();

    auto saved = replay_save(job.snapshot, job.output_path, png, job.lossless_audio);
    if (job.request_repaint) job.request_repaint();
    if (!saved) return saved.error();
    return ReplaySaved{job.output_path, png_missing};
}

// Owned jointly by the run and the thread's closure, so the thread can still store its outcome
// after the run has been destroyed.
struct ReplaySaveRun::State {
    std::mutex mutex;
    bool ended = false;
    std::optional<ReplaySaveOutcome> outcome;
};

ReplaySaveRun::~ReplaySaveRun() {
    if (thread_.joinable()) finish_in_background(std::move(thread_));
}

// Needs a run that has not been moved from, as the move leaves state_ null.
bool ReplaySaveRun::finished() const {
    std::lock_guard lk(state_->mutex);
    return state_->ended;
}

Result<ReplaySaveRun, std::string> live_screen_spawn_replay_save(ReplaySaveJob job) {
    ReplaySaveRun run;
    run.state_ = std::make_shared<ReplaySaveRun::State>();
    // The job sits behind a shared_ptr, so a copy of the closure shares it instead of copying the
    // snapshot and the receiver.
    auto thread = spawn_worker("ultimate-save-replay", kDefaultWorkerStack,
                               [state = run.state_, job = std::make_shared<ReplaySaveJob>(std::move(job))] {
        // Copied before the job is moved into the worker function; after a fault the job's own
        // callback is no longer there to call.
        const std::function<void()> repaint = job->request_repaint;
        std::optional<ReplaySaveOutcome> outcome;
        bool faulted = false;
        try {
            outcome = live_replay_save_worker(std::move(*job));
        } catch (...) {
            const std::string what = current_exception_text();
            report_worker_failure("ultimate-save-replay", what);
            outcome = ReplaySaveOutcome(word(current_language(), internal_error_text(what)));
            faulted = true;
        }
        {
            std::lock_guard lk(state->mutex);
            state->outcome = std::move(outcome);
            state->ended = true;
        }
        // The worker asks for a frame when it ends; a fault skipped that.
        if (faulted && repaint) repaint();
    });
    if (!thread) return thread.error().text;
    run.thread_ = std::move(thread).value();
    return run;
}

// The argument is an optional around a result: the first test asks whether an outcome arrived at
// all, the second whether it is an error.
std::string replay_save_message(const std::optional<ReplaySaveOutcome>& outcome) {
    if (!outcome) return trf("Replay failed: {}", std::string(tr("Replay worker stopped")));
    if (!*outcome) return trf("Replay failed: {}", outcome->error());
    const auto& saved = outcome->value();
    if (saved.png_missing) {
        return trf("Replay saved without PNG: {}. {}", saved.output_path, *saved.png_missing);
    }
    return trf("Replay and PNG saved: {}", saved.output_path);
}

std::optional<std::string> live_replay_save_result(std::optional<ReplaySaveRun>& running) {
    if (!running || !running->finished()) return std::nullopt;
    // The flag is set at the very end of the thread's work, so this join waits briefly at most and
    // does not hold up the frame for the encoding.
    running->thread_.join();
    std::optional<ReplaySaveOutcome> outcome;
    {
        std::lock_guard lk(running->state_->mutex);
        outcome = std::move(running->state_->outcome);
    }
    // Emptying the slot comes after the outcome was moved out, and makes the next call return
    // nothing, so each save reports once.
    running.reset();
    return replay_save_message(outcome);
}

}  // namespace varnwick
