#pragma once

#include <filesystem>
#include <string>

// The extension of a file name, dot included, in lower case: "x.BMP" gives ".bmp".
inline std::string LowerCaseExtension(const std::string& fileName)
{
    std::string extension = std::filesystem::path(fileName).extension().string();
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}
