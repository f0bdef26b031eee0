#pragma once

// What the benchmarks over generated frames share: the time a thread has spent, the
// bands of digit height their figures are given for, and the bases they read with
// (RAILNUM_DATA_DIR names the data folder).

#include <time.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/CompSym.h"
#include "engine/RecognizerWorkspace.h"
#include "strip/TemplateBase.h"

// The processor time of the calling thread: one core's, whatever the others do.
inline double ThreadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Digit heights in the bands the figures are given for.
inline std::string HeightBand(int height)
{
    static constexpr int Bands[][2] = {{14, 17}, {18, 23}, {24, 31}, {32, 40}};
    for (const auto& band : Bands)
        if (height >= band[0] && height <= band[1])
            return std::to_string(band[0]) + "-" + std::to_string(band[1]) + " px";
    return std::to_string(height) + " px";
}

// The frame bases railnum read takes by default, in the source tree's data folder.
inline std::vector<std::string> ShippedFrameBaseFiles()
{
    std::vector<std::string> files;
    for (const std::string& name : DefaultFrameBases())
        files.push_back(RAILNUM_DATA_DIR "/" + name);
    return files;
}

// The bases of the files, in order. The engine's loader keeps what a short or missing
// file does not hold, so each must be a whole base.
inline std::vector<TRecognizerWorkspace> LoadBases(const std::vector<std::string>& files)
{
    std::vector<TRecognizerWorkspace> bases;
    for (const std::string& file : files) {
        if (!std::filesystem::is_regular_file(file) || std::filesystem::file_size(file) != SymbolBaseSize)
            throw std::runtime_error(file + " is not a template base of 60080 bytes");
        LoadSymbolBase(*bases.emplace_back(), file);
    }
    return bases;
}

// The files' names, comma-separated.
inline std::string Listed(const std::vector<std::string>& names)
{
    std::string list;
    for (const std::string& name : names)
        list += (list.empty() ? "" : ", ") + name;
    return list;
}
