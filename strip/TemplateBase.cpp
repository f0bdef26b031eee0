/*
 * Loads a template base file whole or throws TBaseFileError. ReadBaseFileStart opens the file and
 * reads at most one byte more than a base; LoadCompleteBase judges the length of what was read and
 * fills a workspace only when it is exact. Each fault goes through Refuse, which puts the file
 * name before it.
 */
#include "strip/TemplateBase.h"

#include <cstring>

#include "engine/RegularFile.h"

namespace {

// Being noreturn, it lets the checks below stand without an else or a return after them.
[[noreturn]] void Refuse(const std::string& fileName, const std::string& fault)
{
    throw TBaseFileError("template base " + fileName + ": " + fault);
}

} // namespace

TBaseFileStart ReadBaseFileStart(const std::string& fileName)
{
    const TRegularFile file = OpenRegularFile(fileName);
    if (!file.Fault.empty())
        Refuse(fileName, file.Fault);
    TBaseFileStart start;
    start.FileSize = file.Size;
    const TReadOutcome outcome = ReadUpTo(file.Descriptor.Get(), start.Bytes, SymbolBaseSize + 1);
    if (outcome.Error != 0)
        Refuse(fileName, std::strerror(outcome.Error));
    return start;
}

TRecognizerWorkspace LoadCompleteBase(const std::string& fileName)
{
    const std::vector<unsigned char> bytes = ReadBaseFileStart(fileName).Bytes;
    const std::size_t size = bytes.size();
    const std::string baseSize = std::to_string(SymbolBaseSize);
    // The bytes read are counted, not FileSize, which can be 0 for a file that holds bytes.
    if (size > SymbolBaseSize)
        Refuse(fileName, "longer than a base of " + baseSize + " bytes");
    if (size < SymbolBaseSize)
        Refuse(fileName, std::to_string(size) + " bytes, not a base of " + baseSize + " bytes");
    TRecognizerWorkspace workspace;
    LoadSymbolBase(*workspace, bytes.data(), size);
    return workspace;
}

std::vector<std::string> DefaultFrameBases()
{
    // As tools/train-frame-bases.sh names them, the base of every face first.
    return {"frames.dat",          "frames-liberation-narrow.dat", "frames-dejavu-condensed.dat",
            "frames-pt-sans-narrow.dat", "frames-roboto-condensed.dat",  "frames-freesans-bold.dat",
            "frames-din.dat"};
}
