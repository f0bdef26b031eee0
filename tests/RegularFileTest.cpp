#include "engine/RegularFile.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// 256 MiB, written in steps of 64 KiB, the most a pipe holds: a reader gets at most
// that much a read, so it reads 4,096 times or more.
constexpr std::size_t StreamBytes = std::size_t{256} << 20;
constexpr std::size_t WriteStep = std::size_t{64} << 10;

// Byte `at` of the stream: its place within a step and the step's number, so that a
// piece read twice, dropped or out of place shows.
unsigned char StreamByte(std::size_t at)
{
    return static_cast<unsigned char>(at + at / WriteStep);
}

// Reads the stream from a pipe under a limit on CPU time, in a child process that it
// ends: exit 0 when it read the stream whole, 1 when it did not, SIGXCPU past the limit.
// Writing, reading and checking it costs about two seconds; a reader that zero-fills
// as much as it holds on every read fills 5 x 10^11 bytes, many minutes.
[[noreturn]] void ReadPipeWithinCpuLimit()
{
    constexpr rlim_t CpuSeconds = 30;
    const rlimit limit{CpuSeconds, CpuSeconds + 1};
    int ends[2];
    if (::setrlimit(RLIMIT_CPU, &limit) != 0 || ::pipe(ends) != 0)
        std::_Exit(1);
    std::thread writer([&] {
        std::vector<unsigned char> step(WriteStep);
        for (std::size_t at = 0; at < StreamBytes; at += step.size()) {
            for (std::size_t i = 0; i < step.size(); ++i)
                step[i] = StreamByte(at + i);
            for (std::size_t written = 0; written < step.size();) {
                const ssize_t wrote = ::write(ends[1], step.data() + written, step.size() - written);
                if (wrote <= 0)
                    std::_Exit(1);
                written += static_cast<std::size_t>(wrote);
            }
        }
        ::close(ends[1]);
    });
    std::vector<unsigned char> bytes;
    const TReadOutcome outcome = ReadUpTo(ends[0], bytes, StreamBytes + 1);
    writer.join();
    bool whole = outcome.Ended && outcome.Error == 0 && bytes.size() == StreamBytes;
    for (std::size_t at = 0; whole && at < bytes.size(); ++at)
        whole = bytes[at] == StreamByte(at);
    std::_Exit(whole ? 0 : 1);
}

TEST(ReadUpTo, ReadsAPipeInWorkThatGrowsWithItsLength)
{
    EXPECT_EXIT(ReadPipeWithinCpuLimit(), ::testing::ExitedWithCode(0), "");
}

} // namespace
