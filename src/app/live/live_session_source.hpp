#pragma once
// The live view's picture source over the device's live session: starting
// it asks the device for its streams, dropping it tells the device to stop
// them (the session's thread does that on its own, the window never waits).
#include <memory>
#include <string>

#include "app/live/live_screen.hpp"
#include "core/repaint.hpp"
#include "infra/live/live_session.hpp"

namespace varnwick {

class LiveSessionSource final : public LivePictureSource {
public:
    // A session that fails to start is kept as its error: the view shows it
    // as a failed stream.
    LiveSessionSource(std::shared_ptr<UltimateClient> client, std::string device_host, RepaintNotifier repaint,
                      LiveAudioStart audio_start = live_default_audio_start());
    ~LiveSessionSource() override;

    LiveStreamPhase phase() const override;
    std::string failure() const override;
    std::optional<LiveVideoFrame> take_frame() override;
    LiveSession* session() override { return session_.get(); }

private:
    std::unique_ptr<LiveSession> session_;
    Message start_error_;
};

}  // namespace varnwick
