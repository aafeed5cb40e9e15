/*
 * Rewrites an AVI header that holds one DV video stream, in place, into a type-1 DV header, and
 * builds the 32-byte DVINFO record that goes into it. MakeDvType1Header walks the RIFF chunks with
 * ForEachChunk at three levels: the top level to find the 'hdrl' list, hdrl's 'strl' lists to
 * count streams, and each strl's chunks to find the first 'strh' and 'strf'. Nothing is written
 * until every check has passed, so a rejected header is left unchanged. No bytes are inserted or
 * removed; format space left over after DVINFO becomes a zeroed JUNK chunk.
 */
#include "AviDvHeader.h"

#include <algorithm>
#include <cstring>

namespace tandrel::dv {

namespace {

// Reads a little-endian 32-bit value, the byte order of RIFF chunk sizes.
std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool Is(const std::uint8_t* p, const char* fourcc) {
    return std::memcmp(p, fourcc, 4) == 0;
}

bool IsFourcc(const std::uint8_t* p, const char* a, const char* b) {
    return Is(p, a) || Is(p, b);
}

// A chunk inside [begin, end): id at p, body after 8 bytes, padded to even.
struct Chunk {
    const std::uint8_t* id;
    std::uint8_t* body;
    // The body length from the chunk's header, without any pad byte.
    std::size_t size;
};

// The chunks of a list body, or fewer when they run past `end`
// (`truncated` then says so).
template <typename F>
bool ForEachChunk(std::uint8_t* begin, std::uint8_t* end, bool* truncated, F&& f) {
    // Returns true only when the callback stops the walk; running out of bytes returns false, and
    // so does a chunk that overruns, which also sets *truncated.
    std::uint8_t* p = begin;
    while (p + 8 <= end) {
        const std::size_t size = Le32(p + 4);
        // Compared with the bytes left minus the 8-byte header, which the loop condition keeps
        // from underflowing; for example, with 20 bytes left a size of 14 overruns.
        if (size > std::size_t(end - p) - 8) {
            *truncated = true;
            return false;
        }
        if (!f(Chunk{p, p + 8, size}))
            return true;
        // Odd bodies carry a pad byte: a size of 5 advances 8 + 5 + 1 = 14 bytes.
        p += 8 + size + (size & 1);
    }
    return false;
}

void PutPack(std::uint8_t* p, const Pack& pack) {
    // Drops the pack id in byte 0, so each DVINFO entry is four data bytes and entries lie 4 bytes
    // apart.
    std::copy(pack.begin() + 1, pack.end(), p);
}

} // namespace

DvInfo MakeDvInfo(DvSystem system, int audioRate) {
    DvInfo info{};
    const Pack none{0xff, 0xff, 0xff, 0xff, 0xff};
    const Pack source =
        audioRate ? AudioSourcePack(system, audioRate, SamplesInFrame(system, audioRate, 0)) : none;
    const Pack control = audioRate ? AudioControlPack() : none;
    PutPack(info.data() + 0, source);
    PutPack(info.data() + 4, control);
    // The second pair of audio channels, which 25 Mbit/s DV at 16 bits has not.
    PutPack(info.data() + 8, none);
    PutPack(info.data() + 12, none);
    PutPack(info.data() + 16, VideoSourcePack(system));
    PutPack(info.data() + 20, VideoControlPack());
    // Bytes 24 to 31 stay zero from the value-initialised record.
    return info;
}

const char* Describe(AviDvResult result) {
    switch (result) {
    case AviDvResult::Done:
        return "done";
    case AviDvResult::NotAvi:
        return "not an AVI header";
    case AviDvResult::Truncated:
        return "the AVI header is cut short";
    case AviDvResult::NotOneStream:
        return "a type-1 DV file holds one stream";
    case AviDvResult::NotDvVideo:
        return "the AVI stream is not DV video";
    }
    // Returned for values outside the enumerators.
    return "?";
}

AviDvResult MakeDvType1Header(std::uint8_t* data, std::size_t size, const DvInfo& info) {
    if (size < 12 || !Is(data, "RIFF") || !IsFourcc(data + 8, "AVI ", "AVIX"))
        return AviDvResult::NotAvi;
    std::uint8_t* const end = data + size;
    bool truncated = false;
    Chunk hdrl{};
    ForEachChunk(data + 12, end, &truncated, [&](Chunk c) {
        if (Is(c.id, "LIST") && c.size >= 4 && Is(c.body, "hdrl")) {
            hdrl = c;
            return false;
        }
        return true;
    });
    // A null body means no hdrl was found; a walk that ran past the bytes, or fewer than 24 bytes,
    // counts as Truncated rather than NotAvi.
    if (!hdrl.body)
        return truncated || size < 24 ? AviDvResult::Truncated : AviDvResult::NotAvi;

    int streams = 0;
    Chunk strh{}, strf{};
    ForEachChunk(hdrl.body + 4, hdrl.body + hdrl.size, &truncated, [&](Chunk c) {
        if (Is(c.id, "LIST") && c.size >= 4 && Is(c.body, "strl")) {
            ++streams;
            ForEachChunk(c.body + 4, c.body + c.size, &truncated, [&](Chunk s) {
                // Only the first strh and the first strf are kept; a header with more than one
                // strl is rejected below anyway.
                if (Is(s.id, "strh") && !strh.body)
                    strh = s;
                else if (Is(s.id, "strf") && !strf.body)
                    strf = s;
                return true;
            });
        }
        return true;
    });
    if (truncated)
        return AviDvResult::Truncated;
    if (streams != 1)
        return AviDvResult::NotOneStream;
    // strh needs at least 8 bytes for the type and handler fourccs read next.
    if (!strh.body || strh.size < 8 || !strf.body)
        return AviDvResult::NotDvVideo;
    const bool isVideo = Is(strh.body, "vids") || Is(strh.body, "iavs");
    const bool isDv = IsFourcc(strh.body + 4, "dvsd", "DVSD");
    // The format is DVINFO already, or a bitmap header whose room takes
    // DVINFO and an empty JUNK chunk.
    const bool fits = strf.size == info.size() || strf.size >= info.size() + 8;
    // For example, a strf of 32 bytes is replaced whole, and one of 40 gets DVINFO plus an empty
    // JUNK chunk; sizes 33 to 39 leave no room for JUNK's 8-byte header and are rejected.
    if (!isVideo || !isDv || !fits)
        return AviDvResult::NotDvVideo;

    std::memcpy(strh.body, "iavs", 4);
    std::memcpy(strh.body + 4, "dvsd", 4);
    const std::size_t room = strf.size;
    std::memcpy(strf.body, info.data(), info.size());
    if (room > info.size()) {
        // strf.body - 4 is strf's own size field, shrunk to 32 so that the JUNK chunk starts right
        // after DVINFO; for example, room 72 leaves a JUNK body of 32 zero bytes and the same
        // total length.
        PutLe32(strf.body - 4, static_cast<std::uint32_t>(info.size()));
        std::uint8_t* junk = strf.body + info.size();
        std::memcpy(junk, "JUNK", 4);
        PutLe32(junk + 4, static_cast<std::uint32_t>(room - info.size() - 8));
        std::memset(junk + 8, 0, room - info.size() - 8);
    }
    return AviDvResult::Done;
}

} // namespace tandrel::dv
