/*
 * Builds a noise grid by adding up octaves, coarsest first. Each draws a fresh lattice from the
 * shared random sequence and spreads it over the grid with weights worked out once per octave. At
 * least one octave is needed, since the sum is divided by the total amplitude.
 */
#include "Noise.h"

#include "SceneMath.h"

TGrid SmoothNoise(TRandom& random, double u0, double y0, double width, double height, double cell, int octaves)
{
    TGrid grid(u0, y0, width, height, cell);
    double amplitude = 1, total = 0;
    for (int octave = 0; octave < octaves; ++octave, amplitude *= 0.5) {
        // Three octaves give steps of 8, 4 and 2 cells.
        const int step = 2 << (octaves - 1 - octave);  // grid cells per lattice cell
        // The extra two leave room for the right and lower neighbours: 17 columns at step 8 read
        // up to lattice column 3 of 4.
        const int columns = grid.Columns() / step + 2;
        const int rows = grid.Rows() / step + 2;
        std::vector<float> lattice(static_cast<std::size_t>(columns) * rows);
        for (float& value : lattice)
            value = static_cast<float>(random.Uniform(-1, 1));
        std::vector<float> weights(static_cast<std::size_t>(step));
        for (int k = 0; k < step; ++k)
            weights[k] = static_cast<float>(Smooth(0, 1, static_cast<double>(k) / step));
        for (int row = 0; row < grid.Rows(); ++row) {
            const int j = row / step;
            const float b = weights[row % step];
            for (int column = 0; column < grid.Columns(); ++column) {
                const int i = column / step;
                const float a = weights[column % step];
                const float* cell = &lattice[static_cast<std::size_t>(j) * columns + i];
                const float top = cell[0] + (cell[1] - cell[0]) * a;
                const float bottom = cell[columns] + (cell[columns + 1] - cell[columns]) * a;
                grid.Cell(column, row) += static_cast<float>(amplitude) * (top + (bottom - top) * b);
            }
        }
        total += amplitude;
    }
    // Brings the sum back within -1..1; three octaves total 1.75.
    for (int row = 0; row < grid.Rows(); ++row)
        for (int column = 0; column < grid.Columns(); ++column)
            grid.Cell(column, row) /= static_cast<float>(total);
    return grid;
}
