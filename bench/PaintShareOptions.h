#pragma once

// The scenes' paint as the accuracy benchmarks' command lines choose it: the shares of
// wagons whose numbers are stencilled and split 4 + 4.

#include <CLI/CLI.hpp>

#include "scenes/SceneRenderer.h"

inline void AddPaintShareOptions(CLI::App& app, TSceneOptions& options)
{
    app.add_option("--stencil-share", options.StencilShare,
                   "Share of wagons whose number is stencilled, its digits bridged")
        ->check(CLI::Range(0.0, 1.0))
        ->capture_default_str();
    app.add_option("--split-share", options.SplitShare, "Share of wagons whose number is split 4 + 4 by a wide gap")
        ->check(CLI::Range(0.0, 1.0))
        ->capture_default_str();
}
