/*
 * Reads a template base file, insists on its exact size and only then fills a new recognizer from
 * the bytes. Every fault found on the way leaves through Refuse as a TBaseFileError, which
 * LoadCompleteBaseOrReport turns into a message and a null pointer.
 */
#include "TemplateBase.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

namespace {

[[noreturn]] void Refuse(const std::string& fileName, const std::string& fault)
{
    throw TBaseFileError("template base " + fileName + ": " + fault);
}

} // namespace

std::unique_ptr<TSymbolRecognizer> LoadCompleteBase(const std::string& fileName)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(fileName.c_str(), "rb"), &std::fclose);
    if (!file)
        Refuse(fileName, std::strerror(errno));
    // One byte more than a base tells a longer file from a whole one without reading it all.
    std::vector<unsigned char> bytes(SymbolBaseSize + 1);
    const std::size_t size = std::fread(bytes.data(), 1, bytes.size(), file.get());
    // Tested before the size, or a failed read would be reported as a file that is too short.
    if (std::ferror(file.get()))
        Refuse(fileName, std::strerror(errno));
    const std::string baseSize = std::to_string(SymbolBaseSize);
    if (size > SymbolBaseSize)
        Refuse(fileName, "longer than a base of " + baseSize + " bytes");
    if (size < SymbolBaseSize)
        Refuse(fileName, std::to_string(size) + " bytes, not a base of " + baseSize + " bytes");
    auto recognizer = std::make_unique<TSymbolRecognizer>();
    LoadSymbolBase(*recognizer, bytes.data(), size);
    return recognizer;
}

std::unique_ptr<TSymbolRecognizer> LoadCompleteBaseOrReport(const std::string& fileName, std::ostream& err)
{
    // Only a refused base is caught; other exceptions, such as memory running out, pass on to the
    // caller.
    try {
        return LoadCompleteBase(fileName);
    } catch (const TBaseFileError& error) {
        err << "railnum: " << error.what() << '\n';
        return nullptr;
    }
}
