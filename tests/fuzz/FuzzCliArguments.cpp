// The command line with arbitrary arguments: the input split on NUL bytes into at
// most MaxArguments arguments after the program name. The process works in a fresh
// empty temporary folder, emptied again after every run, so that whatever a command
// writes (train --out, base render --out, trace --plot) lands there and goes away.
// Arguments with '/' or starting with ".." are skipped: nothing outside is touched; and
// "-", which would read the fuzzer's own standard input.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "cli/Railnum.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t MaxArguments = 12;

fs::path& WorkFolder()
{
    static fs::path folder;
    return folder;
}

void EmptyWorkFolder()
{
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(WorkFolder(), error))
        fs::remove_all(entry.path(), error);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string pattern = (fs::temp_directory_path() / "railnum-fuzz-cli-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0)
        std::abort();
    WorkFolder() = pattern;
    std::atexit([] {
        std::error_code error;
        fs::remove_all(WorkFolder(), error);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> arguments{"railnum"};
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('\0', start);
        if (end == std::string::npos)
            end = input.size();
        if (arguments.size() > MaxArguments)
            return -1;  // too many: not worth keeping
        arguments.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    for (std::size_t i = 1; i < arguments.size(); ++i)
        if (arguments[i].find('/') != std::string::npos || arguments[i].rfind("..", 0) == 0 || arguments[i] == "-")
            return -1;

    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);

    std::ostringstream out;
    std::ostringstream err;
    const int status = RunRailnum(static_cast<int>(arguments.size()), argv.data(), out, err);
    if (status < 0 || status > 2)
        std::abort();
    if (fs::current_path() != WorkFolder())
        std::abort();
    EmptyWorkFolder();
    return 0;
}
