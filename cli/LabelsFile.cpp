/*
 * Reads a labels file whole into a string, refusing one that cannot be opened, cannot be read or
 * is longer than the bound.
 */
#include "LabelsFile.h"

#include <cstring>
#include <vector>

#include "RegularFile.h"

std::string ReadLabelsFile(const std::string& fileName, std::string& text)
{
    const TRegularFile file = OpenRegularFile(fileName);
    if (!file.Fault.empty())
        return fileName + ": " + file.Fault;
    std::vector<unsigned char> bytes;
    // One byte more than the bound is asked for: a file of exactly MaxLabelsBytes passes, and a
    // longer one shows itself without being read to its end.
    const TReadOutcome outcome = ReadUpTo(file.Descriptor.Get(), bytes, MaxLabelsBytes + 1);
    if (outcome.Error != 0)
        return fileName + ": " + std::strerror(outcome.Error);
    if (bytes.size() > MaxLabelsBytes)
        return fileName + ": longer than " + std::to_string(MaxLabelsBytes) + " bytes";
    text.assign(bytes.begin(), bytes.end());
    return {};
}
