// The lossless WAV: its header in both forms, lost blocks kept as silence,
// and a file that only ever appears complete and never replaces another.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "infra/live_record/wav_writer.hpp"
#include "live_record_tools.hpp"
#include "support/scratch.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using namespace live_record_test;

// Reads n bytes as a little-endian number, from the highest byte down; n may be at most 8. The
// bytes 00 03 00 00 give 3 * 256 = 768.
std::uint64_t wav_le(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Directory iteration has no defined order, so the names are sorted to make comparisons stable.
std::vector<std::string> wav_folder_names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One data size with the header form and the two 32-bit size fields expected for it.
struct WavHeaderCase {
    std::uint64_t data_bytes;
    std::uint32_t rate;
    const char* form;
    std::uint64_t riff_size_field;  // offset 4
    std::uint64_t data_size_field;  // offset 76
};

TEST(WavHeader, SizesPickTheFormAndFillTheFields) {
    // The RIFF size counts everything after its own first 8 bytes: 768 + 80 - 8 = 840. The second
    // row is the last size that fits the 32-bit field; one byte more switches to RF64, where both
    // 32-bit fields hold 0xFFFFFFFF and the real sizes move to the ds64 chunk.
    const WavHeaderCase cases[] = {
        {768, kPalAudioRate, "RIFF", 840, 768},
        {kWavRiffMaxData, kPalAudioRate, "RIFF", 0xFFFFFFFF, kWavRiffMaxData},
        {kWavRiffMaxData + 1, kNtscAudioRate, "RF64", 0xFFFFFFFF, 0xFFFFFFFF},
        {8'000'000'000ull, kPalAudioRate, "RF64", 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data_bytes);
        auto h = wav_header(c.data_bytes, c.rate);
        bool rf64 = std::string_view(c.form) == "RF64";
        EXPECT_EQ(std::string(h.begin(), h.begin() + 4), c.form);
        EXPECT_EQ(wav_le(&h[4], 4), c.riff_size_field);
        // Both forms put a 28-byte chunk here, ending at 12 + 8 + 28 = 48. That keeps "fmt " and
        // "data" at the same offsets and the header at 80 bytes whichever form is chosen.
        EXPECT_EQ(std::string(h.begin() + 12, h.begin() + 16), rf64 ? "ds64" : "JUNK");
        EXPECT_EQ(wav_le(&h[16], 4), 28u);
        EXPECT_EQ(wav_le(&h[20], 8), rf64 ? c.data_bytes + 72 : 0);
        EXPECT_EQ(wav_le(&h[28], 8), rf64 ? c.data_bytes : 0);
        // The ds64 chunk also carries the number of sample frames; a frame is 4 bytes, two
        // channels of 16 bits.
        EXPECT_EQ(wav_le(&h[36], 8), rf64 ? c.data_bytes / 4 : 0);
        EXPECT_EQ(std::string(h.begin() + 48, h.begin() + 52), "fmt ");
        // The format fields in turn: PCM, two channels, the sample rate, bytes per second, bytes
        // per frame and bits per sample.
        EXPECT_EQ(wav_le(&h[56], 2), 1u);
        EXPECT_EQ(wav_le(&h[58], 2), 2u);
        EXPECT_EQ(wav_le(&h[60], 4), c.rate);
        EXPECT_EQ(wav_le(&h[64], 4), c.rate * 4u);  // 191,932 PAL, 191,760 NTSC
        EXPECT_EQ(wav_le(&h[68], 2), 4u);
        EXPECT_EQ(wav_le(&h[70], 2), 16u);
        EXPECT_EQ(std::string(h.begin() + 72, h.begin() + 76), "data");
        EXPECT_EQ(wav_le(&h[76], 4), c.data_size_field);
    }
}

TEST(WavWriter, LostBlocksAreExactlyTheSilentBlocksAndTheLengthFollowsTheNumbers) {
    test::TempFolder dir("wavlost");
    std::string mp4 = dir.path() + "/Звук ✓.mp4";
    auto w = wav_create(mp4, kPalAudioRate);
    ASSERT_TRUE(w) << w.error().message;
    // Numbers wrap past 0xFFFF; 65534+2 and 3,4 and 9 are lost.
    std::vector<std::uint16_t> received{65533, 65534, 0, 1, 2, 5, 6, 7, 8, 10};
    std::uint16_t first = received.front();
    for (std::uint16_t seq : received) {
        ASSERT_TRUE(wav_append(*w, RecordingSound{tone_block(seq), seq}));
    }
    ASSERT_TRUE(wav_finish(std::move(*w)));

    std::string wav = slurp(dir.path() + "/Звук ✓.wav");
    // The subtraction is taken modulo 65536: 10 - 65533 becomes 13, so the recording spans 14
    // numbers. Ten of them were received; 65535, 3, 4 and 9 were not. The file must then be 80 +
    // 768 * 14 = 10832 bytes.
    std::size_t span = static_cast<std::uint16_t>(received.back() - first) + 1;
    ASSERT_EQ(wav.size(), 80 + 768 * span);
    const auto* data = reinterpret_cast<const std::uint8_t*>(wav.data()) + 80;
    for (std::size_t i = 0; i < span; ++i) {
        auto seq = static_cast<std::uint16_t>(first + i);
        bool got = std::find(received.begin(), received.end(), seq) != received.end();
        // A value-initialised block is all zeros, which is silence in 16-bit PCM, so a lost block
        // must match it byte for byte.
        AudioBlockCopy expected = got ? tone_block(seq) : AudioBlockCopy{};
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data + 768 * i)) << "block " << seq;
    }
    // A player agrees on the length.
    auto probe = run_tool({"ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels,duration_ts", "-of",
                           "csv=p=0", dir.path() + "/Звук ✓.wav"},
                          dir.path());
    // A block of 768 bytes is 192 frames, so 14 blocks give a duration of 2688.
    EXPECT_EQ(probe.out, fmt::format("47983,2,{}\n", span * 192));
}

// The receiver starts over when the numbers jump eight or more ahead (the
// device restarted its stream); the recording does the same: the blocks
// follow each other without a silent one between them, however far the jump.
TEST(WavWriter, NumberingThatStartsOverAddsNoSilence) {
    struct Case {
        // The numbers of two successive blocks, and how many silent blocks the writer must put
        // between them.
        std::uint16_t first, second;
        std::size_t silent;
    };
    // The step is counted across the wrap: 0xFFFC to 0x0004 is 8, which is a restart and adds
    // nothing. 100 to 107 is 7, the largest step still treated as loss, and leaves 6 silent
    // blocks; 100 to 101 leaves none.
    const Case cases[] = {{100, 108, 0}, {100, 20100, 0}, {0xFFFC, 0x0004, 0}, {100, 107, 6}, {100, 101, 0}};
    test::TempFolder dir("wavjump");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} then {}", c.first, c.second));
        const std::string mp4 = dir.path() + fmt::format("/j{}.mp4", ++n);
        auto w = wav_create(mp4, kPalAudioRate);
        ASSERT_TRUE(w);
        ASSERT_TRUE(wav_append(*w, RecordingSound{tone_block(0), c.first}));
        ASSERT_TRUE(wav_append(*w, RecordingSound{tone_block(1), c.second}));
        // The count includes the silence: for 100 then 107 it is 768 * 8 = 6144. It is read here
        // because wav_finish takes the writer over.
        EXPECT_EQ(w->data_bytes(), 768u * (2 + c.silent));
        ASSERT_TRUE(wav_finish(std::move(*w)));
        const std::string wav = slurp(dir.path() + fmt::format("/j{}.wav", n));
        ASSERT_EQ(wav.size(), 80 + 768 * (2 + c.silent));
        const auto* data = reinterpret_cast<const std::uint8_t*>(wav.data()) + 80;
        const AudioBlockCopy last = tone_block(1);
        // The second block must directly follow the silence, at index 1 + silent.
        EXPECT_TRUE(std::equal(last.begin(), last.end(), data + 768 * (1 + c.silent)));
    }
}

TEST(WavWriter, NameTakenBeforeStartIsRefused) {
    test::TempFolder dir("wavtaken");
    std::ofstream(dir.path() + "/rec.wav") << "old";
    auto w = wav_create(dir.path() + "/rec.mp4", kPalAudioRate);
    ASSERT_FALSE(w);
    // The refusal comes at creation, before any sound is recorded, and the file already there
    // keeps its content.
    EXPECT_EQ(w.error().kind, ErrorKind::AlreadyExists);
    EXPECT_EQ(test::english(w.error().message), dir.path() + "/rec.wav already exists");
    EXPECT_EQ(slurp(dir.path() + "/rec.wav"), "old");
}

TEST(WavWriter, NameTakenWhileRecordingFailsTheMoveAndLeavesNoTemporaryFile) {
    test::TempFolder dir("wavrace");
    auto w = wav_create(dir.path() + "/rec.mp4", kNtscAudioRate);
    ASSERT_TRUE(w);
    ASSERT_TRUE(wav_append(*w, RecordingSound{tone_block(0), 0}));
    // The name was free when wav_create checked it, so this clash can be noticed only when
    // wav_finish gives the recording its final name.
    std::ofstream(dir.path() + "/rec.wav") << "another program's";
    auto finished = wav_finish(std::move(*w));
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().kind, ErrorKind::AlreadyExists);
    EXPECT_EQ(slurp(dir.path() + "/rec.wav"), "another program's");
    // The failed finish must also clear up its own partial file: the other program's file is the
    // sole entry left.
    EXPECT_EQ(wav_folder_names(dir.path()), std::vector<std::string>{"rec.wav"});
}

TEST(WavWriter, DroppedUnfinishedLeavesNothing) {
    test::TempFolder dir("wavdrop");
    {
        // The writer lives in this inner scope and is destroyed without wav_finish, even though a
        // block has been appended. The folder is examined after that.
        auto w = wav_create(dir.path() + "/rec.mp4", kPalAudioRate);
        ASSERT_TRUE(w);
        ASSERT_TRUE(wav_append(*w, RecordingSound{tone_block(0), 0}));
    }
    EXPECT_TRUE(wav_folder_names(dir.path()).empty());
}

}  // namespace
}  // namespace varnwick
