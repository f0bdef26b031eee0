#include "engine/RegularFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Reads go in steps of at least this; a growing buffer doubles from there.
constexpr std::size_t ReadStep = std::size_t{1} << 16;

// One read into `into`, repeated when interrupted and, on a descriptor without
// blocking, after waiting for data: the number of bytes read, 0 at the end, -1 on failure.
ssize_t ReadSome(int descriptor, unsigned char* into, std::size_t count)
{
    for (;;) {
        const ssize_t got = ::read(descriptor, into, count);
        if (got >= 0)
            return got;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        pollfd ready{descriptor, POLLIN, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
            return -1;
    }
}

} // namespace

TFileDescriptor::~TFileDescriptor()
{
    if (IsOpen())
        ::close(descriptor_);
}

TFileDescriptor::TFileDescriptor(TFileDescriptor&& other) noexcept : descriptor_(other.descriptor_)
{
    other.descriptor_ = -1;
}

TFileDescriptor& TFileDescriptor::operator=(TFileDescriptor&& other) noexcept
{
    if (this != &other) {
        if (IsOpen())
            ::close(descriptor_);
        descriptor_ = other.descriptor_;
        other.descriptor_ = -1;
    }
    return *this;
}

TRegularFile OpenRegularFile(const std::string& fileName)
{
    TRegularFile file;
    // Without O_NONBLOCK opening a FIFO would wait until something opened it to write.
    TFileDescriptor descriptor(::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!descriptor.IsOpen() || ::fstat(descriptor.Get(), &status) != 0) {
        file.Fault = std::strerror(errno);
        return file;
    }
    if (S_ISDIR(status.st_mode)) {
        file.Fault = std::strerror(EISDIR);
        return file;
    }
    if (!S_ISREG(status.st_mode)) {
        file.Fault = NotRegularFileFault;
        return file;
    }
    // Reads wait as usual again: a file on a network file system may honour the flag.
    const int flags = ::fcntl(descriptor.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(descriptor.Get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
        file.Fault = std::strerror(errno);
        return file;
    }
    file.Descriptor = std::move(descriptor);
    file.Size = static_cast<std::uint64_t>(status.st_size);
    return file;
}

TReadOutcome ReadUpTo(int descriptor, std::vector<unsigned char>& bytes, std::size_t size)
{
    TReadOutcome outcome;
    std::size_t filled = bytes.size();
    while (filled < size) {
        // The buffer grows only when the reads have filled it: a pipe gives 64 KiB a read
        // at most, and growing it for every read would zero-fill what it holds each time.
        if (filled == bytes.size())
            bytes.resize(std::min(size, std::max(ReadStep, 2 * filled)));
        const ssize_t got = ReadSome(descriptor, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            outcome.Error = errno;
            break;
        }
        if (got == 0) {
            outcome.Ended = true;
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return outcome;
}

TReadOutcome SkipBytes(int descriptor, std::uint64_t count)
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return {false, errno};
    if (S_ISREG(status.st_mode) && count <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        if (::lseek(descriptor, static_cast<off_t>(count), SEEK_CUR) < 0)
            return {false, errno};
        return {};
    }
    std::vector<unsigned char> dropped;
    for (std::uint64_t left = count; left > 0;) {
        dropped.clear();
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(left, ReadStep));
        const TReadOutcome outcome = ReadUpTo(descriptor, dropped, step);
        if (outcome.Ended || outcome.Error != 0)
            return outcome;
        left -= step;
    }
    return {};
}
