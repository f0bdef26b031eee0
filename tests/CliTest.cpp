/*
 * Runs the railnum command line with chosen arguments and checks the exit status, standard output
 * and standard error that come back. The CliTest fixture supplies a synthetic template base and
 * two bitmaps with known digits, while the CliShippedData tests read the captures under
 * RAILNUM_DATA_DIR and compare them with a table of known readings. Much of the output is compared
 * byte for byte, so a change to the tool's wording or columns has to be made here too. In these
 * tests status 1 goes with bad usage or an unusable base, and 2 with pictures or folders that
 * could not be read.
 */
#include "cli/Railnum.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CommandTest.h"
#include "SyntheticDigits.h"
#include "cli/ReadReport.h"
#include "platform/BmpWriter.h"

namespace {

namespace fs = std::filesystem;

using Output = TCommandOutput;

// Takes the arguments without a program name, and by value, so a test can run a list, change one
// entry and run it again.
Output RunTool(std::vector<std::string> args)
{
    return RunCommandLine(std::move(args), RunRailnum);
}

// Expects one JSON value per line. parse throws on a malformed or blank line, so stray text
// between the objects ends the test instead of being skipped; the newline after the last object
// adds no entry.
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
    // GoogleTest builds a new fixture for each test, so these files are written anew and a test
    // can add its own beside them.
    void SetUp() override
    {
        base = WriteBytes("baza.dat", SyntheticBaseBytes());
        // After the digits come the first digit's column, the step between digits and the picture
        // width: the eighth digit starts at 2 + 7 * 7 = 51, inside 63 columns.
        number = Picture("number.bmp", DrawDigits("66730565", 2, 7, 63));
        // Digits at columns 4, 13 and 22. At 40 columns the picture is narrower than the 63 the
        // templates expect, so reading it also puts a note on standard error.
        other = Picture("other.bmp", DrawDigits("305", 4, 9, 40));
    }

    std::string Path(const std::string& name) const { return folder_.Path(name); }
    std::string WriteBytes(const std::string& name, const std::string& bytes) const
    {
        return folder_.WriteBytes(name, bytes);
    }
    std::string Picture(const std::string& name, const TPicture& picture) const
    {
        return folder_.WritePicture(name, picture);
    }

    TTestFolder folder_{"railnum-cli"};
    std::string base;
    std::string number;
    std::string other;
};

// other comes before number, against alphabetical order, so sorting the inputs would show. The
// verdict ERROR is a result, not a failure, and leaves the status at 0.
TEST_F(CliTest, PrintsOneLinePerFileInInputOrder)
{
    const Output run = RunTool({"recognize", "--base", base, "--threshold", "100", other, number});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, other + "\t305\tERROR\tcheck:-\n" + number + "\t66730565\tOK\tcheck:ok\n");
}

// Expecting 305 swaps the two verdicts, while the check column stays as it was: it depends only on
// the digits read.
TEST_F(CliTest, TheVerdictComparesWithTheExpectedNumber)
{
    const Output run = RunTool({"recognize", "--base", base, "--threshold", "100", "--expect", "305", other, number});
    EXPECT_EQ(run.out, other + "\t305\tOK\tcheck:-\n" + number + "\t66730565\tERROR\tcheck:ok\n");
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
    // One protocol line for each accepted digit. The first shows 1000, although the confidence at
    // position 2 must exceed 1000, so the two figures are not interchangeable.
    ASSERT_EQ(result["protocol"].size(), 8u);
    EXPECT_EQ(result["protocol"][0], "Символ = 6 - Точность,% 1000");

    const nlohmann::json& positions = result["positions"];
    ASSERT_EQ(positions.size(), 59u);  // 63 columns: positions 0..58
    // Joining the accepted symbols in scan order has to rebuild the text, which ties the data of
    // the positions to the final reading.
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
    // The tall picture is plain white with 30 rows and the low one has 13, so there are 17 rows
    // that the first could leave behind.
    const std::string tall = Picture("tall.bmp", TPicture(63, 30, RgbColor(255, 255, 255)));
    const std::string low = Picture("low.bmp", DrawDigits("4711", 3, 8, 40, 13));
    const Output alone = RunTool({"recognize", "--base", base, "--json", low});
    const Output after = RunTool({"recognize", "--base", base, "--json", tall, low});
    ASSERT_EQ(alone.status, 0);
    ASSERT_EQ(after.status, 0);
    nlohmann::json aloneResult = JsonLines(alone.out).at(0);
    // Index 1 is the low picture, read after the tall one. The elapsed time differs between runs,
    // so it is erased before the objects are compared whole; another varying field would need the
    // same.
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
    // Ten bytes are missing at the end, so the header is intact and the fault shows only when the
    // pixels are read.
    const std::string cut = WriteBytes("cut.bmp", whole.substr(0, whole.size() - 10));
    const Output run = RunTool({"recognize", "--base", base, "--threshold", "100", missing, notBitmap, cut, other});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, other + "\t305\tERROR\tcheck:-\n");
    // The errors are compared exactly up to the summary, of which only the beginning is checked.
    // The note on the size of other does not count as a failure, hence 1 read and 3 failures.
    EXPECT_EQ(run.err.substr(0, run.err.rfind("railnum: 1 of 4")),
              "railnum: " + missing + ": Cannot open file " + missing + "\n" + "railnum: " + notBitmap +
                  ": Bitmap image is not valid\n" + "railnum: " + cut + ": Stream read error\n" + "railnum: " + other +
                  ": the picture is 40 x 18, not the 63 x 18 strip the templates expect (railnum read finds numbers "
                  "in camera frames of any format)\n");
    EXPECT_NE(run.err.find("railnum: 1 of 4 pictures read, 3 failures"), std::string::npos) << run.err;

    // In text form a failed file appears only on standard error; in JSON it also gets an object of
    // its own, so objects and inputs still pair up.
    const Output json = RunTool({"recognize", "--base", base, "--json", missing, other});
    const std::vector<nlohmann::json> objects = JsonLines(json.out);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0], (nlohmann::json{{"file", missing}, {"error", "Cannot open file " + missing}}));
    EXPECT_EQ(objects[1]["file"], other);
}

TEST_F(CliTest, JsonSurvivesAFileNameThatIsNotUtf8)
{
    // A lone byte E9 is not valid UTF-8, which JSON text has to be, so U+FFFD (bytes EF BF BD) is
    // expected in its place. The file is not created here, hence status 2.
    const std::string name = Path("caf\xE9.bmp");
    const Output run = RunTool({"recognize", "--base", base, "--threshold", "100", "--json", name, number});
    EXPECT_EQ(run.status, 2);
    const std::vector<nlohmann::json> objects = JsonLines(run.out);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["file"], Path("caf\xEF\xBF\xBD.bmp"));
    EXPECT_EQ(objects[1]["text"], "66730565");
}

TEST_F(CliTest, RefusesBadUsageAndUnusableBases)
{
    // A tenth of the right size for one base and a single byte too many for the other, so both
    // sides of 60080 are tried.
    const std::string shortBase = WriteBytes("short.dat", SyntheticBaseBytes().substr(0, 6'008));
    const std::string longBase = WriteBytes("long.dat", SyntheticBaseBytes() + "x");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        // Searched for anywhere in standard error; the loop checks the common prefix separately.
        std::string errorPart;
    } const cases[] = {
        {"missing base", {"recognize", "--base", Path("none.dat"), number}, 1,
         "template base " + Path("none.dat") + ": No such file or directory"},
        {"base is a folder", {"recognize", "--base", folder_.Root().string(), number}, 1,
         "template base " + folder_.Root().string() + ": Is a directory"},
        {"short base", {"recognize", "--base", shortBase, number}, 1, "6008 bytes, not a base of 60080 bytes"},
        {"long base", {"recognize", "--base", longBase, number}, 1, "longer than a base of 60080 bytes"},
        {"threshold 0", {"recognize", "--base", base, "--threshold", "0", number}, 1, "--threshold"},
        {"threshold 201", {"recognize", "--base", base, "--threshold", "201", number}, 1, "--threshold"},
        {"threshold not a number", {"recognize", "--base", base, "--threshold", "ten", number}, 1,
         "railnum: --threshold: ten is not a whole number\n"},
        {"threshold out of range", {"recognize", "--base", base, "--threshold", "300", number}, 1,
         "railnum: --threshold: 300 is outside 1..200\n"},
        {"expected number with a letter", {"recognize", "--base", base, "--expect", "12ab", number}, 1,
         "railnum: --expect: 12ab is not a number of decimal digits\n"},
        {"mistyped command", {"recognise", number}, 1,
         "railnum: unknown command recognise (did you mean recognize?)\n"},
        {"mistyped subcommand", {"base", "infos", base}, 1,
         "railnum: unknown command base infos (did you mean base info?)\n"},
        {"standard input twice", {"recognize", "--base", base, "-", "-"}, 1,
         "railnum: standard input (-) can be read only once\n"},
        {"unknown option", {"recognize", "--base", base, "--colour", number}, 1, "--colour"},
        {"no files", {"recognize", "--base", base}, 1, "railnum: FILE is required\n"},
        {"no command", {}, 1, "subcommand"},
        {"unknown command", {"paint", number}, 1, "railnum: unknown command paint\n"},
        {"unknown format", {"recognize", "--base", base, "--format", "xml", number}, 1,
         "railnum: --format: xml is not a format: give text, json or csv\n"},
        {"no jobs", {"recognize", "--base", base, "--jobs", "0", number}, 1, "railnum: --jobs: 0 is outside 1..1024\n"},
        {"an empty folder", {"recognize", "--base", base, Path("empty")}, 2,
         Path("empty") + ": the folder holds no .bmp file"},
    };
    // The table only names this folder. It must exist before the loop, or the last case would meet
    // a missing path instead of a folder without pictures.
    fs::create_directories(Path("empty"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Output run = RunTool(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << run.err;
        // rfind from position 0 can match only at the start, so this tests a prefix.
        EXPECT_EQ(run.err.rfind("railnum: ", 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(CliTest, FormatsAreCaseBlindAndTheHelpNamesThemPlainly)
{
    const Output csv = RunTool({"recognize", "--base", base, "--threshold", "100", "--format", "CSV", number});
    EXPECT_EQ(csv.status, 0);
    // Only the heading is compared, since the data row carries a time that differs between runs.
    EXPECT_EQ(Lines(csv.out).front(), "file,text,verdict,check_digit,elapsed_ms,error");

    const Output help = RunTool({"recognize", "--help"});
    EXPECT_NE(help.out.find("--format text|json|csv"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("->"), std::string::npos) << help.out;
}

TEST_F(CliTest, TextOutputEscapesControlCharactersInFileNames)
{
    const std::string picture = ReadFile(number);
    struct Case {
        // name holds the real control characters and shown their visible form. A raw tab would add
        // a column to the tab-separated line, and a raw newline would split it in two.
        std::string name;
        std::string shown;
    } const cases[] = {
        {"a\tb.bmp", "a\\tb.bmp"},
        {"tab\there.bmp", "tab\\there.bmp"},
        {"two\nlines.bmp", "two\\nlines.bmp"},
        {"\x1b[31mred.bmp", "\\x1b[31mred.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string file = WriteBytes(c.name, picture);
        // Not written to disk, so its name appears twice in one error message and both places must
        // be escaped. It also makes the status 2 although the other file reads well.
        const std::string missing = Path("gone-" + c.name);
        const Output run = RunTool({"recognize", "--base", base, "--threshold", "100", file, missing});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, Path(c.shown) + "\t66730565\tOK\tcheck:ok\n");
        const std::string shownMissing = Path("gone-" + c.shown);
        EXPECT_EQ(Lines(run.err).front(), "railnum: " + shownMissing + ": Cannot open file " + shownMissing);
    }
}

TEST_F(CliTest, AFolderEntryThatCannotBeExaminedIsReportedAndTheRestRead)
{
    const std::string pictures = Path("pictures");
    fs::create_directories(pictures);
    fs::copy_file(number, pictures + "/1.bmp");
    // A link's target is relative to the link's own folder and need not exist yet, so a.bmp can be
    // made before b.bmp.
    fs::create_symlink("loop.bmp", pictures + "/loop.bmp");  // points at itself
    fs::create_symlink("b.bmp", pictures + "/a.bmp");         // a and b point at each other
    fs::create_symlink("a.bmp", pictures + "/b.bmp");
    const Output run = RunTool({"recognize", "--base", base, "--threshold", "100", pictures});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, pictures + "/1.bmp\t66730565\tOK\tcheck:ok\n");
    for (const char* name : {"a.bmp", "b.bmp", "loop.bmp"}) {
        const std::string path = pictures + "/" + name;
        EXPECT_NE(run.err.find("railnum: " + path + ": Cannot open file " + path + "\n"), std::string::npos)
            << run.err;
    }
}

TEST(Cli, HelpAndVersion)
{
    const std::vector<std::vector<std::string>> commands = {
        {"--help"}, {"recognize", "--help"}, {"trace", "--help"}, {"base", "--help"},
        {"base", "info", "--help"}, {"base", "render", "--help"}, {"train", "--help"}};
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.front() + " " + command.back());
        const Output help = RunTool(command);
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("Exit status"), std::string::npos);
        EXPECT_NE(help.out.find("Usage"), std::string::npos);
    }

    const Output version = RunTool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("railnum ", 0), 0u);
}

// Every output spells the check digit one of three ways.
TEST(CheckDigitReport, OnlyEightDigitsHaveACheckDigit)
{
    struct Case {
        std::string text;
        const char* word;
        const char* phrase;
        // null marks a text that is not eight digits, so a reader can tell an absent check digit
        // from a wrong one. 6673056a has eight characters but only seven digits, and so gives
        // null.
        nlohmann::json json;
    } const cases[] = {
        {"66730565", "check:ok", "check digit holds", true},
        {"66730566", "check:fail", "check digit fails", false},
        {"6673056", "check:-", "not 8 digits", nullptr},
        {"667305650", "check:-", "not 8 digits", nullptr},
        {"6673056a", "check:-", "not 8 digits", nullptr},
        {"", "check:-", "not 8 digits", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TCheckDigit check = CheckDigitOf(c.text);
        EXPECT_STREQ(CheckDigitWord(check), c.word);
        EXPECT_STREQ(CheckDigitPhrase(check), c.phrase);
        EXPECT_EQ(CheckDigitJson(check), c.json);
    }
}

// The build has to define the macro as the path of the folder with baza.dat and the captures
// cap001.bmp to cap020.bmp.
const fs::path ShippedData = RAILNUM_DATA_DIR;

// getline yields nothing after a final separator, so "a,b," would give two fields without the one
// added at the end. CSV rows with an empty error column end that way. Quotes are not undone, so
// the fields themselves must hold no separator.
std::vector<std::string> Split(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    std::istringstream stream(line);
    for (std::string field; std::getline(stream, field, separator);)
        fields.push_back(field);
    if (!line.empty() && line.back() == separator)
        fields.emplace_back();
    return fields;
}

// What the shipped base reads in the shipped captures, as docs/data.md tabulates it.
std::string ShippedRead(int n)
{
    switch (n) {
    case 9:
        return "070569";
    case 20:
        return "66730000";
    default:
        return "66730565";
    }
}

std::string ShippedName(int n)
{
    // Leading zeros, as in cap009.bmp, make name order equal number order, which the folder test
    // relies on.
    char name[32];
    std::snprintf(name, sizeof name, "cap%03d.bmp", n);
    return (ShippedData / name).string();
}

TEST(CliShippedData, ReadsTheFolderInNameOrderInEveryFormat)
{
    const std::string base = (ShippedData / "baza.dat").string();
    const Output text = RunTool({"recognize", "--base", base, "--expect", "66730565", ShippedData.string()});
    EXPECT_EQ(text.status, 0);
    std::string expected;
    for (int n = 1; n <= 20; ++n) {
        const std::string read = ShippedRead(n);
        const char* check = read.size() != 8 ? "check:-" : (read == "66730565" ? "check:ok" : "check:fail");
        expected += ShippedName(n) + "\t" + read + "\t" + (read == "66730565" ? "OK" : "ERROR") + "\t" + check + "\n";
    }
    EXPECT_EQ(text.out, expected);
    // Captures 9 and 20 are the two that differ, leaving 18 exact. Only 20 counts as a failing
    // check digit, because the six digits of 9 have none to check.
    EXPECT_NE(text.err.find("railnum: 20 of 20 pictures read, 18 exactly 66730565, 0 failures, 1 with a failing "
                            "check digit, "),
              std::string::npos)
        << text.err;

    const Output csv = RunTool({"recognize", "--base", base, "--format", "csv", ShippedData.string()});
    const std::vector<std::string> rows = Lines(csv.out);
    ASSERT_EQ(rows.size(), 21u);
    EXPECT_EQ(rows[0], "file,text,verdict,check_digit,elapsed_ms,error");
    for (int n = 1; n <= 20; ++n) {
        // rows[0] is the heading, so capture n stands at rows[n].
        const std::vector<std::string> fields = Split(rows[n], ',');
        ASSERT_EQ(fields.size(), 6u) << rows[n];
        EXPECT_EQ(fields[0], ShippedName(n));
        EXPECT_EQ(fields[1], ShippedRead(n));
        EXPECT_EQ(fields[3], ShippedRead(n).size() != 8 ? "" : (n == 20 ? "false" : "true"));
        EXPECT_GE(std::stoi(fields[4]), 0);
        EXPECT_EQ(fields[5], "");
    }

    // Files named one by one keep the order given, 9 before 1, and are not sorted by name.
    const Output json = RunTool({"recognize", "--base", base, "--format", "json", ShippedName(9), ShippedName(1)});
    const std::vector<nlohmann::json> objects = JsonLines(json.out);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["text"], "070569");
    EXPECT_TRUE(objects[0]["check_digit"].is_null());
    EXPECT_EQ(objects[1]["check_digit"], true);
    EXPECT_EQ(objects[1]["positions"].size(), 59u);
}

// The workers finish in any order; the output keeps the input's.
TEST(CliShippedData, SeveralJobsKeepTheInputOrder)
{
    const std::string base = (ShippedData / "baza.dat").string();
    std::vector<std::string> args = {"recognize", "--base", base, "--jobs", "1"};
    // Five rounds from 20 down to 1 make 100 inputs; sorting them by name would put cap001.bmp
    // first and fail the last check.
    for (int round = 0; round < 5; ++round)
        for (int n = 20; n >= 1; --n)
            args.push_back(ShippedName(n));
    const Output alone = RunTool(args);
    // Index 4 is the value after --jobs, so nothing else differs between the two runs.
    args[4] = "7";
    const Output several = RunTool(args);
    EXPECT_EQ(several.status, 0);
    EXPECT_EQ(several.out, alone.out);
    EXPECT_EQ(Lines(several.out).size(), 100u);
    EXPECT_EQ(Lines(several.out).front().rfind(ShippedName(20), 0), 0u);
}

} // namespace
