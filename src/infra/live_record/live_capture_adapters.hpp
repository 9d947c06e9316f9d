#pragma once
// How a live session feeds the recorder and the replay buffer: the sinks its
// receivers push into, over a running recording and a replay buffer, and the
// start of a recording in the session's two steps.
#include <cstddef>
#include <memory>
#include <string>

#include "infra/live/live_capture_sinks.hpp"
#include "infra/live/live_session.hpp"
#include "infra/live_record/recording.hpp"
#include "infra/live_record/replay_buffer.hpp"

namespace varnwick {

std::shared_ptr<LiveRecordingSink> live_recording_sink(std::shared_ptr<RecordingSink> sink);
std::shared_ptr<LiveReplaySink> live_replay_sink(std::shared_ptr<ReplayBuffer> buffer);

// The encoder is set up outside the session's lock; a session that left its
// running state meanwhile refuses the recording, which is then ended and its
// files removed.
Result<RecordingHandle, RecordingError> recording_start_for_session(LiveSession& session, const std::string& mp4_path,
                                                                    std::size_t width, std::size_t height,
                                                                    bool lossless_audio);

}  // namespace varnwick
