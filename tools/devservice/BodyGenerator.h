#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

    static constexpr std::uint64_t littleEndian(std::uint64_t v)
    {
        if constexpr (std::endian::native == std::endian::little)
            return v;
        std::uint64_t r = 0;
        for (unsigned b = 0; b < 8; ++b)
            r |= ((v >> (b * 8)) & 0xffu) << ((7 - b) * 8);
        return r;
    }

    static constexpr std::uint64_t word(std::uint64_t seed, std::uint64_t index)
    {
        return mix(seed + (index + 1) * kGolden);
    }

    // Fills out[0..length) with the body bytes starting at offset.
    static void fill(std::uint64_t seed, std::uint64_t offset, unsigned char *out, std::size_t length)
    {
        std::size_t done = 0;
        std::uint64_t index = offset / 8;
        // A partial first word, then whole words, then a partial last word.
        if (const unsigned skip = static_cast<unsigned>(offset % 8); skip != 0 && length > 0) {
            const std::uint64_t w = word(seed, index++);
            for (unsigned b = skip; b < 8 && done < length; ++b)
                out[done++] = static_cast<unsigned char>(w >> (b * 8));
        }
        while (length - done >= 8) {
            const std::uint64_t w = littleEndian(word(seed, index++));
            std::memcpy(out + done, &w, 8);
            done += 8;
        }
        if (done < length) {
            const std::uint64_t w = word(seed, index);
            for (unsigned b = 0; done < length; ++b)
                out[done++] = static_cast<unsigned char>(w >> (b * 8));
        }
    }

    // The seed a file gets after its content is changed at run time.
    static constexpr std::uint64_t nextSeed(std::uint64_t seed) { return mix(seed + kGolden) | 1u; }
};
