// The sound output through SDL's audio subsystem.
#include "platform/audio_out.hpp"

#include <SDL.h>

#include <mutex>

#include <fmt/format.h>

namespace varnwick {

namespace {

// SDL counts its subsystem users without a lock of its own; two sessions'
// sound threads (or a restart overlapping the old output's end) would race.
std::mutex& sdl_audio_lock() {
    static std::mutex lock;
    return lock;
}

// The SYS constants stand for the host's own byte order. A format in the other order reaches the
// default case: on a little-endian host AUDIO_S16MSB is reported as 0x9010.
Result<SampleFormat, std::string> sample_format_of(SDL_AudioFormat f) {
    switch (f) {
    case AUDIO_S8:
        return SampleFormat::I8;
    case AUDIO_U8:
        return SampleFormat::U8;
    case AUDIO_S16SYS:
        return SampleFormat::I16;
    case AUDIO_U16SYS:
        return SampleFormat::U16;
    case AUDIO_S32SYS:
        return SampleFormat::I32;
    case AUDIO_F32SYS:
        return SampleFormat::F32;
    default:
        return fmt::format("Unsupported audio output sample format: {:#x}.", static_cast<unsigned>(f));
    }
}

// Owns one open device and one use of SDL's audio subsystem. open_default acquires both and the
// destructor gives both back.
class SdlAudioStream final : public AudioStream {
public:
    SdlAudioStream(SDL_AudioDeviceID device, OutputFormat format, std::unique_ptr<AudioFill> fill)
        : device_(device), format_(format), fill_(std::move(fill)) {}
    ~SdlAudioStream() override {
        std::lock_guard lk(sdl_audio_lock());
        // Closing waits for a running callback to finish, and fill_ is destroyed only after this
        // body, so sdl_fill cannot call a dead AudioFill.
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    OutputFormat format() const override { return format_; }
    Result<void, std::string> start() override {
        // SDL opens devices paused, so the callback supplies no sound before this call. The call
        // returns nothing, hence the status check after it.
        SDL_PauseAudioDevice(device_, 0);
        if (SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_PLAYING)
            return fmt::format("Cannot start audio playback: {}", SDL_GetError());
        return {};
    }
    // SDL marks an opened device that vanished as no longer enabled.
    bool lost() const override { return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }

private:
    SDL_AudioDeviceID device_;
    OutputFormat format_;
    std::unique_ptr<AudioFill> fill_;
};

// Runs on SDL's audio thread. The length is in bytes, not in samples or frames.
void sdl_fill(void* user, Uint8* stream, int len) {
    (*static_cast<AudioFill*>(user))(std::span<std::uint8_t>(stream, static_cast<std::size_t>(len)));
}

class SdlAudioBackend final : public AudioBackend {
public:
    Result<std::unique_ptr<AudioStream>, std::string> open_default(AudioFill fill) override {
        std::lock_guard lk(sdl_audio_lock());
        // From here on each failing path must call SDL_QuitSubSystem once, or SDL's count of users
        // would stay too high.
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::string("No default audio output device is available.");
        // SDL keeps the raw address in userdata, so the function lives on the heap: moving the
        // unique_ptr into the stream leaves that address unchanged.
        auto callback = std::make_unique<AudioFill>(std::move(fill));
        SDL_AudioSpec want{};
        want.freq = 48000;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        // 512 frames at 48000 Hz are about 10.7 ms of sound per callback, if the device accepts
        // both values.
        want.samples = 512;
        want.callback = sdl_fill;
        want.userdata = callback.get();
        SDL_AudioSpec have{};
        // The device's own choices are taken, whatever they are.
        const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_ANY_CHANGE);
        if (device == 0) {
            // The text is built before the subsystem is shut down, which could change SDL's last
            // error.
            std::string why = fmt::format("Cannot open the audio output device: {}", SDL_GetError());
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return why;
        }
        auto format = sample_format_of(have.format);
        if (!format) {
            SDL_CloseAudioDevice(device);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return format.error();
        }
        // Taken from what the device granted, not from what was asked. A negative rate would turn
        // into a huge unsigned number, so it is raised to 0.
        OutputFormat out{static_cast<std::uint32_t>(std::max(have.freq, 0)), have.channels, *format};
        return std::unique_ptr<AudioStream>(std::make_unique<SdlAudioStream>(device, out, std::move(callback)));
    }
};

}  // namespace

std::shared_ptr<AudioBackend> sdl_audio_backend() { return std::make_shared<SdlAudioBackend>(); }

}  // namespace varnwick
