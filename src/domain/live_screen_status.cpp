#include "domain/live_screen_status.hpp"

#include "domain/language.hpp"
#include "domain/language_format.hpp"
#include "domain/live_picture_geometry.hpp"

namespace varnwick {

std::optional<LiveStatusLine> live_stream_status(LiveStreamPhase phase, const std::string& failure, double quiet_for,
                                                 bool picture_shown) {
    switch (phase) {
        case LiveStreamPhase::Starting:
            return LiveStatusLine{std::string(tr("Starting stream…"))};
        case LiveStreamPhase::Running:
            if (quiet_for >= kLiveSilentSeconds) {
                return LiveStatusLine{
                    std::string(tr("No new frames. Check the Ultimate\u2019s Ethernet connection and allow Varnwick "
                                   "to receive UDP on your local network.")),
                    LiveStatusTone::Amber};
            }
            if (!picture_shown) {
                return LiveStatusLine{std::string(tr("Waiting for the first frame…"))};
            }
            return std::nullopt;
        case LiveStreamPhase::Stopping:
            return LiveStatusLine{std::string(tr("Stopping stream…"))};
        case LiveStreamPhase::Stopped:
            return LiveStatusLine{std::string(tr("Stream stopped."))};
        case LiveStreamPhase::Failed:
            return LiveStatusLine{failure, LiveStatusTone::Red};
    }
    return std::nullopt;
}

LivePicture live_picture_reset() { return LivePicture{}; }

std::optional<std::string> live_picture_effects_error(const LivePicture& picture,
                                                      const std::optional<std::string>& build_error) {
    if (!build_error || !live_picture_has_effects(picture)) return std::nullopt;
    return trf("Picture effects unavailable: {}", *build_error);
}

}  // namespace varnwick
