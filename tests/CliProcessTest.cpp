// The railnum program as a separate process: its standard output failing or going
// away, standard input as a picture, and being killed in the middle of a write.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "CommandTest.h"

namespace {

namespace fs = std::filesystem;

const std::string Program = RAILNUM_PROGRAM;
const fs::path ShippedData = RAILNUM_DATA_DIR;
const std::string Base = (ShippedData / "baza.dat").string();
const std::string Capture = (ShippedData / "cap001.bmp").string();

class CliProcessTest : public ::testing::Test {
protected:
    TTestFolder folder_{"railnum-process"};
};

TEST_F(CliProcessTest, AFailedWriteOfStandardOutputIsAnErrorWithTheReason)
{
    fs::create_directories(folder_.Path("labelled"));
    for (const char* name : {"66730565_1.bmp", "66730565_2.bmp"})
        fs::copy_file(Capture, folder_.Path("labelled/") + name);
    const std::vector<std::vector<std::string>> commands = {
        {"recognize", "--base", Base, Capture},
        {"recognize", "--base", Base, "--format", "json", ShippedData.string()},
        {"trace", "--base", Base, Capture},
        {"base", "info", Base},
        {"train", "--init", Base, "--steps", "64", "--held-out-every", "0", "--out", folder_.Path("out.dat"),
         folder_.Path("labelled")},
        {"--help"},
        {"recognize", "--help"},
        {"--version"},
    };
    TChildOptions options;
    options.StandardOutput = "/dev/full";
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.front() + " " + command.back());
        const TChildResult run = RunChild(Program, command, options);
        EXPECT_EQ(run.ExitStatus, 1);
        EXPECT_NE(run.Err.find("railnum: cannot write the output: No space left on device\n"), std::string::npos)
            << run.Err;
    }
}

// With SIGPIPE ignored a reader that went away shows as a failed write; the batch ends
// there instead of reading every picture for nobody.
TEST_F(CliProcessTest, ABatchEndsWhenItsReaderGoesAway)
{
    const std::string pictures = folder_.Path("pictures");
    fs::create_directories(pictures);
    for (int n = 0; n < 3000; ++n)
        fs::create_hard_link(Capture, pictures + "/" + std::to_string(10000 + n) + ".bmp");
    TChildOptions options;
    options.CloseOutputAfterFirstLine = true;
    options.IgnoreBrokenPipe = true;
    const TChildResult run = RunChild(Program, {"recognize", "--base", Base, "--jobs", "2", pictures}, options);
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Out.substr(0, run.Out.find('\n')), pictures + "/10000.bmp\t66730565\tOK\tcheck:ok");
    EXPECT_NE(run.Err.find("railnum: cannot write the output: Broken pipe\n"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Err.find("pictures read"), std::string::npos) << "the batch ran to its end: " << run.Err;
}

TEST_F(CliProcessTest, AMinusReadsThePictureFromStandardInput)
{
    TChildOptions options;
    options.StandardInput = Capture;
    const TChildResult recognized = RunChild(Program, {"recognize", "--base", Base, "-"}, options);
    EXPECT_EQ(recognized.ExitStatus, 0) << recognized.Err;
    EXPECT_EQ(recognized.Out, "-\t66730565\tOK\tcheck:ok\n");

    const TChildResult traced = RunChild(Program, {"trace", "--base", Base, "-"}, options);
    EXPECT_EQ(traced.ExitStatus, 0) << traced.Err;
    EXPECT_EQ(traced.Out.rfind("-: text 66730565, verdict OK", 0), 0u) << traced.Out;

    options.StandardInput = "/dev/zero";  // never ends: refused by its first bytes
    const TChildResult endless = RunChild(Program, {"recognize", "--base", Base, "-"}, options);
    EXPECT_EQ(endless.ExitStatus, 2);
    EXPECT_NE(endless.Err.find("railnum: -: Bitmap image is not valid\n"), std::string::npos) << endless.Err;
}

// An output file is replaced only by a whole new one: a write that fails or is killed
// half-way leaves the old file as it was.
TEST_F(CliProcessTest, AnInterruptedWriteLeavesTheOldFile)
{
    fs::create_directories(folder_.Path("labelled"));
    fs::copy_file(Capture, folder_.Path("labelled/66730565_1.bmp"));
    const std::string old(70'000, 'o');
    const std::string picture = folder_.WriteBytes("templates.png", old);
    const std::string plot = folder_.WriteBytes("plot.svg", old);
    const std::string base = folder_.WriteBytes("trained.dat", old);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string file;
    } const cases[] = {
        {"base render", {"base", "render", Base, "--scale", "32", "--out", picture}, picture},
        {"trace plot", {"trace", "--base", Base, "--plot", plot, Capture}, plot},
        {"train", {"train", "--init", Base, "--steps", "64", "--out", base, folder_.Path("labelled")}, base},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TChildOptions options;
        options.FileSizeLimit = 4096;
        const TChildResult killed = RunChild(Program, c.args, options);
        EXPECT_EQ(killed.Signal, SIGXFSZ);
        EXPECT_EQ(ReadFile(c.file), old);

        options.IgnoreFileSizeSignal = true;
        const TChildResult refused = RunChild(Program, c.args, options);
        EXPECT_EQ(refused.ExitStatus, 1);
        EXPECT_NE(refused.Err.find("railnum: cannot write " + c.file + ": File too large\n"), std::string::npos)
            << refused.Err;
        EXPECT_EQ(ReadFile(c.file), old);
    }
}

} // namespace
