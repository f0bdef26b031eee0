#pragma once

// The symbol base and classifier: which of ten digit templates a window of picture
// columns shows, and by how many per cent it beats the runner-up.

#include <cstdint>
#include <string>

#include "engine/CompVec.h"
#include "engine/FastMatch.h"
#include "engine/Picture.h"

constexpr int SymbolColumns = 50;
constexpr int SymbolCount = 10;
// The most rows the column matcher takes: its shift search reaches 3 rows down.
constexpr std::int32_t MaxTemplateHeight = ColumnRows - MaxShift;
// The distance of a window to a template with which it has no column in common.
constexpr std::int32_t NoDistance = 1'000'000;

// One record of the template base file, little-endian signed 32-bit values.
constexpr std::size_t SymbolRecordSize = 6'008;            // 50 columns of 30 rows, Width, Height
constexpr std::size_t SymbolBaseSize = SymbolCount * SymbolRecordSize;  // 60,080

// A picture of at most 50 columns by 30 rows; templates and the captured window.
struct TSymbolImage {
    TColumn Columns[SymbolColumns];  // leftmost first
    std::int32_t Width;              // columns in use, 0..50
    std::int32_t Height;             // rows in use, 0..30 (0..27 for a template)
};

// The recognizer workspace. Create it zero-filled: TSymbolRecognizer recognizer{}.
struct TSymbolRecognizer {
    TSymbolImage Templates[SymbolCount];  // Templates[k] shows the digit k
    TSymbolImage Window;                  // the captured window
    std::int32_t BestSymbol;              // nearest template of the last ClassifyWindow; never -1
    std::int32_t ColumnOffset;            // template column i meets window column i + ColumnOffset; 0
    std::int32_t Confidence;              // per cent by which BestSymbol beats the runner-up, >= 0
};

// Replaces the templates with the whole records that the file holds (at most ten).
// A missing or unreadable file, anything but a regular file (a folder, a FIFO, a
// device), or a record cut off part-way, leaves templates as they were; nothing is
// reported.
void LoadSymbolBase(TSymbolRecognizer& recognizer, const std::string& fileName);

// The same from bytes already in memory, laid out as in the file.
void LoadSymbolBase(TSymbolRecognizer& recognizer, const unsigned char* bytes, std::size_t size);

// The base file image of the ten templates: 60,080 bytes, as LoadSymbolBase reads it.
std::string EncodeSymbolBase(const TSymbolImage (&templates)[SymbolCount]);

// Captures picture columns min(x0,x1) up to, not including, max(x0,x1) as red
// intensities (255 outside the picture): at most 50 columns and the first 30 rows.
// Window rows and columns beyond those keep what they held.
void CaptureWindow(TSymbolRecognizer& recognizer, const TPicture& picture, std::int32_t x0, std::int32_t x1);

// The rows of a picture that a window captures: the first 30 at most.
std::int32_t CapturedRows(const TPicture& picture);

// Picture column x as CaptureWindow captures it into a window column: the red
// intensities of the CapturedRows rows, 255 outside the picture. The rows below keep
// what they held.
void CaptureColumn(TColumn& column, const TPicture& picture, std::int64_t x);

// Compares the window with every template; sets BestSymbol and Confidence.
void ClassifyWindow(TSymbolRecognizer& recognizer, TMatcher matcher = TMatcher::Batched);

// The ten template distances of a window: Of[k] is its TemplateDistance to digit k.
struct TTemplateDistances {
    std::int32_t Of[SymbolCount];
};

// The distances ClassifyWindow rates, the workspace unchanged.
TTemplateDistances WindowDistances(TSymbolRecognizer& recognizer, TMatcher matcher = TMatcher::Batched);

// The nearest of ten template distances and its confidence, as ClassifyWindow rates
// them: the lower index wins a tie, and a distance of NoDistance or more never
// counts. Symbol 0 when no distance is below NoDistance.
struct TClassification {
    std::int32_t Symbol;
    std::int32_t Confidence;
};
TClassification ClassifyDistances(const std::int32_t (&distances)[SymbolCount]);

std::int32_t GetConfidence(const TSymbolRecognizer& recognizer);
std::int32_t GetSymbol(const TSymbolRecognizer& recognizer);

// Columns compared plus the sum of their distances; NoDistance when no column is
// compared. Width and Height of a damaged template are clamped to 0..50 and 0..27.
std::int32_t TemplateDistance(TSymbolRecognizer& recognizer, std::int32_t k, TMatcher matcher = TMatcher::Fast);

// The template columns and rows that TemplateDistance compares with a window of
// `windowWidth` columns that begins where the template does (ColumnOffset 0, as in
// every scan): the clamped width as far as the window reaches, and the clamped height.
struct TComparedExtent {
    std::int32_t Columns;
    std::int32_t Rows;
};
TComparedExtent ComparedExtent(const TSymbolImage& symbol, std::int32_t windowWidth);

// The template columns TemplateDistance compares with a window of `windowWidth`
// columns (clamped to 0..50) when template column i meets window column
// i + columnOffset: i from First up to, not including, End, each over Rows rows (the
// clamped height). End is never below First.
struct TComparedColumns {
    std::int32_t First;
    std::int32_t End;
    std::int32_t Rows;
};
TComparedColumns ComparedColumns(const TSymbolImage& symbol, std::int32_t windowWidth, std::int32_t columnOffset);

// What one compared column adds to TemplateDistance when the column matcher gives it
// this distance: one more, so that even a perfect match counts as a compared column.
constexpr std::int32_t ColumnContribution(std::int32_t matchDistance)
{
    return matchDistance + 1;
}

// What one compared column adds to TemplateDistance: the ColumnContribution of the
// column matcher's distance of the template column from the window column over `rows` rows.
std::int32_t TemplateColumnDistance(const TColumn& templateColumn, const TColumn& windowColumn, std::int32_t rows,
                                    TMatcher matcher = TMatcher::Fast);

// TemplateDistance from the sum of TemplateColumnDistance over the compared columns:
// NoDistance when no column was compared, since each one adds at least 1.
std::int32_t DistanceOfColumns(std::int32_t columnSum);

// (second - best) / best * 100 in extended precision, rounded to nearest, ties to
// even; 0 when the two are equal. best is at least 1.
std::int32_t ComputeConfidence(std::int32_t best, std::int32_t second);
