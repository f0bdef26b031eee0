#pragma once

// The text of a labels file (CSV rows of file,number), which train and read both take:
// a regular file, read whole up to a bound no real list of labels reaches.

#include <cstddef>
#include <string>

// Far more than the rows of any set of pictures; a larger labels file is refused.
constexpr std::size_t MaxLabelsBytes = std::size_t{1} << 26;

// Reads the file into `text`. Returns what went wrong as "<file>: <reason>", or an
// empty string when it was read.
std::string ReadLabelsFile(const std::string& fileName, std::string& text);
