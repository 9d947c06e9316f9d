/*
 * Chooses the message and tone for the stream's phase, and the error line for picture effects.
 * Results are unworded Message values, so the interface can put them into its language later. An
 * empty result means there is nothing to report.
 */
#include "domain/live_screen_status.hpp"

#include "domain/live_picture_geometry.hpp"

namespace varnwick {

std::optional<LiveStreamStatus> live_stream_status(LiveStreamPhase phase, const std::string& failure, double quiet_for,
                                                   bool picture_shown) {
    switch (phase) {
        case LiveStreamPhase::Starting:
            return LiveStreamStatus{msg("Starting stream…")};
        case LiveStreamPhase::Running:
            // Silence is tested before picture_shown, so a stream that never delivered a frame
            // turns from "Waiting" to the amber hint at four seconds, and a picture still on
            // screen does not hide the loss.
            if (quiet_for >= kLiveSilentSeconds) {
                return LiveStreamStatus{msg("No new frames. Check the Ultimate\u2019s Ethernet connection and allow "
                                            "Varnwick to receive UDP on your local network."),
                                        LiveStatusTone::Amber};
            }
            if (!picture_shown) {
                return LiveStreamStatus{msg("Waiting for the first frame…")};
            }
            return std::nullopt;
        case LiveStreamPhase::Stopping:
            return LiveStreamStatus{msg("Stopping stream…")};
        case LiveStreamPhase::Stopped:
            return LiveStreamStatus{msg("Stream stopped.")};
        case LiveStreamPhase::Failed:
            // The failure text comes from elsewhere and is no catalogue key, so it is wrapped as
            // outside text.
            return LiveStreamStatus{Message::outside(failure), LiveStatusTone::Red};
    }
    return std::nullopt;
}

LivePicture live_picture_reset() { return LivePicture{}; }

std::optional<Message> live_picture_effects_error(const LivePicture& picture,
                                                  const std::optional<std::string>& build_error) {
    // A build error stays quiet while every effect is at its neutral value, since the picture is
    // then drawn without needing the program.
    if (!build_error || !live_picture_has_effects(picture)) return std::nullopt;
    return msg("Picture effects unavailable: {}", Message::outside(*build_error));
}

}  // namespace varnwick
