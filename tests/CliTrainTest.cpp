/*
 * Runs the training command on small pictures drawn from known digit templates and checks its
 * status, its two output streams and the base file it writes. The fixture gives each test a folder
 * of 30 labelled captures and a starting base with two wrong templates; a test then adjusts the
 * options or the folder and calls RunTrain. In these tests status 0 is full success, 2 means a
 * picture, a folder or the labels file was reported, and 1 means the starting base or the output
 * was refused.
 */
#include "cli/Train.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "SyntheticDigits.h"
#include "engine/CompSym.h"
#include "platform/BmpWriter.h"

namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const std::string& path)
{
    // Binary mode and stream buffer iterators keep the bytes as they are, white space included; a
    // file that does not open gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(LabelFromFileName, TakesTheDigitsTheNameBeginsWith)
{
    // The folder is dropped and the digits end at the first other character, so 12.34.bmp gives
    // 12. With letters in front the label is empty even when digits follow.
    struct Case {
        const char* name;
        const char* label;
    } const cases[] = {
        {"66730565.bmp", "66730565"}, {"66730565_03.bmp", "66730565"}, {"/some/where/4711-b.bmp", "4711"},
        {"cap001.bmp", ""},           {".bmp", ""},                    {"12.34.bmp", "12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LabelFromFileName(c.name), c.label) << c.name;
}

// Pictures drawn from the synthetic templates; training must recover templates that
// read them from a base spoilt by noise.
class TrainFromKnownTemplates : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() /
                  ("railnum-train-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "captures");
        // The fixed seed draws the same 30 numbers in every run, so the counts the tests expect
        // stay put.
        std::mt19937 random(4711);
        for (int n = 0; n < 30; ++n) {
            std::string number;
            for (int i = 0; i < 8; ++i)
                number += static_cast<char>('0' + random() % 10);
            numbers_.push_back(number);
            // The digits in front become the label; the running number after the underscore keeps
            // two files apart even if a number is drawn twice.
            const std::string name = number + "_" + std::to_string(n) + ".bmp";
            // The picture ends with the last digit, so no window of bare paper after it
            // makes a peak of its own at threshold 1.
            const int start = 2 + n % 2;
            // Eight digits of 7 columns take 56, so a start at column 2 or 3 gives a picture 58 or
            // 59 columns wide.
            SaveBmpFile(DrawDigits(number, start, 7, start + 56), (folder_ / "captures" / name).string());
        }
        // Two templates show the wrong digit: 3 reads as 8 and 5 as 6.
        TSymbolImage spoilt[SymbolCount];
        for (int k = 0; k < SymbolCount; ++k)
            spoilt[k] = SyntheticTemplate(k == 3 ? 8 : k == 5 ? 6 : k);
        const std::string bytes = EncodeSymbolBase(spoilt);
        // The stream is a temporary, closed at the end of the statement, so the base is complete
        // before a test loads it.
        std::ofstream((folder_ / "spoilt.dat").string(), std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Training of the captures from the spoilt base into `out`, with no pass.
    TTrainOptions Options(const std::string& out) const
    {
        TTrainOptions options;
        options.Out = (folder_ / out).string();
        options.Folder = (folder_ / "captures").string();
        options.Initial = (folder_ / "spoilt.dat").string();
        options.Steps = {};
        return options;
    }

    fs::path folder_;
    std::vector<std::string> numbers_;
};

TEST_F(TrainFromKnownTemplates, RecoversABaseThatReadsTheHeldOutPictures)
{
    TTrainOptions options = Options("trained.dat");
    options.Steps = {96, 48, 24};
    options.Jobs = 2;
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(RunTrain(options, out, err), 0) << err.str();
    EXPECT_EQ(err.str(), "");
    const std::string report = out.str();
    EXPECT_NE(report.find("training on 24 pictures, 6 held out"), std::string::npos) << report;
    EXPECT_NE(report.find("held out 0 of 6 exact"), std::string::npos) << report;  // the spoilt base
    // The held out count is printed more than once and the last one follows the training. Its
    // number starts 9 characters on, the length of the searched text, and stoi stops at the space
    // after it.
    const std::size_t last = report.rfind("held out ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_GE(std::stoi(report.substr(last + 9)), 5) << report;  // pictures it never saw
    EXPECT_EQ(fs::file_size(options.Out), SymbolBaseSize);
}

TEST_F(TrainFromKnownTemplates, ReportsPicturesWithoutALabel)
{
    // The name begins with no digit, so its label is empty, and this alone turns the status into
    // 2.
    SaveBmpFile(DrawDigits("12", 2, 7, 63), (folder_ / "captures" / "unnamed.bmp").string());
    TTrainOptions options = Options("trained.dat");
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunTrain(options, out, err), 2);
    EXPECT_NE(err.str().find("unnamed.bmp: no label"), std::string::npos) << err.str();

    options.Folder = (folder_ / "nowhere").string();
    EXPECT_EQ(RunTrain(options, out, err), 2);
    options.Folder = (folder_ / "captures").string();
    // The unlabelled picture is still in the folder, yet a missing starting base gives 1 and not
    // 2. The streams still hold the text of the earlier runs, so just the status is compared.
    options.Initial = (folder_ / "missing.dat").string();
    EXPECT_EQ(RunTrain(options, out, err), 1);
}

TEST_F(TrainFromKnownTemplates, AnEntryThatCannotBeExaminedIsReportedAndTheRestTrained)
{
    // The link points to itself, so following it fails. Its name begins with a usable label, which
    // leaves the failed opening as the one thing to report.
    fs::create_symlink("12345678_loop.bmp", folder_ / "captures" / "12345678_loop.bmp");
    const TTrainOptions options = Options("trained.dat");
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunTrain(options, out, err), 2);
    const std::string loop = (folder_ / "captures" / "12345678_loop.bmp").string();
    EXPECT_EQ(err.str(), "railnum: " + loop + ": Cannot open file " + loop + "\n");
    EXPECT_NE(out.str().find("training on 24 pictures, 6 held out"), std::string::npos) << out.str();
    // Status 2 does not hold back the result: the base is still written in full.
    EXPECT_EQ(fs::file_size(options.Out), SymbolBaseSize);
}

// Training takes long; an output it could never write is refused before it starts.
TEST_F(TrainFromKnownTemplates, RefusesAnOutputItCannotWriteBeforeTraining)
{
    fs::create_directories(folder_ / "a folder.dat");
    const std::string picture = (folder_ / "captures" / (numbers_[0] + "_0.bmp")).string();
    const std::string pictureBytes = ReadWhole(picture);
    struct Case {
        std::string out;
        std::string err;
    } const cases[] = {
        {(folder_ / "missing" / "b.dat").string(),
         "cannot write " + (folder_ / "missing" / "b.dat").string() + ": No such file or directory"},
        {(folder_ / "a folder.dat").string(),
         "cannot write " + (folder_ / "a folder.dat").string() + ": it is a folder"},
        {picture, picture + " is also an input (" + picture + "): refusing to write over it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        TTrainOptions options = Options("");
        options.Out = c.out;
        // With a step asked for, a run that got past the output check would print its progress, so
        // the empty output below shows that it stopped earlier.
        options.Steps = {24};
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunTrain(options, out, err), 1);
        EXPECT_EQ(err.str(), "railnum: " + c.err + "\n");
        EXPECT_EQ(out.str(), "") << "it trained first";
    }
    EXPECT_EQ(ReadWhole(picture), pictureBytes);
}

// The base it starts from is read whole before the new one takes its place.
TEST_F(TrainFromKnownTemplates, MayReplaceTheBaseItStartsFrom)
{
    TTrainOptions options = Options("spoilt.dat");
    options.Steps = {96};
    options.Jobs = 2;
    // Out and Initial name the same file here, so its bytes are kept to show that the content was
    // replaced, which the size alone would not tell.
    const std::string before = ReadWhole(options.Out);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunTrain(options, out, err), 0) << err.str();
    EXPECT_EQ(fs::file_size(options.Out), SymbolBaseSize);
    EXPECT_NE(ReadWhole(options.Out), before);
}

// A labels.csv that cannot be read is reported rather than waited on or passed over.
TEST_F(TrainFromKnownTemplates, RefusesALabelsFileThatCannotBeRead)
{
    const fs::path labels = folder_ / "captures" / "labels.csv";
    // A plain open of a FIFO for reading would wait for a writer, and none comes here. A failed
    // ASSERT_EQ leaves just the lambda, not the test.
    const auto fifo = [&] { ASSERT_EQ(::mkfifo(labels.c_str(), 0600), 0); };
    const auto folder = [&] { fs::create_directories(labels); };
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string reason;
    } const cases[] = {
        {"a FIFO", fifo, "not a regular file"},
        {"a folder", folder, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunTrain(Options("trained.dat"), out, err), 2);
        EXPECT_EQ(err.str(), "railnum: " + labels.string() + ": " + c.reason + "\n");
        EXPECT_EQ(out.str(), "");
        // Both cases use the same path, so it must be free again before the next one is made.
        fs::remove_all(labels);
    }
}

} // namespace
