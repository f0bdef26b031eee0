#pragma once

// A small random generator whose sequence is fixed by its seed on every machine
// (xoshiro256** seeded through splitmix64), unlike the standard distributions.

#include <cmath>
#include <cstdint>

class TRandom {
public:
    explicit TRandom(std::uint64_t seed)
    {
        for (std::uint64_t& word : state_)
            word = SplitMix(seed);
    }

    std::uint64_t Next()
    {
        const std::uint64_t result = RotateLeft(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = RotateLeft(state_[3], 45);
        return result;
    }

    // In [0, 1), with 53 random bits.
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

    double Uniform(double low, double high) { return low + (high - low) * Unit(); }

    // 0 .. bound-1 (bound >= 1), without modulo bias worth caring about for small bounds.
    int Below(int bound) { return static_cast<int>(Unit() * bound); }

    // Standard normal, by Box-Muller.
    double Normal()
    {
        const double u = 1.0 - Unit();  // in (0, 1]
        const double v = Unit();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * v);
    }

    // A seed for the n-th item of a run, so that items do not depend on how many come before.
    static std::uint64_t Derive(std::uint64_t seed, std::uint64_t n)
    {
        std::uint64_t mixed = seed ^ (n * 0x9E3779B97F4A7C15ull);
        return SplitMix(mixed);
    }

private:
    static std::uint64_t RotateLeft(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    static std::uint64_t SplitMix(std::uint64_t& x)
    {
        std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    std::uint64_t state_[4];
};
