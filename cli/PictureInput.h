#pragma once

// The pictures named on the command line: files, folders of them, and "-" for
// standard input.

#include <string>
#include <vector>

#include "Picture.h"

// The name that stands for standard input.
inline constexpr const char* StandardInputName = "-";

// The pictures named: files as given, a folder as its .bmp files sorted by name. An
// entry of a folder that cannot be examined (a loop of symbolic links, a link into a
// folder that may not be entered) is kept, so that reading it reports it like any
// picture that cannot be opened. Folders that cannot be listed or hold no .bmp file go
// to `faults`, one message each.
std::vector<std::string> ExpandInputs(const std::vector<std::string>& inputs, std::vector<std::string>& faults);

// Loads the named picture, or reads one from standard input for "-". Throws
// TPictureError with the loader's message.
TPicture LoadPicture(const std::string& name);
