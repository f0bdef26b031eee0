#pragma once

// railnum base info / base render: what a template base file holds.

#include <iosfwd>
#include <string>

// The ten records' widths and heights, values outside the data model, and the file's
// size against 60,080 bytes; works on damaged files too. Returns an ExitCode.
int RunBaseInfo(const std::string& fileName, std::ostream& out, std::ostream& err);

// The largest --scale: bounds the size of what is written.
inline constexpr int MaxRenderScale = 32;

struct TBaseRenderOptions {
    std::string File;
    std::string Out;  // .png or .svg, by its extension
    int Scale = 10;   // screen pixels per template pixel
};

// The templates as pictures side by side, enlarged. Returns an ExitCode.
int RunBaseRender(const TBaseRenderOptions& options, std::ostream& out, std::ostream& err);
