#pragma once
// What becomes of a captured Live View picture: one PNG in memory, put on
// the clipboard as "image/png" and, when capturing to a folder, written
// there as "C64_{time}.png"; the outcome is one status message.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "domain/message.hpp"
#include "domain/result.hpp"
#include "infra/preview/picture.hpp"

namespace varnwick {

// The captured picture is RGBA, rows top to bottom, alpha 255.
// A lossless 8-bit RGBA PNG, compressed for speed; or the encoder's error.
Result<std::string> live_screenshot_png(const Picture& picture);

// "%Y-%m-%d_%H-%M-%S%.3f" in local time, as capture file names carry it.
std::string capture_time_text(std::chrono::system_clock::time_point at);

// Puts PNG bytes on the clipboard (the application's X11 owner).
using PutPngOnClipboard = std::function<Status(std::string png)>;

// The result step of a screen shot: the capture's picture or its error, the
// folder to save into (capture to folder on), the clipboard and the time for
// the name. The status message for the interface to word.
Message live_screenshot_result(const Result<Picture, std::string>& captured,
                                   const std::optional<std::string>& save_folder,
                                   const PutPngOnClipboard& put_on_clipboard,
                                   std::chrono::system_clock::time_point now);

}  // namespace varnwick
