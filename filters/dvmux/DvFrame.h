// DV frames (25 Mbit/s, DVSD) as bytes: their size per standard, how a frame
// starts, and where the sound goes: the audio DIF blocks with their AAUX
// packs and 16-bit samples in the shuffled order of the standard. Plain C++.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tandrel::dv {

enum class DvSystem { Ntsc, Pal }; // 525 lines at 29.97 frames/s, 625 at 25

inline constexpr std::size_t kDifBlockSize = 80;
inline constexpr std::size_t kBlocksPerSequence = 150;
inline constexpr std::size_t kSequenceSize = kDifBlockSize * kBlocksPerSequence;
inline constexpr std::size_t kNtscFrameSize = 10 * kSequenceSize; // 120000
inline constexpr std::size_t kPalFrameSize = 12 * kSequenceSize;  // 144000
inline constexpr std::size_t kMaxFrameSize = kPalFrameSize;
inline constexpr std::size_t kHeaderSize = 4; // bytes that tell a frame's start
inline constexpr int kMaxSamplesPerFrame = 1944;

constexpr std::size_t FrameSize(DvSystem s) {
    return s == DvSystem::Pal ? kPalFrameSize : kNtscFrameSize;
}
constexpr int Sequences(DvSystem s) {
    return s == DvSystem::Pal ? 12 : 10;
}
// Frame rate as a fraction.
constexpr int RateNumerator(DvSystem s) {
    return s == DvSystem::Pal ? 25 : 30000;
}
constexpr int RateDenominator(DvSystem s) {
    return s == DvSystem::Pal ? 1 : 1001;
}

// The standard of a frame starting at `p` (at least kHeaderSize bytes), or
// nothing when these bytes are not the start of a frame.
std::optional<DvSystem> SystemOfFrameStart(const std::uint8_t* p);

// Whether a whole frame's DIF sequences each begin with their header block,
// numbered in order, all of one standard. A frame that fails this was cut
// or is not DV.
bool IsWholeFrame(const std::uint8_t* frame, DvSystem system);

// The sample rates DV carries in 16 bits.
bool IsDvSampleRate(int rate);

// The fewest and most samples one frame may hold at a rate.
int MinSamplesPerFrame(DvSystem system, int rate);
int MaxSamplesPerFrame(DvSystem system, int rate);

// Samples in frame `index` of a recording, so that frames 0..n together hold
// exactly the samples of their span at `rate` (29.97 frames/s alternates).
int SamplesInFrame(DvSystem system, int rate, std::uint64_t index);

using Pack = std::array<std::uint8_t, 5>; // pack id and four bytes

Pack AudioSourcePack(DvSystem system, int rate, int samples);
Pack AudioControlPack();
Pack VideoSourcePack(DvSystem system);
Pack VideoControlPack();

// Writes `samples` stereo 16-bit samples (interleaved, left first) into the
// frame's audio blocks with their AAUX packs. `samples` must lie within the
// frame's minimum and maximum at `rate`; returns false (frame untouched)
// otherwise or for a rate DV does not carry.
bool WriteAudio(std::uint8_t* frame, DvSystem system, int rate, const std::int16_t* stereo,
                int samples);

} // namespace tandrel::dv
