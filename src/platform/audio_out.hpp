#pragma once
// The host's sound output: the default device, opened in whatever rate,
// channel count and sample format it prefers, filled from a callback on the
// output's own thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "domain/result.hpp"

namespace varnwick {

enum class SampleFormat : std::uint8_t { I8, I16, I32, U8, U16, F32 };

struct OutputFormat {
    std::uint32_t rate = 0;
    std::size_t channels = 0;
    SampleFormat format = SampleFormat::I16;
};

// One opened sound output. Dropping it stops and closes the output.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    virtual OutputFormat format() const = 0;
    virtual Result<void, std::string> start() = 0;
    // The device went away (unplugged, or the sound server lost it).
    virtual bool lost() const = 0;
};

using AudioFill = std::function<void(std::span<std::uint8_t>)>;

// The platform's sound output: the default device in its own format.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    // Errors are the final texts ("Cannot open the audio output device: …").
    virtual Result<std::unique_ptr<AudioStream>, std::string> open_default(AudioFill fill) = 0;
};

// SDL's audio output (its driver chosen as SDL chooses it, SDL_AUDIODRIVER).
std::shared_ptr<AudioBackend> sdl_audio_backend();

}  // namespace varnwick
