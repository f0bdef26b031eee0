#pragma once

// The page's files, built into the program: the service reads nothing from the file
// system, so no request can name a file.

#include <string_view>

struct TPageFile {
    std::string_view Path;         // as requested: "/", "/app.js", "/style.css"
    std::string_view ContentType;  // with its charset
    std::string_view Bytes;
};

// The file served at `path`; none for any other path.
const TPageFile* FindPageFile(std::string_view path);
