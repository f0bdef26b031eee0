/*
 * Replaces a file with a string of bytes, and throws with the system's reason when opening,
 * writing or closing fails.
 */
#include "OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

[[noreturn]] void Refuse(const std::string& fileName, int error)
{
    throw TOutputFileError("cannot write " + fileName + ": " + std::strerror(error));
}

} // namespace

void WriteOutputFile(const std::string& fileName, const std::string& bytes)
{
    std::FILE* file = std::fopen(fileName.c_str(), "wb");
    if (file == nullptr)
        Refuse(fileName, errno);
    // Cleared so that a value left by an earlier call is not taken for the write's; EIO stands in
    // when a failure sets none.
    errno = 0;
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
    const int writeError = errno;
    // A full disk may show only when the buffer is flushed on closing.
    const bool closed = std::fclose(file) == 0;
    const int closeError = errno;
    // Checked only after fclose, so that the file is closed before Refuse throws.
    if (written != bytes.size())
        Refuse(fileName, writeError != 0 ? writeError : EIO);
    if (!closed)
        Refuse(fileName, closeError != 0 ? closeError : EIO);
}
