#pragma once

// The draws a scene makes from TRandom beyond its own: whole numbers in a range,
// chances, one of a list, and noise cheap enough for every pixel.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "training/Random.h"

// low..high, both included.
inline int Between(TRandom& random, int low, int high)
{
    return low + random.Below(high - low + 1);
}

// low..high (1 <= low <= high), each as likely as 1 / itself: as many of each octave,
// as the digits' heights of photos taken from any distance.
inline int BetweenLogUniform(TRandom& random, int low, int high)
{
    double total = 0;
    for (int k = low; k <= high; ++k)
        total += 1.0 / k;
    double pick = random.Unit() * total;
    for (int k = low; k < high; ++k) {
        pick -= 1.0 / k;
        if (pick < 0)
            return k;
    }
    return high;
}

// True with probability p.
inline bool Chance(TRandom& random, double p)
{
    return random.Unit() < p;
}

template <typename T>
const T& OneOf(TRandom& random, const std::vector<T>& items)
{
    return items[static_cast<std::size_t>(random.Below(static_cast<int>(items.size())))];
}

// A sample of roughly normal noise from one 64-bit draw: four 16-bit uniforms summed
// (Irwin-Hall), scaled to unit variance. Cheap enough for every pixel of a frame.
inline float QuickNormal(TRandom& random)
{
    const std::uint64_t bits = random.Next();
    const int sum = static_cast<int>(bits & 0xFFFF) + static_cast<int>((bits >> 16) & 0xFFFF) +
                    static_cast<int>((bits >> 32) & 0xFFFF) + static_cast<int>(bits >> 48);
    return static_cast<float>((sum / 65536.0 - 2.0) * 1.7320508);
}
