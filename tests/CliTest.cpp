#include "Railnum.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "BmpWriter.h"
#include "SyntheticDigits.h"

namespace {

namespace fs = std::filesystem;

struct Output {
    int status;
    std::string out;
    std::string err;
};

Output RunTool(std::vector<std::string> args)
{
    args.insert(args.begin(), "railnum");
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunRailnum(static_cast<int>(argv.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}

std::vector<nlohmann::json> JsonLines(const std::string& text)
{
    std::vector<nlohmann::json> objects;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        objects.push_back(nlohmann::json::parse(line));
    return objects;
}

// A folder with the synthetic base and a few pictures drawn from it.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() /
                  ("railnum-cli-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        base = WriteBytes("baza.dat", SyntheticBaseBytes());
        number = Picture("number.bmp", DrawDigits("66730565", 2, 7, 63));
        other = Picture("other.bmp", DrawDigits("305", 4, 9, 40));
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    std::string WriteBytes(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(Path(name), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return Path(name);
    }

    std::string Picture(const std::string& name, const TPicture& picture) const
    {
        SaveBmpFile(picture, Path(name));
        return Path(name);
    }

    fs::path folder_;
    std::string base;
    std::string number;
    std::string other;
};

TEST_F(CliTest, PrintsOneLinePerFileInInputOrder)
{
    const Output run = RunTool({"recognize", "--base", base, "--threshold", "100", other, number});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, other + "\t305\tERROR\n" + number + "\t66730565\tOK\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(CliTest, TheVerdictComparesWithTheExpectedNumber)
{
    const Output run = RunTool({"recognize", "--base", base, "--threshold", "100", "--expect", "305", other, number});
    EXPECT_EQ(run.out, other + "\t305\tOK\n" + number + "\t66730565\tERROR\n");
}

TEST_F(CliTest, JsonHoldsTheProtocolAndEveryPosition)
{
    const Output run = RunTool({"recognize", "--base", base, "--threshold", "100", "--json", number});
    ASSERT_EQ(run.status, 0);
    const std::vector<nlohmann::json> objects = JsonLines(run.out);
    ASSERT_EQ(objects.size(), 1u);
    const nlohmann::json& result = objects[0];
    EXPECT_EQ(result["file"], number);
    EXPECT_EQ(result["text"], "66730565");
    EXPECT_EQ(result["verdict"], "OK");
    EXPECT_GE(result["elapsed_ms"].get<int>(), 0);
    ASSERT_EQ(result["protocol"].size(), 8u);
    EXPECT_EQ(result["protocol"][0], "Символ = 6 - Точность,% 1000");

    const nlohmann::json& positions = result["positions"];
    ASSERT_EQ(positions.size(), 59u);  // 63 columns: positions 0..58
    std::string accepted;
    for (std::size_t k = 0; k < positions.size(); ++k) {
        EXPECT_EQ(positions[k]["position"], k);
        if (positions[k]["accepted"].get<bool>())
            accepted += std::to_string(positions[k]["symbol"].get<int>());
    }
    EXPECT_EQ(accepted, "66730565");
    EXPECT_EQ(positions[2]["symbol"], 6);
    EXPECT_GT(positions[2]["confidence"].get<int>(), 1000);
}

// A picture lower than the templates compares window rows that it does not capture;
// an earlier, taller picture must not leave its rows there.
TEST_F(CliTest, AFileReadsAsItDoesAlone)
{
    const std::string tall = Picture("tall.bmp", TPicture(63, 30, RgbColor(255, 255, 255)));
    const std::string low = Picture("low.bmp", DrawDigits("4711", 3, 8, 40, 13));
    const Output alone = RunTool({"recognize", "--base", base, "--json", low});
    const Output after = RunTool({"recognize", "--base", base, "--json", tall, low});
    ASSERT_EQ(alone.status, 0);
    ASSERT_EQ(after.status, 0);
    nlohmann::json aloneResult = JsonLines(alone.out).at(0);
    nlohmann::json afterResult = JsonLines(after.out).at(1);
    aloneResult.erase("elapsed_ms");
    afterResult.erase("elapsed_ms");
    EXPECT_EQ(aloneResult, afterResult);
}

TEST_F(CliTest, ABadPictureIsReportedAndTheOthersAreRead)
{
    const std::string missing = Path("missing.bmp");
    const std::string notBitmap = WriteBytes("text.bmp", "just some text, long enough to hold a header and more");
    const std::string whole = EncodeBmp24(DrawDigits("1", 2, 7, 20));
    const std::string cut = WriteBytes("cut.bmp", whole.substr(0, whole.size() - 10));
    const Output run = RunTool({"recognize", "--base", base, "--threshold", "100", missing, notBitmap, cut, other});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, other + "\t305\tERROR\n");
    EXPECT_EQ(run.err, "railnum: " + missing + ": Cannot open file " + missing + "\n" + "railnum: " + notBitmap +
                           ": Bitmap image is not valid\n" + "railnum: " + cut + ": Stream read error\n");

    const Output json = RunTool({"recognize", "--base", base, "--json", missing, other});
    const std::vector<nlohmann::json> objects = JsonLines(json.out);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0], (nlohmann::json{{"file", missing}, {"error", "Cannot open file " + missing}}));
    EXPECT_EQ(objects[1]["file"], other);
}

TEST_F(CliTest, RefusesBadUsageAndUnusableBases)
{
    const std::string shortBase = WriteBytes("short.dat", SyntheticBaseBytes().substr(0, 6'008));
    const std::string longBase = WriteBytes("long.dat", SyntheticBaseBytes() + "x");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string errorPart;
    } const cases[] = {
        {"missing base", {"recognize", "--base", Path("none.dat"), number}, 1,
         "template base " + Path("none.dat") + ": No such file or directory"},
        {"base is a folder", {"recognize", "--base", folder_.string(), number}, 1,
         "template base " + folder_.string() + ": Is a directory"},
        {"short base", {"recognize", "--base", shortBase, number}, 1, "6008 bytes, not a base of 60080 bytes"},
        {"long base", {"recognize", "--base", longBase, number}, 1, "longer than a base of 60080 bytes"},
        {"threshold 0", {"recognize", "--base", base, "--threshold", "0", number}, 1, "--threshold"},
        {"threshold 201", {"recognize", "--base", base, "--threshold", "201", number}, 1, "--threshold"},
        {"threshold not a number", {"recognize", "--base", base, "--threshold", "ten", number}, 1, "--threshold"},
        {"unknown option", {"recognize", "--base", base, "--colour", number}, 1, "--colour"},
        {"no files", {"recognize", "--base", base}, 1, "FILE"},
        {"no command", {}, 1, "subcommand"},
        {"unknown command", {"paint", number}, 1, "paint"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Output run = RunTool(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(Cli, HelpAndVersion)
{
    const Output help = RunTool({"recognize", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--threshold"), std::string::npos);
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);

    const Output version = RunTool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("railnum ", 0), 0u);
}

} // namespace
