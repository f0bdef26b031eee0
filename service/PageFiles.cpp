/*
 * Finds a built-in file by exact comparison with a fixed table; the pointer it returns stays valid
 * for as long as the program runs.
 */
#include "PageFiles.h"

#include <iterator>

#include "PageFileBytes.h"

namespace {

const TPageFile Files[] = {
    {"/", "text/html; charset=utf-8", IndexHtmlBytes},
    {"/app.js", "text/javascript; charset=utf-8", AppJsBytes},
    {"/style.css", "text/css; charset=utf-8", StyleCssBytes},
};

} // namespace

const TPageFile* FindPageFile(std::string_view path)
{
    for (const TPageFile& file : Files)
        if (file.Path == path)
            return &file;
    return nullptr;
}
