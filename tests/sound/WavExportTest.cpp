/*
 * Exports a sound to a WAV file in a temporary folder and checks the bytes on disk, the engine's
 * counters and what is left in the folder afterwards. A test sets levels and frequencies on the
 * fixture's settings record, which the engine reads at export time, then exports and splits the
 * result into interleaved samples, left at even indexes and right at odd ones. The engine keeps
 * its frame position between calls, so a second export in one test continues where the first
 * ended. Failing exports are expected to throw and to leave the target path as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "ButterworthBandpass.h"
#include "Sound.h"
#include "TempDir.h"

namespace zelvaro {
namespace {

using testing::readBytes;
using testing::TempDir;

constexpr std::size_t kFrames = 132300;
// 44 header bytes plus 132300 frames of 4 bytes each: 44 + 529200 = 529244.
constexpr std::size_t kFileSize = 529244;

std::uint32_t u32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    // Goes from the highest byte down because the file is little-endian: 44 AC 00 00 gives 0xAC44
    // = 44100. The cast to unsigned char matters where char is signed, since a byte such as 0xAC
    // would otherwise be sign-extended and set all the upper bits.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}
std::uint16_t u16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}

// Interleaved samples after the 44-byte header.
std::vector<std::int16_t> samplesOf(const std::string& bytes) {
    // Needs at least 44 bytes; with fewer, the unsigned subtraction would wrap to a huge size.
    std::vector<std::int16_t> samples((bytes.size() - 44) / 2);
    // Copies raw bytes, so the values are right only on a little-endian machine.
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

// Takes the phase from the absolute frame number, not from a running sum, so the result can be
// compared exactly at any position. Amplitude 0.5 at 441 Hz and frame 25 is a quarter period:
// 16383.5, truncated to 16383. The product must fit 16 bits, as converting a larger double is
// undefined.
std::int16_t expectedTone(double amplitude, double frequency, std::int64_t frame) {
    const double t = static_cast<double>(frame) / 44100.0;
    return static_cast<std::int16_t>(
        std::trunc(amplitude * std::sin(2.0 * std::numbers::pi * frequency * t) * 32767.0));
}

// Returns only standard output. A command that cannot run yields an empty string, which then fails
// the caller's comparison; the exit status is dropped.
std::string run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    return out;
}

class WavExport : public ::testing::Test {
public:
    void SetUp() override { sound.wav_name = (dir / "MeinTinnitus.wav").string(); }

    std::string exportBytes() {
        sound.wav_speichern();
        return readBytes(sound.wav_name);
    }

    TempDir dir;
    Tinnitus tinnitus;
    // Declared after the record it is built from, so it is also destroyed before it.
    Sound sound{tinnitus};
};

TEST_F(WavExport, DefaultsGiveThreeSecondsOfSilenceWithTheStandardHeader) {
    const std::string b = exportBytes();
    // Fatal on a mismatch, because the checks below index into the string at fixed offsets.
    ASSERT_EQ(b.size(), kFileSize);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own 8 leading bytes: 529244 - 8.
    EXPECT_EQ(u32(b, 4), 529236u);
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(b, 16), 16u);
    EXPECT_EQ(u16(b, 20), 1u);
    EXPECT_EQ(u16(b, 22), 2u);
    EXPECT_EQ(u32(b, 24), 44100u);
    EXPECT_EQ(u32(b, 28), 176400u);
    EXPECT_EQ(u16(b, 32), 4u);
    EXPECT_EQ(u16(b, 34), 16u);
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(u32(b, 40), 529200u);
    EXPECT_EQ(b.find_first_not_of('\0', 44), std::string::npos);
    EXPECT_EQ(sound.nframes, static_cast<std::int64_t>(kFrames));
    EXPECT_EQ(sound.start_idx, static_cast<std::int64_t>(kFrames));
    EXPECT_EQ(dir.entryCount(), 1u);
}

TEST_F(WavExport, ToneSamplesFollowTheFramePositionAcrossExports) {
    tinnitus.linksFrequenz = 1000.0;
    tinnitus.linksLautstaerke = 0.5;
    sound.start_idx = 777;
    // A successful export moves the position on by 132300 frames, so the second one must start at
    // 777 + 132300 = 133077 with no jump in phase.
    for (std::int64_t first : {std::int64_t{777}, std::int64_t{777 + kFrames}}) {
        SCOPED_TRACE(first);
        const auto samples = samplesOf(exportBytes());
        ASSERT_EQ(samples.size(), 2 * kFrames);
        for (std::size_t x = 0; x < kFrames; ++x) {
            ASSERT_EQ(samples[2 * x],
                      expectedTone(0.5, 1000.0, first + static_cast<std::int64_t>(x)))
                << x;
            ASSERT_EQ(samples[2 * x + 1], 0) << x;
        }
    }
}

// At 441 Hz a period is exactly 100 frames, so the crest falls on frame 25 and the trough on frame
// 75, giving 32767 and -32767.
TEST_F(WavExport, FullScaleToneAloneFits) {
    tinnitus.rechtsFrequenz = 441.0;  // a peak falls exactly on a sample
    tinnitus.rechtsLautstaerke = 1.0;
    const auto samples = samplesOf(exportBytes());
    std::int16_t low = 0, high = 0;
    for (std::size_t x = 0; x < kFrames; ++x) {
        low = std::min(low, samples[2 * x + 1]);
        high = std::max(high, samples[2 * x + 1]);
    }
    EXPECT_EQ(high, 32767);
    EXPECT_EQ(low, -32767);
}

TEST_F(WavExport, OutOfRangeSampleFailsAndKeepsTheOldFile) {
    testing::writeBytes(sound.wav_name, "old file contents");
    tinnitus.linksFrequenz = 441.0;
    tinnitus.linksLautstaerke = 1.0;
    // The tone alone already reaches 32767 at 1323 crests in three seconds, so noise that adds one
    // step at any of them leaves the range.
    tinnitus.linksRauschenLautstaerke = 0.1;
    EXPECT_THROW(sound.wav_speichern(), std::runtime_error);
    EXPECT_EQ(readBytes(sound.wav_name), "old file contents");
    EXPECT_EQ(dir.entryCount(), 1u) << "temporary file left behind";
}

// The conversion truncates value x 32767.0; the largest result that fits is 32767.
TEST_F(WavExport, ASampleOf32767IsWrittenAndOneOf32768Refused) {
    // The extra half step keeps rounding in the division and product from crossing a whole number.
    // At the trough -32768.5 truncates to -32768, which still fits, so the refusal depends on the
    // positive crest.
    const struct {
        double amplitude;
        bool fits;
    } cases[] = {
        {32767.5 / 32767.0, true},   // peaks convert to 32767 and -32767
        {32768.5 / 32767.0, false},  // the positive peak converts to 32768
    };
    tinnitus.rechtsFrequenz = 441.0;  // a peak falls exactly on a sample
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amplitude);
        tinnitus.rechtsLautstaerke = c.amplitude;
        if (c.fits) {
            const auto samples = samplesOf(exportBytes());
            std::int16_t low = 0, high = 0;
            for (std::size_t x = 0; x < kFrames; ++x) {
                low = std::min(low, samples[2 * x + 1]);
                high = std::max(high, samples[2 * x + 1]);
            }
            EXPECT_EQ(high, 32767);
            EXPECT_EQ(low, -32767);
        } else {
            EXPECT_THROW(sound.wav_speichern(), std::runtime_error);
        }
    }
}

// Whatever makes the export fail, the engine's frame position and frame count stay.
TEST_F(WavExport, AFailedExportChangesNeitherPositionNorFrameCount) {
    const struct {
        const char* name;
        void (*prepare)(WavExport&);
    } cases[] = {
        {"directory in the way",
         [](WavExport& t) { std::filesystem::create_directory(t.sound.wav_name); }},
        {"missing folder",
         [](WavExport& t) { t.sound.wav_name = (t.dir / "fehlt" / "MeinTinnitus.wav").string(); }},
        {"sample out of range",
         [](WavExport& t) {
             t.tinnitus.linksFrequenz = 441.0;
             t.tinnitus.linksLautstaerke = 1.0;
             t.tinnitus.linksRauschenLautstaerke = 0.1;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WavExport& fixture = *this;
        c.prepare(fixture);
        // Neither value is one a completed export would leave here, so any update before the
        // failure shows.
        sound.start_idx = 777;
        sound.nframes = 5;
        EXPECT_THROW(sound.wav_speichern(), std::runtime_error);
        EXPECT_EQ(sound.start_idx, 777);
        EXPECT_EQ(sound.nframes, 5);
        // Must run before the name is reset, since it clears whatever the case put at its own
        // path; a path that does not exist is no error. Zeroing the levels below keeps one case's
        // overload from causing the next one's failure.
        std::filesystem::remove_all(sound.wav_name);
        sound.wav_name = (dir / "MeinTinnitus.wav").string();
        tinnitus.linksLautstaerke = 0.0;
        tinnitus.linksRauschenLautstaerke = 0.0;
    }
}

TEST_F(WavExport, UnwritablePathFailsAndLeavesItAlone) {
    std::filesystem::create_directory(sound.wav_name);
    EXPECT_THROW(sound.wav_speichern(), std::runtime_error);
    EXPECT_TRUE(std::filesystem::is_directory(sound.wav_name));
    EXPECT_EQ(dir.entryCount(), 1u) << "temporary file left behind";
}

// Live blocks leave the live band-pass ringing; the export must not continue from it.
// From rest, the band-pass rises slowly: for its first frames even the largest possible
// input (noise of +-0.05) gives outputs below one step of 16 bits, while a ringing filter
// gives noise of about a hundred steps from the first frame on.
TEST_F(WavExport, NoiseStartsFromFreshFilters) {
    tinnitus.linksRauschenLautstaerke = 0.1;
    tinnitus.linksRauschenUntereGrenzfrequenz = 1000.0;
    tinnitus.linksRauschenObereGrenzfrequenz = 2000.0;
    BandpassFilter impulse(*BandpassCoefficients::design(1000.0, 2000.0, 44100.0));
    std::size_t quietFrames = 0;
    // Sums the absolute impulse response, which bounds the output for any input within +-0.05. The
    // factor is 0.05 x 32767 = 1638.35, so the loop ends once the sum reaches about 0.00061; until
    // then each sample must truncate to 0.
    for (double bound = 0.0;; ++quietFrames) {
        bound += std::abs(impulse.process(quietFrames == 0 ? 1.0 : 0.0)) * 0.05 * 32767.0;
        if (bound >= 1.0) break;
    }
    ASSERT_GE(quietFrames, 4u);

    std::vector<float> live(2 * 4096);
    sound.callback(live.data(), 4096, nullptr, 0);
    const auto samples = samplesOf(exportBytes());
    for (std::size_t x = 0; x < quietFrames; ++x) {
        EXPECT_EQ(samples[2 * x], 0) << x;
    }
    std::size_t nonzero = 0;
    // Skips the filter's rise, then requires sound in over half the frames, so an export of pure
    // silence cannot pass.
    for (std::size_t x = 1000; x < kFrames; ++x) {
        if (samples[2 * x] != 0) ++nonzero;
    }
    EXPECT_GT(nonzero, (kFrames - 1000) / 2);
}

TEST_F(WavExport, NoiseDiffersBetweenExports) {
    tinnitus.linksRauschenLautstaerke = 0.1;
    tinnitus.rechtsRauschenLautstaerke = 0.05;
    const auto first = samplesOf(exportBytes());
    const auto second = samplesOf(exportBytes());
    EXPECT_NE(first, second);
    // One draw per frame serves both ears: the right ear is the left one at half the level.
    std::size_t agreeing = 0, nonzero = 0;
    for (std::size_t x = 0; x < kFrames; ++x) {
        if (first[2 * x] != 0) ++nonzero;
        // Truncation agrees on both sides: 101.9 becomes 101 and halves to 50, while 50.95 becomes
        // 50. The one step of slack leaves room for floating-point rounding. Two silent channels
        // would agree as well, hence the nonzero count.
        if (std::abs(first[2 * x] / 2 - first[2 * x + 1]) <= 1) ++agreeing;
    }
    EXPECT_GT(nonzero, kFrames / 2);
    EXPECT_EQ(agreeing, kFrames);
}

TEST_F(WavExport, AnIndependentReaderSeesTheSameFile) {
    tinnitus.linksFrequenz = 1000.0;
    tinnitus.linksLautstaerke = 0.5;
    tinnitus.rechtsFrequenz = 2500.0;
    tinnitus.rechtsLautstaerke = 0.3;
    const auto samples = samplesOf(exportBytes());
    const std::string file = sound.wav_name;
    EXPECT_EQ(run("soxi -t '" + file + "'"), "wav\n");
    EXPECT_EQ(run("soxi -c '" + file + "'"), "2\n");
    EXPECT_EQ(run("soxi -r '" + file + "'"), "44100\n");
    EXPECT_EQ(run("soxi -b '" + file + "'"), "16\n");
    EXPECT_EQ(run("soxi -e '" + file + "'"), "Signed Integer PCM\n");
    EXPECT_EQ(run("soxi -s '" + file + "'"), "132300\n");
    // sox decodes the samples back to the same integers.
    const std::string raw = (dir / "decoded.raw").string();
    ASSERT_EQ(
        std::system(("sox '" + file + "' -t raw -e signed-integer -b 16 -L '" + raw + "'").c_str()),
        0);
    const std::string decoded = readBytes(raw);
    // Fatal, because the comparison below reads this many bytes from both buffers.
    ASSERT_EQ(decoded.size(), samples.size() * 2);
    EXPECT_EQ(std::memcmp(decoded.data(), samples.data(), decoded.size()), 0);
}

}  // namespace
}  // namespace zelvaro
