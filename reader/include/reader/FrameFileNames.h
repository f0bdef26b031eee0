#pragma once

// The names frame files go by. No OpenCV type here: the programs' options name them
// without the reader.

#include <algorithm>
#include <string>
#include <vector>

// Lower case; a name matches in any case.
inline const std::vector<std::string> FrameFileExtensions{".png", ".jpg", ".jpeg", ".pgm", ".ppm", ".bmp"};

inline bool HasFrameFileExtension(const std::string& fileName)
{
    const std::size_t dot = fileName.find_last_of("./");
    if (dot == std::string::npos || fileName[dot] != '.')
        return false;
    std::string extension = fileName.substr(dot);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return std::find(FrameFileExtensions.begin(), FrameFileExtensions.end(), extension) != FrameFileExtensions.end();
}
