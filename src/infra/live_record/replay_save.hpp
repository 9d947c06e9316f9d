#pragma once
// Saving the replay buffer: an MP4 of the kept pictures and sound, the PNG of
// the current picture and, with lossless audio, a WAV of the device's own
// samples, side by side in the capture folder. The save runs on its own
// thread "ultimate-save-replay"; everything is first written into a
// temporary folder and moved into place without replacing anything.
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "core/worker.hpp"
#include "domain/message.hpp"
#include "domain/result.hpp"
#include "infra/live_record/replay_buffer.hpp"
#include "infra/preview/picture.hpp"

namespace varnwick {

// The capture's picture for the PNG, or its error text.
using ReplayPictureResult = Result<Picture, std::string>;

// Writes the files; without `png` the MP4 (and WAV) alone. The kept packed
// pictures are turned into RGB as the live view shows them.
Result<void, Message> replay_save(const ReplaySnapshot& snapshot, const std::string& output_path,
                                      const std::optional<std::string>& png, bool lossless_audio);

struct ReplaySaveJob {
    ReplaySnapshot snapshot;
    std::string output_path;  // ".../C64_Replay_{time}.mp4"
    bool lossless_audio = false;
    std::function<void()> request_repaint;
    Receiver<ReplayPictureResult> picture;
    std::chrono::milliseconds picture_wait{5000};
};

struct ReplaySaved {
    std::string output_path;
    // Why the PNG is missing: the replay itself was saved without it.
    std::optional<Message> png_missing;
};
using ReplaySaveOutcome = Result<ReplaySaved, Message>;

// The thread body: waits for the picture, encodes the PNG, saves. A picture
// that does not come (or cannot be encoded) costs the PNG, not the replay.
ReplaySaveOutcome live_replay_save_worker(ReplaySaveJob job);

// A running save: its thread and the slot its outcome lands in.
class ReplaySaveRun {
public:
    ReplaySaveRun(ReplaySaveRun&&) noexcept = default;
    ReplaySaveRun& operator=(ReplaySaveRun&&) noexcept = default;
    // A save still running when its owner goes finishes on its own; the
    // program's exit waits for it within the exit bound.
    ~ReplaySaveRun();
    bool finished() const;

private:
    struct State;
    ReplaySaveRun() = default;
    friend Result<ReplaySaveRun, Message> live_screen_spawn_replay_save(ReplaySaveJob job);
    friend std::optional<Message> live_replay_save_result(std::optional<ReplaySaveRun>& running);
    std::shared_ptr<State> state_;
    WorkerThread thread_;
};

Result<ReplaySaveRun, Message> live_screen_spawn_replay_save(ReplaySaveJob job);

// Called every frame: when the running save has ended, takes it out and
// gives its status message in the interface language; nothing while it runs.
std::optional<Message> live_replay_save_result(std::optional<ReplaySaveRun>& running);

// The status message of a save's outcome (an ended thread without an outcome
// is "Replay worker stopped").
Message replay_save_message(const std::optional<ReplaySaveOutcome>& outcome);

}  // namespace varnwick
