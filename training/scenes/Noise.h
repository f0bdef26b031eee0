#pragma once

// Smooth random fields, the stuff of every texture of a scene: grids of fractal noise
// drawn once per wagon or background and read bilinearly, and value noise hashed from
// a seed where it is needed, for the fine grain no grid holds.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "training/Random.h"

// Values on a regular grid over a rectangle, read between the points bilinearly and
// held at the edge outside.
class TGrid {
public:
    TGrid() = default;
    TGrid(double u0, double y0, double width, double height, double cell)
        : u0_(u0), y0_(y0), cell_(cell), perCell_(1 / cell), columns_(static_cast<int>(std::ceil(width / cell)) + 2),
          rows_(static_cast<int>(std::ceil(height / cell)) + 2),
          values_(static_cast<std::size_t>(columns_) * rows_, 0.0f)
    {
    }

    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    double U(int column) const { return u0_ + column * cell_; }
    double Y(int row) const { return y0_ + row * cell_; }
    float& Cell(int column, int row) { return values_[static_cast<std::size_t>(row) * columns_ + column]; }

    float At(double u, double y) const
    {
        if (values_.empty())
            return 0;
        const double fu = std::clamp((u - u0_) * perCell_, 0.0, columns_ - 1.001);
        const double fy = std::clamp((y - y0_) * perCell_, 0.0, rows_ - 1.001);
        const int i = static_cast<int>(fu);
        const int j = static_cast<int>(fy);
        const float a = static_cast<float>(fu - i);
        const float b = static_cast<float>(fy - j);
        const float* row = &values_[static_cast<std::size_t>(j) * columns_ + i];
        const float top = row[0] + (row[1] - row[0]) * a;
        const float bottom = row[columns_] + (row[columns_ + 1] - row[columns_]) * a;
        return top + (bottom - top) * b;
    }

private:
    double u0_ = 0, y0_ = 0, cell_ = 1, perCell_ = 1;
    int columns_ = 0, rows_ = 0;
    std::vector<float> values_;
};

// Fractal noise: lattices of random values, each twice as fine and half as strong as
// the one before, the finest twice the grid's cell, smoothly interpolated onto the grid.
// About -1..1, most of it within +-0.5.
TGrid SmoothNoise(TRandom& random, double u0, double y0, double width, double height, double cell, int octaves);

// A random value -1..1 for a lattice point, hashed from it.
inline float LatticeValue(std::uint64_t seed, std::int64_t i, std::int64_t j)
{
    std::uint64_t h = seed ^ (static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull) ^
                      (static_cast<std::uint64_t>(j) * 0xC2B2AE3D27D4EB4Full);
    h = (h ^ (h >> 31)) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return static_cast<float>(static_cast<std::int32_t>(h >> 32)) * (1.0f / 2147483648.0f);
}

// Value noise computed where it is needed, without a grid: lattice values smoothly
// interpolated. -1..1. The lattice is turned against the
// pixels, whose rows and columns it would show otherwise.
inline float HashNoise(std::uint64_t seed, double x0, double y0)
{
    const double x = 0.8 * x0 - 0.6 * y0, y = 0.6 * x0 + 0.8 * y0;
    const double fx = std::floor(x), fy = std::floor(y);
    const auto i = static_cast<std::int64_t>(fx), j = static_cast<std::int64_t>(fy);
    const float tx = static_cast<float>(x - fx), ty = static_cast<float>(y - fy);
    const float a = tx * tx * (3 - 2 * tx), b = ty * ty * (3 - 2 * ty);
    const float c00 = LatticeValue(seed, i, j), c10 = LatticeValue(seed, i + 1, j);
    const float c01 = LatticeValue(seed, i, j + 1), c11 = LatticeValue(seed, i + 1, j + 1);
    const float top = c00 + (c10 - c00) * a;
    const float bottom = c01 + (c11 - c01) * a;
    return top + (bottom - top) * b;
}
