#pragma once

// Reading the files a user names without the ways they can stall or swamp the
// program: only a regular file is opened (opening a FIFO waits for a writer, and a
// device such as /dev/zero never ends), and every read stops at a size the reader
// chooses.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A file descriptor, closed with the object.
class TFileDescriptor {
public:
    TFileDescriptor() = default;
    explicit TFileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~TFileDescriptor();
    TFileDescriptor(TFileDescriptor&& other) noexcept;
    TFileDescriptor& operator=(TFileDescriptor&& other) noexcept;
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    bool IsOpen() const { return descriptor_ >= 0; }
    int Get() const { return descriptor_; }

private:
    int descriptor_ = -1;
};

// The fault OpenRegularFile gives for a FIFO, a device and the like.
inline constexpr const char* NotRegularFileFault = "not a regular file";

struct TRegularFile {
    TFileDescriptor Descriptor;  // open when Fault is empty
    std::string Fault;           // the system's reason ("No such file or directory", "Is a directory") or NotRegularFileFault
    std::uint64_t Size = 0;      // as the system gives it; 0 for some files that hold bytes (those of /proc)
};

// Opens a regular file to read. The open never waits, and anything else is refused as
// if it could not be opened: a folder with the system's "Is a directory", a FIFO,
// device or socket with NotRegularFileFault.
TRegularFile OpenRegularFile(const std::string& fileName);

struct TReadOutcome {
    bool Ended = false;  // the stream ended before the size asked for
    int Error = 0;       // errno of a read that failed; 0 when none did
};

// Appends to `bytes` what the descriptor gives until `bytes` holds `size` bytes, the
// stream ends or a read fails. The buffer grows with the data, so a small file whose
// header claims a large size costs no more memory than it holds. An interrupted read
// is repeated; on a descriptor without blocking it waits for data.
TReadOutcome ReadUpTo(int descriptor, std::vector<unsigned char>& bytes, std::size_t size);

// Passes over the next `count` bytes: a regular file moves its position (past its end
// the next read meets the end), any other stream reads them and drops them.
TReadOutcome SkipBytes(int descriptor, std::uint64_t count);
