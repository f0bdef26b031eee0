#include "TemplateBase.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

[[noreturn]] void Refuse(const std::string& fileName, const std::string& fault)
{
    throw TBaseFileError("template base " + fileName + ": " + fault);
}

} // namespace

TSymbolRecognizer LoadCompleteBase(const std::string& fileName)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(fileName.c_str(), "rb"), &std::fclose);
    if (!file)
        Refuse(fileName, std::strerror(errno));
    // One byte more than a base tells a longer file from a whole one without reading it all.
    std::vector<unsigned char> bytes(SymbolBaseSize + 1);
    const std::size_t size = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get()))
        Refuse(fileName, std::strerror(errno));
    const std::string baseSize = std::to_string(SymbolBaseSize);
    if (size > SymbolBaseSize)
        Refuse(fileName, "longer than a base of " + baseSize + " bytes");
    if (size < SymbolBaseSize)
        Refuse(fileName, std::to_string(size) + " bytes, not a base of " + baseSize + " bytes");
    TSymbolRecognizer recognizer{};
    LoadSymbolBase(recognizer, bytes.data(), size);
    return recognizer;
}
