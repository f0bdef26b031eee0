#pragma once

// The small arithmetic of every part of a scene: colours, and the sine, cosine and
// exponential by plain arithmetic. Inline, as they run for every pixel.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <opencv2/core/matx.hpp>

using TColour = cv::Vec3f;  // BGR, 0..255

inline double Luminance(const TColour& bgr)
{
    return 0.114 * bgr[0] + 0.587 * bgr[1] + 0.299 * bgr[2];
}

inline TColour ToColour(cv::Vec3b bgr)
{
    return TColour(bgr[0], bgr[1], bgr[2]);
}

inline std::uint8_t ToLevel(double value)
{
    return value > 0 ? static_cast<std::uint8_t>(std::min(value, 255.0) + 0.5) : 0;  // NaN too
}

// Pixel x of a row of a CV_8UC3 picture (BGR) or, not `colour`, of a CV_8UC1 one (its luminance).
inline void StorePixel(std::uint8_t* row, int x, bool colour, const TColour& pixel)
{
    if (colour) {
        row[3 * x] = ToLevel(pixel[0]);
        row[3 * x + 1] = ToLevel(pixel[1]);
        row[3 * x + 2] = ToLevel(pixel[2]);
    } else {
        row[x] = ToLevel(Luminance(pixel));
    }
}

inline cv::Vec3b ToBytes(const TColour& bgr)
{
    return cv::Vec3b(ToLevel(bgr[0]), ToLevel(bgr[1]), ToLevel(bgr[2]));
}

// The sine, cosine and exponential by plain arithmetic: the C library picks its code by
// the processor (with fused multiply-adds or without), which may change the last bit
// and so, now and then, a pixel.
inline double Sine(double x)
{
    x -= 2 * M_PI * std::floor(x / (2 * M_PI) + 0.5);  // -pi..pi
    if (x > M_PI / 2)
        x = M_PI - x;
    else if (x < -M_PI / 2)
        x = -M_PI - x;
    const double x2 = x * x;
    return x * (1 + x2 * (-1.0 / 6 + x2 * (1.0 / 120 + x2 * (-1.0 / 5040 + x2 * (1.0 / 362880 + x2 * (-1.0 / 39916800))))));
}

inline double Cosine(double x)
{
    return Sine(x + M_PI / 2);
}

// e^x for x <= 0, within 1e-4 of it: (1 + x/1024)^1024 by ten squarings.
inline double ExpNegative(double x)
{
    double y = 1 + std::max(x, -700.0) / 1024;
    if (y <= 0)
        return 0;
    for (int i = 0; i < 10; ++i)
        y *= y;
    return y;
}

// The hue of `bgr` at the luminance `level`, as far as the channels allow.
inline TColour AtLuminance(const TColour& bgr, double level)
{
    TColour scaled = bgr * static_cast<float>(level / std::max(1.0, Luminance(bgr)));
    for (int c = 0; c < 3; ++c)
        scaled[c] = std::min(scaled[c], 255.0f);
    return scaled;
}

inline TColour Mix(const TColour& a, const TColour& b, float t)
{
    return a + (b - a) * t;
}

inline double Smooth(double edge0, double edge1, double x)
{
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}
