#pragma once
// The texts the live view shows about its stream and picture settings,
// decided apart from drawing so the rules (the four-second silence, the
// effects error line) hold wherever the view is drawn.
#include <cstdint>
#include <optional>
#include <string>

#include "domain/settings.hpp"

#include "domain/message.hpp"

namespace varnwick {

enum class LiveStreamPhase : std::uint8_t { Starting, Running, Stopping, Stopped, Failed };

enum class LiveStatusTone : std::uint8_t { Normal, Amber, Red };

struct LiveStatusLine {
    std::string text;
    LiveStatusTone tone = LiveStatusTone::Normal;
    friend bool operator==(const LiveStatusLine&, const LiveStatusLine&) = default;
};

// A status line before the interface words it.
struct LiveStreamStatus {
    Message message;
    LiveStatusTone tone = LiveStatusTone::Normal;
};

// After this long without a new frame a running stream is reported silent.
inline constexpr double kLiveSilentSeconds = 4.0;
// While the stream can change without frames, the view repaints this often.
inline constexpr int kLiveRepaintMs = 500;

// The stream phase in the status bar; none while frames arrive. `quiet_for`
// counts from the last frame (or the opening while none came).
std::optional<LiveStreamStatus> live_stream_status(LiveStreamPhase phase, const std::string& failure, double quiet_for,
                                                   bool picture_shown);

// "Reset picture": every setting of the Picture menu back to its default.
LivePicture live_picture_reset();

// The Picture menu's last line: the program's build error, only while an
// effect is asked for.
std::optional<Message> live_picture_effects_error(const LivePicture& picture,
                                                  const std::optional<std::string>& build_error);

}  // namespace varnwick
