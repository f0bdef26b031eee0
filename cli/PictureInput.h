#pragma once

// The pictures named on the command line: files, folders of them, and "-" for
// standard input.

#include <string>
#include <vector>

#include "engine/Picture.h"
#include "reader/FrameFileNames.h"

// The name that stands for standard input.
inline constexpr const char* StandardInputName = "-";

// The files a folder stands for: those whose names end in one of the extensions (in
// lower case, dot included, matched in any case), named in messages as `Name`.
struct TInputKind {
    std::vector<std::string> Extensions;
    std::string Name;
};

// recognize's and trace's pictures.
inline const TInputKind BmpPictures{{".bmp"}, ".bmp file"};
// read's camera frames.
inline const TInputKind FrameFiles{FrameFileExtensions,
                                   "frame file (.png, .jpg, .jpeg, .pgm, .ppm or .bmp)"};

// The files named: files as given, a folder as its files of the kind sorted by name. An
// entry of a folder that cannot be examined (a loop of symbolic links, a link into a
// folder that may not be entered) is kept, so that reading it reports it like any
// file that cannot be opened. Folders that cannot be listed or hold no file of the kind
// go to `faults`, one message each.
std::vector<std::string> ExpandInputs(const std::vector<std::string>& inputs, std::vector<std::string>& faults,
                                      const TInputKind& kind = BmpPictures);

// Loads the named picture, or reads one from standard input for "-". Throws
// TPictureError with the loader's message; for a named PNG or JPEG file, with a hint
// that railnum read reads those.
TPicture LoadPicture(const std::string& name);

// The warning for a picture that is not of the strip's size, which recognize still
// reads; empty for a strip.
std::string StripSizeWarning(const TPicture& picture);
