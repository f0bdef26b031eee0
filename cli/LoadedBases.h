#pragma once

// The template bases a command reads: the files named, or the defaults of the data
// folders (DataFolder.h) when none is; loaded whole, a refusal written to err as
// "railnum: <fault>", which gives nothing.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "engine/RecognizerWorkspace.h"

// The strips' base file: the one named, or StripBaseName of the data folders when the
// name is empty.
std::optional<std::string> StripBaseOrReport(const std::string& named, std::ostream& err);

// The base of that file, loaded as LoadCompleteBase loads it.
std::optional<TRecognizerWorkspace> LoadCompleteBaseOrReport(const std::string& fileName, std::ostream& err);

// The strips' base, named or the default.
std::optional<TRecognizerWorkspace> LoadStripBaseOrReport(const std::string& named, std::ostream& err);

// The frames' bases, in their order: those named, or DefaultFrameBases() of the first
// data folder that holds the first of them when none is named. Nothing after the first
// refusal.
std::optional<std::vector<TRecognizerWorkspace>> LoadFrameBasesOrReport(const std::vector<std::string>& named,
                                                                        std::ostream& err);
