/*
 * Prints a heading and rows as text columns in two passes: the first finds the widest cell of each
 * column over heading and rows alike, the second pads every cell but a line's last to that width.
 */
#include "cli/TextTable.h"

#include <algorithm>
#include <ostream>

namespace {

void WriteLine(std::ostream& out, const std::vector<std::string>& cells, const std::vector<std::size_t>& widths,
               bool heading)
{
    std::string line;
    for (std::size_t c = 0; c + 1 < cells.size(); ++c) {
        // The subtraction is unsigned, so a width must not be below its cell's size; WriteTable
        // widens over the same cells first. Width 8 and "42" give six spaces.
        const std::string pad(widths[c] - cells[c].size(), ' ');
        line += (heading ? cells[c] + pad : pad + cells[c]) + "  ";
    }
    if (!cells.empty())
        line += cells.back();
    // An empty last cell would leave the padding before it.
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    out << line << '\n';
}

} // namespace

void WriteTable(std::ostream& out, const std::vector<std::string>& heading,
                const std::vector<std::vector<std::string>>& rows)
{
    std::vector<std::size_t> widths;
    const auto widen = [&](const std::vector<std::string>& cells) {
        if (widths.size() < cells.size())
            widths.resize(cells.size(), 0);
        for (std::size_t c = 0; c < cells.size(); ++c)
            widths[c] = std::max(widths[c], cells[c].size());
    };
    widen(heading);
    for (const std::vector<std::string>& row : rows)
        widen(row);
    WriteLine(out, heading, widths, true);
    for (const std::vector<std::string>& row : rows)
        WriteLine(out, row, widths, false);
}
