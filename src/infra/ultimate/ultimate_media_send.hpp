#pragma once
// Running programs and cartridges, playing SID tunes and mounting disk
// images on a C64 Ultimate, from its own storage (by path) or from the PC
// (uploaded), and the SID player controls.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "domain/message.hpp"
#include "domain/result.hpp"
#include "domain/ultimate_media.hpp"
#include "infra/ultimate/ultimate_client.hpp"

namespace varnwick {

enum class UltimateTarget : std::uint8_t { MountDriveA, MountDriveB, RunProgram, RunCartridge, PlaySid };

// An absolute path on the device's storage, or a file the PC can open.
struct UltimateDeviceFile {
    std::string path;
};
struct UltimateLocalFile {
    std::string path;
};
using UltimateMediaSource = std::variant<UltimateDeviceFile, UltimateLocalFile>;

enum class SidControl : std::uint8_t { PreviousSubtune, PauseResume, NextSubtune, FastForward, Stop };

// Exactly one request; takes no lock (the caller holds the session).
Result<void, Message> ultimate_send_media(const UltimateClient& client, UltimateTarget target, bool writable,
                                              const UltimateMediaSource& source);
// The session lock around ultimate_send_media, keeping the SID flag.
Result<void, Message> ultimate_send_file(UltimateClient& client, UltimateTarget target, bool writable,
                                             const UltimateMediaSource& source);
Result<void, Message> ultimate_sid_control(UltimateClient& client, SidControl control);

// An absolute device path of a disk image whose every component is a valid
// name without "*" or "?" and not ending in a space or ".".
bool ultimate_valid_image_path(std::string_view path);

// Query values: every byte outside letters, digits and "!()*-._~" as "%XX".
std::string ultimate_query_encode(std::string_view text);

}  // namespace varnwick
