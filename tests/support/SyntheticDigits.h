#pragma once

// Hand-drawn digit templates and pictures drawn from them, for tests and benchmarks:
// each template is 7 columns by 16 rows with a 12-row glyph from row 3, every column
// crossed by ink.

#include <cstdint>
#include <string>

#include "engine/CompSym.h"
#include "engine/Picture.h"

constexpr std::int32_t SyntheticInk = 40;
constexpr std::int32_t SyntheticPaper = 200;
constexpr std::int32_t SyntheticGlyphWidth = 7;
constexpr std::int32_t SyntheticGlyphHeight = 16;

TSymbolImage SyntheticTemplate(int digit);

// Fills all ten templates.
void LoadSyntheticBase(TSymbolRecognizer& recognizer);

// A picture of paper with the digits drawn at firstColumn, firstColumn + pitch, ...
// from the synthetic templates, rows aligned with the templates' rows.
TPicture DrawDigits(const std::string& digits, std::int32_t firstColumn, std::int32_t pitch, std::int32_t width,
                    std::int32_t height = 18);

// The base file image of the synthetic templates: 60,080 bytes.
std::string SyntheticBaseBytes();
