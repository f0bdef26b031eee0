#pragma once

// The aligned tables of the tool's text outputs (the scan of a trace, the records of a
// base), written the same way wherever they appear.

#include <iosfwd>
#include <string>
#include <vector>

// A heading line, then one line per row. Every column but the last is padded to its
// widest cell and followed by two spaces: the heading to the left, the rows' cells (the
// numbers) to the right; the last column is written as it is, and a line ends without
// trailing spaces.
void WriteTable(std::ostream& out, const std::vector<std::string>& heading,
                const std::vector<std::vector<std::string>>& rows);
