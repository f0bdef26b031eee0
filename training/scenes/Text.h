#pragma once

// Text on a coverage canvas: the number's digits and the markings' lines, drawn in
// the scene fonts by the training side's digit face at any size, condensed, slanted
// and spaced like a stencil; the number's digits cut by a stencil's bridges and bands,
// and split 4 + 4, when the scene says so.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "scenes/SceneRenderer.h"
#include "training/DigitFace.h"

struct TTextStyle {
    int Font = 0;           // index into SceneFonts()
    double CapHeight = 20;  // pixels from the top of a flat-topped digit to the baseline
    double Condense = 1;    // horizontal scale
    double Slant = 0;       // horizontal shift per pixel of height
    double Tracking = 0;    // pixels added between letters
};

// The faces of SceneFonts() one renderer draws with, each loaded when first asked for.
class TSceneFaces {
public:
    TSceneFaces();

    // The face of SceneFonts()[font]. Throws TSceneError for a face that cannot be
    // loaded, naming the Debian package that has it.
    TDigitFace& Face(int font);

private:
    std::vector<std::unique_ptr<TDigitFace>> faces_;  // by font index, null until used
};

// ASCII text as the letters DrawText takes.
std::u32string Ascii(const std::string& text);

// How a text's letters go onto a coverage canvas (CV_32FC1, 0..1).
enum class TInkMode { Paint, Erase };

// Pixels from the pen's start to the end of the text.
double TextWidth(TDigitFace& face, std::u32string_view text, const TTextStyle& style);

// Draws the text with its pen starting at penX on the baseline; Paint keeps the larger
// coverage where letters meet, Erase cuts the letters out of what is there. When `ink`
// is given, it receives for each letter the centres of its pixels at least half covered,
// wherever they are, on the canvas or off it.
void DrawText(TDigitFace& face, std::u32string_view text, const TTextStyle& style, double penX, double baselineY,
              cv::Mat& coverage, TInkMode mode, std::vector<std::vector<cv::Point2f>>* ink = nullptr);

// The wagon's eight digits, drawn and painted as DrawText draws and paints text, the
// fifth to the eighth split.Gap digit heights further right, each digit cut by the
// stencil before it is painted; `ink` receives each digit's pixels as DrawText's does,
// after the cuts.
void DrawNumber(TDigitFace& face, const std::string& number, const TTextStyle& style, const TStencil& stencil,
                const TNumberSplit& split, double penX, double baselineY, cv::Mat& coverage,
                std::vector<std::vector<cv::Point2f>>& ink);
