// The railnum program as a separate process: its standard output failing or going
// away, standard input as a picture, being killed in the middle of a write, and where
// it finds its data from wherever it is run.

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
const std::string Frame = RAILNUM_TEST_FRAMES "/w0001_f02.jpg";

class CliProcessTest : public ::testing::Test {
protected:
    TTestFolder folder_{"railnum-process"};
};

TEST_F(CliProcessTest, AFailedWriteOfStandardOutputIsAnErrorWithTheReason)
{
    fs::create_directories(folder_.Path("labelled"));
    for (const char* name : {"66730565_1.bmp", "66730565_2.bmp"})
        fs::copy_file(Capture, folder_.Path("labelled/") + name);
    // Between them these reach standard output as text, JSON, a table, help and version, and the
    // failed write must end each one with status 1 even when all the work before it went well.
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
    // This device opens like a file but fails every write with ENOSPC, whose system text is the
    // reason expected below. Output held in a buffer fails only once it is flushed, so a short
    // output such as that of --version must have that result checked as well.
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
    // Hard links give 3000 pictures without copying the data, and need the test folder on the same
    // file system as the capture. Names from 10000 to 12999 have five digits throughout, so their
    // text order is their number order and 10000.bmp comes first.
    for (int n = 0; n < 3000; ++n)
        fs::create_hard_link(Capture, pictures + "/" + std::to_string(10000 + n) + ".bmp");
    TChildOptions options;
    options.CloseOutputAfterFirstLine = true;
    // By default SIGPIPE would kill the child at its next write, leaving neither an exit status
    // nor a message to check.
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
    // A picture that cannot be read gives 2, where a failed output gives 1.
    EXPECT_EQ(endless.ExitStatus, 2);
    EXPECT_NE(endless.Err.find("railnum: -: Bitmap image is not valid\n"), std::string::npos) << endless.Err;
}

// An output file is replaced only by a whole new one: a write that fails or is killed
// half-way leaves the old file as it was.
TEST_F(CliProcessTest, AnInterruptedWriteLeavesTheOldFile)
{
    fs::create_directories(folder_.Path("labelled"));
    fs::copy_file(Capture, folder_.Path("labelled/66730565_1.bmp"));
    // Longer than the size limit set below; a truncation or partial overwriting makes the later
    // comparison fail.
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
        // The system stops a write that takes a file past 4096 bytes, so each command's output has
        // to be larger than that for its case to work; a trained base of 60080 bytes is.
        options.FileSizeLimit = 4096;
        // SIGXFSZ is what the system sends at the limit, and by default it kills the process, so
        // the program gets no chance to clean up or put the old file back. The old bytes can
        // survive only if the new ones went elsewhere first.
        const TChildResult killed = RunChild(Program, c.args, options);
        EXPECT_EQ(killed.Signal, SIGXFSZ);
        EXPECT_EQ(ReadFile(c.file), old);

        // With the signal ignored the same write fails with EFBIG instead, and the program itself
        // must report it, under the name of the file asked for.
        options.IgnoreFileSizeSignal = true;
        const TChildResult refused = RunChild(Program, c.args, options);
        EXPECT_EQ(refused.ExitStatus, 1);
        EXPECT_NE(refused.Err.find("railnum: cannot write " + c.file + ": File too large\n"), std::string::npos)
            << refused.Err;
        EXPECT_EQ(ReadFile(c.file), old);
    }
}

// Without --base the tool takes its bases from the first data folder holding them,
// whatever folder it is run from: the one the environment names, the installed
// share/railnum beside it, and for the tool of the build tree the source's data.
TEST_F(CliProcessTest, TheDefaultBasesComeFromTheFirstDataFolderThatHoldsThem)
{
    // An installation with programs but no share/railnum yet. The table of cases runs in this
    // state, and the cases without data depend on it; the folder is made only after the loop.
    const fs::path installed = folder_.Root() / "prefix";
    fs::create_directories(installed / "bin");
    for (const char* program : {"railnum", "railnum-frames"})
        fs::copy_file(fs::path(Program).parent_path() / program, installed / "bin" / program);
    const std::string bare = (installed / "bin/railnum").string();
    const std::string elsewhere = folder_.Path("elsewhere");
    fs::create_directories(elsewhere);
    const std::string cutBase = folder_.Path("cut");
    fs::create_directories(cutBase);
    // One byte short of the 60080 of a whole base. The search stops at the first folder holding
    // the name, so this file must give an error and not a silent step on to the shipped base.
    folder_.WriteBytes("cut/baza.dat", ReadFile(Base).substr(0, 60079));

    const std::string recognized = Capture + "\t66730565\tOK\tcheck:ok\n";
    const std::string read = Frame + "\t75646083\tread:75646083\tcheck:ok\tconfidence:21\tbox:99,262,134x21\n";
    const std::string installedData = (installed / "share/railnum").string();
    struct Case {
        const char* name;
        std::string program;
        // A name without = runs the child with the variable unset, as the messages saying not set
        // show; a name with = and nothing after it sets it empty, which counts as no folder.
        std::vector<std::string> environment;
        std::vector<std::string> args;
        int status;
        std::string out;  // exactly; or with a status of 1, a part of the message
    } const cases[] = {
        {"build tree, recognize", Program, {"RAILNUM_DATA_DIR"}, {"recognize", Capture}, 0, recognized},
        {"build tree, read", Program, {"RAILNUM_DATA_DIR"}, {"read", "--reader", "templates", Frame}, 0, read},
        {"an empty variable is none", Program, {"RAILNUM_DATA_DIR="}, {"recognize", Capture}, 0, recognized},
        {"a folder without the base is passed over", Program, {"RAILNUM_DATA_DIR=" + elsewhere},
         {"recognize", Capture}, 0, recognized},
        {"the variable's folder first", Program, {"RAILNUM_DATA_DIR=" + cutBase}, {"recognize", Capture}, 1,
         "railnum: template base " + cutBase + "/baza.dat: 60079 bytes, not a base of 60080 bytes\n"},
        {"a named base is taken as given", Program, {"RAILNUM_DATA_DIR"}, {"recognize", "--base", "baza.dat", Capture},
         1, "railnum: template base baza.dat: No such file or directory\n"},
        {"installed without data", bare, {"RAILNUM_DATA_DIR"}, {"read", "--reader", "templates", Frame}, 1,
         "railnum: template base frames.dat: in none of the data folders (" + installedData +
             "; $RAILNUM_DATA_DIR not set); name one with --base\n"},
        {"installed without the model", bare, {"RAILNUM_DATA_DIR"}, {"read", Frame}, 1,
         "railnum: line model linenet.onnx: in none of the data folders (" + installedData +
             "; $RAILNUM_DATA_DIR not set); name one with --model\n"},
        {"installed with the variable", bare, {"RAILNUM_DATA_DIR=" + ShippedData.string()},
         {"read", "--reader", "templates", Frame}, 0, read},
        {"installed trace", bare, {"RAILNUM_DATA_DIR=" + ShippedData.string()}, {"trace", Capture}, 0,
         Capture + ": text 66730565"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TChildOptions options;
        // An empty folder, so nothing is found just because it lies where the tool is run, and the
        // relative --base baza.dat fails.
        options.WorkingFolder = elsewhere;
        options.Environment = c.environment;
        const TChildResult run = RunChild(c.program, c.args, options);
        EXPECT_EQ(run.ExitStatus, c.status) << run.Err;
        // An error must match the whole of standard error, a trace only the start of its output,
        // since its table follows, and the rest the whole output.
        if (c.status == 1)
            EXPECT_EQ(run.Err, c.out);
        else if (c.args.front() == std::string("trace"))
            EXPECT_EQ(run.Out.rfind(c.out, 0), 0u) << run.Out;
        else
            EXPECT_EQ(run.Out, c.out);
    }

    fs::create_directories(installedData);
    // The template bases alone serve recognize and read --reader templates. With its default
    // reader, read needs the model too, which is copied only after these two are checked.
    for (const fs::directory_entry& entry : fs::directory_iterator(ShippedData))
        if (entry.path().extension() == ".dat")
            fs::copy_file(entry.path(), installedData / entry.path().filename());
    TChildOptions options;
    options.WorkingFolder = elsewhere;
    options.Environment = {"RAILNUM_DATA_DIR"};
    EXPECT_EQ(RunChild(bare, {"recognize", Capture}, options).Out, recognized);
    EXPECT_EQ(RunChild(bare, {"read", "--reader", "templates", Frame}, options).Out, read);
    for (const char* file : {"linenet.onnx", "linenet.threshold"})
        fs::copy_file(ShippedData / file, fs::path(installedData) / file);
    EXPECT_EQ(RunChild(bare, {"read", Frame}, options).ExitStatus, 0);
}

// AddressSanitizer keeps what a program frees in quarantine (256 MB) and shadows its
// memory; the labels' bound leaves it that much more.
#if defined(__SANITIZE_ADDRESS__)
constexpr long SanitizerKb = 512 << 10;
#else
constexpr long SanitizerKb = 0;
#endif

// A labels file costs a few times its size in memory whatever its rows are, and
// nothing is held of a row but while it is read.
TEST_F(CliProcessTest, ALabelsFileCostsAFewTimesItsSize)
{
    constexpr std::size_t Size = 48u << 20;
    std::string manyRows;
    // Rows of 15 bytes with no file name repeated: 3355443 of them make 50331645 bytes, just under
    // Size. n stays far below 90000000, so the names keep eight digits.
    for (std::size_t n = 0; manyRows.size() + 16 < Size; ++n)
        manyRows += std::to_string(10'000'000 + n) + ".png,1\n";
    struct Case {
        const char* name;
        std::string text;
        // Null where the file is accepted and the run must succeed, otherwise the end of the error
        // message. The file of commas is one single row of 48 MiB, refused as such; the line
        // breaks alone are blank rows and pass.
        const char* message;
    } const cases[] = {
        {"line breaks", std::string(Size, '\n'), nullptr},
        {"commas", std::string(Size, ','), ": row 1: not two fields file,number\n"},
        {"short rows", manyRows, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string labels = folder_.WriteBytes("labels.csv", c.text);
        const TChildResult run =
            RunChild(Program, {"read", "--base", (ShippedData / "frames.dat").string(), "--labels", labels, Frame});
        if (c.message == nullptr)
            EXPECT_EQ(run.ExitStatus, 0) << run.Err;
        else
            EXPECT_EQ(run.Err, "railnum: " + labels + c.message);
        const long fileKb = static_cast<long>(c.text.size() >> 10);
        // For 48 MiB, fileKb is 49152 and the bound 5 * 49152 + 307200 = 552960 KiB, or 540 MiB,
        // before the sanitizer's share. The fixed 300 MiB is for what the program needs apart from
        // the labels.
        EXPECT_LT(run.PeakResidentKb, 5 * fileKb + (300 << 10) + SanitizerKb) << "for a file of " << fileKb << " KiB";
    }
}

} // namespace
