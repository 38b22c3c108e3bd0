#pragma once
#include <cstddef>
#include <cstdint>

// Deterministic file bodies: a counter-based splitmix64 stream, so any byte range can be made
// without producing what comes before it. Word i of a body is the splitmix64 output number i
// for the seed; bytes are the words in little-endian order. Header-only: the test helper uses
// the very same code to know what the server sends.
class BodyGenerator
{
public:
    static constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ULL;

    static constexpr std::uint64_t mix(std::uint64_t z)
    {
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    static constexpr std::uint64_t word(std::uint64_t seed, std::uint64_t index)
    {
        return mix(seed + (index + 1) * kGolden);
    }

    // Fills out[0..length) with the body bytes starting at offset.
    static void fill(std::uint64_t seed, std::uint64_t offset, unsigned char *out, std::size_t length)
    {
        std::size_t done = 0;
        std::uint64_t pos = offset;
        while (done < length) {
            const std::uint64_t w = word(seed, pos / 8);
            unsigned shift = static_cast<unsigned>(pos % 8) * 8;
            // Whole words when aligned, byte by byte at the edges.
            if (shift == 0 && length - done >= 8) {
                for (unsigned b = 0; b < 8; ++b)
                    out[done + b] = static_cast<unsigned char>(w >> (b * 8));
                done += 8;
                pos += 8;
                continue;
            }
            while (shift < 64 && done < length) {
                out[done++] = static_cast<unsigned char>(w >> shift);
                shift += 8;
                ++pos;
            }
        }
    }

    // The seed a file gets after its content is changed at run time.
    static constexpr std::uint64_t nextSeed(std::uint64_t seed) { return mix(seed + kGolden) | 1u; }
};
