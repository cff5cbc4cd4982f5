#pragma once

#include <cstdint>

namespace tessaro::fsrs {

// A small generator (SplitMix64) whose numbers depend only on its seed: the same seed gives the
// same numbers on every machine and with every standard library, so a fuzzed interval or a fit
// can be repeated exactly.
class SeededRandom
{
public:
    explicit SeededRandom(std::uint64_t seed) : m_state{seed} {}

    std::uint64_t next()
    {
        m_state += 0x9e3779b97f4a7c15ULL;
        return mix(m_state);
    }
    // Uniform in [0, 1), with the 53 bits a double holds.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Uniform in [0, n) for n > 0 (the bias of the modulo is below 2^-40 for n < 2^24).
    std::uint64_t below(std::uint64_t n) { return next() % n; }

    // The SplitMix64 finaliser: every bit of x reaches every bit of the result.
    static constexpr std::uint64_t mix(std::uint64_t x)
    {
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
        return x ^ (x >> 31);
    }

private:
    std::uint64_t m_state;
};

} // namespace tessaro::fsrs
