#pragma once

// Fields of the CSV files written here (the tool's outputs, labels files), quoted as
// RFC 4180 has it.

#include <string>

// The text as a CSV field: as it is, or in double quotes (doubled inside) when it holds
// a comma, a quote or a line break. CSV outputs quote names this way, unescaped.
std::string CsvField(const std::string& text);
