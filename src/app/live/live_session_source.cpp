/*
 * Puts a live session behind the picture-source interface that the live view polls. The
 * constructor leaves either a session or a start error, and the methods here test session_ to tell
 * which one they have. Pixels are moved out of the session's frame, not copied, and the session's
 * phases are mapped to the view's own enum.
 */
#include "app/live/live_session_source.hpp"

#include "app/language.hpp"

namespace varnwick {

LiveSessionSource::LiveSessionSource(std::shared_ptr<UltimateClient> client, std::string device_host,
                                     RepaintNotifier repaint, LiveAudioStart audio_start) {
    auto started = live_session_start(std::move(client), std::move(device_host), std::move(repaint),
                                       std::move(audio_start));
    if (started.ok()) {
        session_ = std::move(started).value();
    } else {
        start_error_ = started.error();
    }
}

LiveSessionSource::~LiveSessionSource() {
    if (session_) session_->stop();
}

LiveStreamPhase LiveSessionSource::phase() const {
    if (!session_) return LiveStreamPhase::Failed;
    switch (session_->phase().kind) {
        case LivePhase::Kind::Starting: return LiveStreamPhase::Starting;
        case LivePhase::Kind::Running: return LiveStreamPhase::Running;
        case LivePhase::Kind::Stopping: return LiveStreamPhase::Stopping;
        case LivePhase::Kind::Stopped: return LiveStreamPhase::Stopped;
        case LivePhase::Kind::Failed: break;
    }
    // A failed session leaves the switch by its break and ends here, as would a kind that has no
    // case above, so an unknown state shows as a failure.
    return LiveStreamPhase::Failed;
}

std::string LiveSessionSource::failure() const {
    if (!session_) return word(start_error_);
    return word(session_->phase().text);
}

std::optional<LiveVideoFrame> LiveSessionSource::take_frame() {
    if (!session_) return std::nullopt;
    auto frame = session_->take_frame();
    if (!frame) return std::nullopt;
    LiveVideoFrame out;
    out.width = static_cast<int>(frame->width);
    out.height = static_cast<int>(frame->height);
    out.rgb = std::move(frame->pixels);
    return out;
}

}  // namespace varnwick
