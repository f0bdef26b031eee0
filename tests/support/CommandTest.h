#pragma once

// For tests of the command-line tool: what a command wrote and returned, a folder of
// its own per test, and small readers.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Picture.h"
#include "platform/BmpWriter.h"

struct TCommandOutput {
    int status;
    std::string out;
    std::string err;
};

// Runs run(out, err), which returns the exit status, on string streams.
template <class Run>
TCommandOutput CaptureCommand(Run&& run)
{
    std::ostringstream out;
    std::ostringstream err;
    const int status = run(out, err);
    return {status, out.str(), err.str()};
}

// Runs command(argc, argv, out, err) as the tool's main would, on "railnum" and args.
template <class Command>
TCommandOutput RunCommandLine(std::vector<std::string> args, Command&& command)
{
    args.insert(args.begin(), "railnum");
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    return CaptureCommand([&](std::ostream& out, std::ostream& err) {
        return command(static_cast<int>(argv.size()), argv.data(), out, err);
    });
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh folder named after the running test and process (so that two builds' test
// runs at once keep apart), removed with the object.
class TTestFolder {
public:
    explicit TTestFolder(const std::string& prefix)
        : root_(std::filesystem::temp_directory_path() /
                (prefix + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                 std::to_string(::getpid())))
    {
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    ~TTestFolder() { std::filesystem::remove_all(root_); }
    TTestFolder(const TTestFolder&) = delete;
    TTestFolder& operator=(const TTestFolder&) = delete;

    const std::filesystem::path& Root() const { return root_; }
    std::string Path(const std::string& name) const { return (root_ / name).string(); }

    std::string WriteBytes(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(Path(name), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return Path(name);
    }

    std::string WritePicture(const std::string& name, const TPicture& picture) const
    {
        SaveBmpFile(picture, Path(name));
        return Path(name);
    }

private:
    std::filesystem::path root_;
};
