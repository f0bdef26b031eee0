#include "cli/Read.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "CommandTest.h"
#include "SyntheticDigits.h"
#include "cli/FramesCommands.h"
#include "cli/Railnum.h"
#include "engine/WagonNumber.h"
#include "platform/BmpFile.h"
#include "reader/FrameReader.h"

namespace {

namespace fs = std::filesystem;

using Output = TCommandOutput;

// The built program, named by a macro the build must define; the process tests run it or a copy of
// it.
const std::string Program = RAILNUM_PROGRAM;
const std::string ShippedBase = (fs::path(RAILNUM_DATA_DIR) / "baza.dat").string();

// What the stand-in reader makes of a frame, told by the frame's first pixel.
enum TFrameKind : std::uint8_t {
    NumberFound = 1,    // 66730565 in a box, its strip
    CheckFails = 2,     // 66730566, whose check digit fails, and its strip
    NothingFound = 3,   // no line of digits at all
    AnotherNumber = 4,  // 12345674, a number whose check digit holds
    Unconfirmed = 5,    // 12345674 too, but read by one strip only: not found
};

// Builds one line of digits as the reader would report it. Only the text, box and confidence vary:
// marks stay 8 and votes 3 whatever the text, so "305" also reports 8 marks, and the JSON test
// relies on that.
TCandidateRead Candidate(const std::string& text, cv::Rect box, std::int32_t confidence)
{
    TCandidateRead candidate;
    candidate.Line.Box = box;
    candidate.Line.DigitHeight = box.height;
    // Eight digits share the box's width: a box 80 wide gives a pitch of 10.
    candidate.Line.Pitch = box.width / 8.0;
    candidate.Line.Marks = 8;
    candidate.Line.Score = 7.5;
    candidate.Text = text;
    candidate.CheckDigitHolds = HasValidCheckDigit(text);
    candidate.Confidence = confidence;
    // More than one vote, so that StandInRead takes the number if its check digit holds;
    // Unconfirmed lowers this to 1.
    candidate.Votes = 3;
    // The strip shows the text's first three digits in a picture 63 wide. Its pixels depend only
    // on the text, so the strip test can draw it again and compare.
    candidate.Strip = DrawDigits(text.substr(0, 3), 2, 7, 63);
    return candidate;
}

// Reads whose results the tests set, so that the outputs can be checked exactly.
TFrameRead StandInRead(const std::vector<TRecognizerWorkspace>&, const cv::Mat& grey)
{
    // The workspaces are ignored and only pixel (0, 0) is looked at, so the frame must have at
    // least one pixel and may be as small as 1 x 1.
    TFrameRead read;
    switch (grey.at<std::uint8_t>(0, 0)) {
    case NumberFound:
        // The likeliest line comes first, since Best is taken from the front; the second, of three
        // digits, is there for the JSON list of candidates.
        read.Candidates = {Candidate("66730565", {10, 20, 80, 15}, 57), Candidate("305", {3, 4, 30, 15}, 9)};
        break;
    case CheckFails:
        read.Candidates = {Candidate("66730566", {12, 21, 79, 14}, 12)};
        break;
    case AnotherNumber:
        read.Candidates = {Candidate("12345674", {1, 2, 90, 16}, 33)};
        break;
    case Unconfirmed:
        read.Candidates = {Candidate("12345674", {1, 2, 90, 16}, 33)};
        read.Candidates.front().Votes = 1;
        break;
    default:
        return read;
    }
    // The default case has already returned, so the list is not empty here and front() is valid.
    read.Best = read.Candidates.front();
    // Both conditions are needed: 66730566 has 3 votes but fails its check digit, and the
    // Unconfirmed 12345674 passes it with 1 vote. Neither is found, yet both stay in Best, so the
    // outputs can still show what was read.
    read.Found = read.Best.CheckDigitHolds && read.Best.Votes > 1;
    return read;
}

// A binary PGM frame whose first pixel tells the stand-in reader what to make of it.
std::string FrameBytes(TFrameKind kind)
{
    // A header of 13 bytes and 512 grey pixels of value 0x80, 525 bytes in all.
    std::string frame = "P5 32 16 255\n" + std::string(32 * 16, '\x80');
    // Counting back 512 bytes from the end lands on the first pixel, index 13, whatever the
    // header's length.
    frame[frame.size() - 32 * 16] = static_cast<char>(kind);
    return frame;
}

// Expects one JSON object per line; a line that is not valid JSON makes parse throw, which fails
// the test.
std::vector<nlohmann::json> JsonLines(const std::string& text)
{
    std::vector<nlohmann::json> objects;
    for (const std::string& line : Lines(text))
        objects.push_back(nlohmann::json::parse(line));
    return objects;
}

// Splits at each separator and keeps empty fields, so n separators give n + 1 fields: "a,,b" gives
// "a", "" and "b". Quotes mean nothing here, so a CSV row with a quoted comma has to be checked as
// a whole string instead.
std::vector<std::string> Fields(const std::string& line, char separator)
{
    // Starts with one empty field, so that back() is valid from the first character on and an
    // empty line gives one empty field.
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == separator)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// Gives each test its own folder with a synthetic base and one frame of each kind, and runs the
// read command on them with StandInRead in the reader's place.
class CliReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = folder_.WriteBytes("baza.dat", SyntheticBaseBytes());
        found = Frame("found.pgm", NumberFound);
        failing = Frame("failing.pgm", CheckFails);
        nothing = Frame("nothing.pgm", NothingFound);
        another = Frame("another.pgm", AnotherNumber);
        unconfirmed = Frame("unconfirmed.pgm", Unconfirmed);
    }

    std::string Path(const std::string& name) const { return folder_.Path(name); }
    std::string Frame(const std::string& name, TFrameKind kind) const
    {
        // Returns the path of the file written; the outputs name the frame by this same string.
        return folder_.WriteBytes(name, FrameBytes(kind));
    }

    // Fills in what a test left open, then runs the command and captures its status and both
    // streams. The options come by value, so a test can use its own again for the next run. Inputs
    // set in the options are replaced by the second argument.
    Output Read(TReadOptions options, const std::vector<std::string>& inputs) const
    {
        // An untouched list is taken as "not given" and becomes the synthetic base; a test that
        // names another base, even a missing one, keeps it.
        if (options.BaseFiles == TReadOptions().BaseFiles)
            options.BaseFiles = {base};
        // The stand-in reads with the bases, as the templates do: they are loaded first.
        options.Lines.Reader = TLineReader::Templates;
        options.Inputs = inputs;
        // 0 is the value when no number of jobs was given; two workers then run, while a test that
        // sets 1 or 7 gets just that.
        if (options.Jobs == 0)
            options.Jobs = 2;
        return CaptureCommand(
            [&](std::ostream& out, std::ostream& err) { return RunReadWith(options, StandInRead, out, err); });
    }
    Output Read(const std::vector<std::string>& inputs) const { return Read(TReadOptions(), inputs); }

    static TReadOptions Format(TOutputFormat format)
    {
        TReadOptions options;
        options.Format = format;
        return options;
    }

    TTestFolder folder_{"railnum-read"};
    // Paths of the files SetUp writes into folder_, spelled as the outputs are expected to show
    // them.
    std::string base;
    std::string found;
    std::string failing;
    std::string nothing;
    std::string another;
    std::string unconfirmed;
};

// What the likeliest line read as is shown whether or not it is the number: a check
// digit that holds is not enough for the reader to take it.
TEST_F(CliReadTest, TextGivesTheNumberWhatWasReadItsCheckDigitConfidenceAndBoxInInputOrder)
{
    // The frames are given in another order than SetUp made them. Of the four only found counts as
    // a number: unconfirmed shows check:ok and still says none.
    const Output run = Read({nothing, found, failing, unconfirmed});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, nothing + "\tnone\tread:-\tcheck:-\tconfidence:0\tbox:-\n" +                             //
                           found + "\t66730565\tread:66730565\tcheck:ok\tconfidence:57\tbox:10,20,80x15\n" +  //
                           failing + "\tnone\tread:66730566\tcheck:fail\tconfidence:12\tbox:12,21,79x14\n" +  //
                           unconfirmed + "\tnone\tread:12345674\tcheck:ok\tconfidence:33\tbox:1,2,90x16\n");
    // rfind with position 0 can match only at the start, so this compares the beginning of the
    // summary; the time and speed that follow differ from run to run.
    EXPECT_EQ(run.err.rfind("railnum: 4 of 4 frames read, 1 with a number, 3 with none, 0 failures, ", 0), 0u)
        << run.err;
    EXPECT_NE(run.err.find(" frames/s\n"), std::string::npos) << run.err;
}

TEST_F(CliReadTest, JsonHoldsEveryLineReadAndCsvOneRowPerFrame)
{
    const std::string missing = Path("missing.png");
    const Output json = Read(Format(TOutputFormat::Json), {found, nothing, missing});
    // One missing frame makes the status 2, but the other two are still reported and the missing
    // one keeps its place among the objects.
    EXPECT_EQ(json.status, 2);
    const std::vector<nlohmann::json> objects = JsonLines(json.out);
    ASSERT_EQ(objects.size(), 3u);
    const nlohmann::json& number = objects[0];
    EXPECT_EQ(number["file"], found);
    EXPECT_EQ(number["found"], true);
    EXPECT_EQ(number["number"], "66730565");
    EXPECT_EQ(number["check_digit"], true);
    EXPECT_EQ(number["confidence"], 57);
    EXPECT_EQ(number["box"], (nlohmann::json{{"x", 10}, {"y", 20}, {"width", 80}, {"height", 15}}));
    EXPECT_GE(number["elapsed_ms"].get<double>(), 0);
    ASSERT_EQ(number["candidates"].size(), 2u);
    EXPECT_EQ(number["candidates"][1]["text"], "305");
    // Null rather than false: three digits are no full number, so there is no check digit that
    // could fail.
    EXPECT_TRUE(number["candidates"][1]["check_digit"].is_null());
    EXPECT_EQ(number["candidates"][1]["marks"], 8);
    EXPECT_EQ(number["candidates"][1]["votes"], 3);
    EXPECT_FALSE(number.contains("strip")) << "only with --strips";
    EXPECT_FALSE(number.contains("verdict")) << "only with --labels";

    EXPECT_EQ(objects[1]["found"], false);
    EXPECT_TRUE(objects[1]["number"].is_null());
    EXPECT_TRUE(objects[1]["box"].is_null());
    EXPECT_EQ(objects[1]["candidates"], nlohmann::json::array());
    // Comparing the whole object also shows that a failed frame has no other keys, such as found
    // or candidates.
    EXPECT_EQ(objects[2],
              (nlohmann::json{{"file", missing}, {"error", "cannot open the file: No such file or directory"}}));

    // A comma in the file name makes the command put the path in quotes; without them the row
    // would have one column too many.
    const std::string comma = folder_.WriteBytes("a,b.pgm", FrameBytes(CheckFails));
    const Output csv = Read(Format(TOutputFormat::Csv), {found, comma, nothing, missing, unconfirmed});
    EXPECT_EQ(csv.status, 2);
    const std::vector<std::string> rows = Lines(csv.out);
    // The header and one row for each of the five frames, the missing one included.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], "file,number,text,check_digit,confidence,x,y,width,height,verdict,elapsed_ms,error");
    const std::vector<std::string> first = Fields(rows[1], ',');
    ASSERT_EQ(first.size(), 12u) << rows[1];
    // The first ten columns are fixed, the tenth being the verdict, empty without labels. The
    // eleventh is the elapsed time and can only be checked for its range.
    EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + 10),
              (std::vector<std::string>{found, "66730565", "66730565", "true", "57", "10", "20", "80", "15", ""}));
    EXPECT_GE(std::stod(first[10]), 0);
    EXPECT_EQ(first[11], "");
    EXPECT_EQ(rows[2].rfind("\"" + comma + "\",,66730566,false,12,12,21,79,14,,", 0), 0u) << rows[2];
    // After the confidence of 0 come five empty columns, x, y, width, height and verdict; the
    // sixth comma stands before the elapsed time, where the comparison stops.
    EXPECT_EQ(rows[3].rfind(nothing + ",,,,0,,,,,,", 0), 0u) << rows[3];  // no box, no verdict
    // This row can be compared whole, because the elapsed time of a frame that failed is left
    // empty too.
    EXPECT_EQ(rows[4], missing + ",,,,,,,,,,,cannot open the file: No such file or directory");
    EXPECT_EQ(rows[5].rfind(unconfirmed + ",,12345674,true,33,1,2,90,16,,", 0), 0u) << rows[5];  // not found
}

// Only a number whose check digit holds counts as found: a wrong one is the worst
// outcome, for it would be taken for the wagon's.
TEST_F(CliReadTest, LabelsGiveAVerdictPerFrameAndTheirCounts)
{
    const std::string unlabelled = Frame("unlabelled.pgm", NumberFound);
    // One file mixes what the parser must accept: a header, CRLF and LF line ends, a quoted name,
    // a space before a number and an empty line. The first row names its frame by full path, the
    // others by file name alone.
    const std::string labels = folder_.WriteBytes(
        "labels.csv", "file,number\r\n" + found + ",66730565\r\n\"failing.pgm\",66730566\nnothing.pgm, 66730565\n\n"
                                                  "another.pgm,66730565\nunconfirmed.pgm,66730565\n");
    TReadOptions options;
    options.LabelsFile = labels;
    const Output text = Read(options, {found, failing, nothing, another, unconfirmed, unlabelled});
    EXPECT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> lines = Lines(text.out);
    ASSERT_EQ(lines.size(), 6u);
    // In input order. The failing frame's text equals its label, 66730566, but its check digit
    // fails, so its verdict is none and not exact; another reads 12345674 where 66730565 is the
    // label, so it is wrong.
    const char* const verdicts[] = {"exact", "none", "none", "wrong", "none", "no label"};
    for (std::size_t k = 0; k < lines.size(); ++k) {
        // The usual six fields and the verdict, which is there only when labels are given.
        EXPECT_EQ(Fields(lines[k], '\t').size(), 7u) << lines[k];
        EXPECT_EQ(Fields(lines[k], '\t').back(), verdicts[k]) << lines[k];
    }
    // The four counts add up to the six frames: 1 + 1 + 3 + 1. A frame without a label is counted
    // apart, though a number was found in it.
    EXPECT_EQ(text.err.rfind("railnum: 6 of 6 frames read: 1 exactly as labelled, 1 wrong number, 3 with no number, "
                             "1 without a label; 0 failures, ",
                             0),
              0u)
        << text.err;

    options.Format = TOutputFormat::Json;
    const std::vector<nlohmann::json> objects = JsonLines(Read(options, {another, unlabelled}).out);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["label"], "66730565");
    EXPECT_EQ(objects[0]["verdict"], "wrong");
    EXPECT_TRUE(objects[1]["label"].is_null());
    EXPECT_EQ(objects[1]["verdict"], "no label");

    options.Format = TOutputFormat::Csv;
    // Row 0 is the header, so row 1 is the frame; column 9 is the verdict.
    EXPECT_EQ(Fields(Lines(Read(options, {found}).out).at(1), ',').at(9), "exact");
}

TEST_F(CliReadTest, RefusesUnusableLabelsBasesAndStripFoldersBeforeReading)
{
    const std::string labels = Path("labels.csv");
    const std::string notAFolder = folder_.WriteBytes("file", "x");
    // Two folders let two frames share a file name, and strips are named after the file name
    // alone, so both would go to one strip.
    fs::create_directories(Path("one"));
    fs::create_directories(Path("two"));
    const std::string sameName1 = folder_.WriteBytes("one/frame.pgm", FrameBytes(NumberFound));
    const std::string sameName2 = folder_.WriteBytes("two/frame.pgm", FrameBytes(NumberFound));
    // 254 bytes, which is still a valid name for the frame; with the 10 bytes of ".strip.bmp" it
    // would be 264, over the limit of 255.
    const std::string longName = std::string(250, 'n') + ".pgm";  // a file name may have 255 bytes
    const std::string longNamed = folder_.WriteBytes(longName, FrameBytes(NumberFound));
    // One refused run: the labels text to write, or none, the strips folder, empty for none, the
    // inputs, and how the message must begin.
    struct Case {
        const char* name;
        const char* labelsText;  // labels.csv, given as --labels; nullptr: no --labels
        std::string stripsFolder;
        std::vector<std::string> inputs;
        std::string refusal;
    } const cases[] = {
        {"a row of one field", "file,number\nfound.pgm\n", "", {found},
         "railnum: " + labels + ": row 2: not two fields file,number\n"},
        {"a row of three fields", "found.pgm,66730565,x\n", "", {found},
         "railnum: " + labels + ": row 1: not two fields file,number\n"},
        {"a number with a letter", "file,number\nfound.pgm,6673O565\n", "", {found},
         "railnum: " + labels + ": row 2: the number 6673O565 is not all digits\n"},
        {"a quote that does not end", "\"found.pgm,66730565\n", "", {found},
         "railnum: " + labels + ": a quoted field that does not end\n"},
        {"strips folder is a file", nullptr, notAFolder, {found}, "railnum: --strips " + notAFolder + ": "},
        {"two frames of one name", nullptr, Path("strips"), {sameName1, sameName2},
         "railnum: --strips: " + sameName1 + " and " + sameName2 + " would both write " + Path("strips") +
             "/frame.pgm.strip.bmp\n"},
        {"a strip name too long", nullptr, Path("strips"), {found, longNamed},
         "railnum: --strips: the strip of " + longNamed + " would be named " + longName +
             ".strip.bmp, longer than the 255 bytes a file name may have in " + Path("strips") + "\n"},
        {"standard input twice", nullptr, "", {"-", "-"}, "railnum: standard input (-) can be read only once\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TReadOptions options;
        if (c.labelsText != nullptr) {
            // The cases share one path, so each writes its own text over that of the case before.
            folder_.WriteBytes("labels.csv", c.labelsText);
            options.LabelsFile = labels;
        }
        options.StripsFolder = c.stripsFolder;
        const Output run = Read(options, c.inputs);
        EXPECT_EQ(run.status, 1);
        // Nothing on standard output shows that the refusal came before the first frame was
        // reported, though the frames named are readable.
        EXPECT_EQ(run.out, "");
        // Only the beginning is compared, since the case of a file given as the strips folder
        // leaves out the reason that follows its colon.
        EXPECT_EQ(run.err.rfind(c.refusal, 0), 0u) << run.err;
    }
    // is_empty throws for a path that does not exist, so this also needs the refused runs to have
    // made the folder by then.
    EXPECT_TRUE(fs::is_empty(Path("strips"))) << "a refused run writes no strip";

    TReadOptions missingLabels;
    missingLabels.LabelsFile = Path("none.csv");
    const Output noLabels = Read(missingLabels, {found});
    EXPECT_EQ(noLabels.status, 1);
    EXPECT_EQ(noLabels.err, "railnum: " + Path("none.csv") + ": No such file or directory\n");

    TReadOptions missingBase;
    // Differs from the default list, so the fixture's Read leaves it in place of the synthetic
    // base.
    missingBase.BaseFiles = {Path("none.dat")};
    const Output noBase = Read(missingBase, {found});
    EXPECT_EQ(noBase.status, 1);
    EXPECT_EQ(noBase.err, "railnum: template base " + Path("none.dat") + ": No such file or directory\n");
}

TEST_F(CliReadTest, StripsAreWrittenAsBitmapsNamedAfterTheirFrames)
{
    const std::string strips = Path("strips/of/today");  // made when missing
    TReadOptions options;
    options.StripsFolder = strips;
    options.Format = TOutputFormat::Json;
    const Output run = Read(options, {found, failing, nothing});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<nlohmann::json> objects = JsonLines(run.out);
    ASSERT_EQ(objects.size(), 3u);
    const std::string foundStrip = strips + "/found.pgm.strip.bmp";
    EXPECT_EQ(objects[0]["strip"], foundStrip);
    EXPECT_EQ(objects[1]["strip"], strips + "/failing.pgm.strip.bmp");  // what was read, found or not
    // No line was read in this frame, so there is no strip to write: the name is null and the file
    // must not exist.
    EXPECT_TRUE(objects[2]["strip"].is_null());
    EXPECT_FALSE(fs::exists(strips + "/nothing.pgm.strip.bmp"));

    // StandInRead looks only at the first pixel, so a frame of 1 x 1 is enough to get the strip
    // the command was given.
    const cv::Mat foundFrame(1, 1, CV_8UC1, cv::Scalar(NumberFound));
    const TPicture expected = StandInRead({}, foundFrame).Best.Strip;
    const TPicture written = LoadBmpFile(foundStrip);
    // The sizes must agree before the pixels are compared: std::equal takes its length from the
    // written picture and would read past the end of a smaller expected one.
    ASSERT_EQ(written.Width(), expected.Width());
    ASSERT_EQ(written.Height(), expected.Height());
    EXPECT_TRUE(std::equal(written.Data(), written.Data() + written.Width() * written.Height(), expected.Data()));

    // A strip that is one of the frames read is not written over.
    const std::string frameNamedAsStrip =
        folder_.WriteBytes("strips/of/today/found.pgm.strip.bmp", FrameBytes(NumberFound));
    // The second frame now lies where the strip of the first would go, in place of the strip from
    // the run above. The whole run is refused, so neither frame is read.
    const Output over = Read(options, {found, frameNamedAsStrip});
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(over.err, "railnum: " + foundStrip + " is also an input (" + frameNamedAsStrip +
                            "): refusing to write over it\n");
}

TEST_F(CliReadTest, AFolderStandsForItsFrameFilesAndBadFramesAreReportedAmongTheRead)
{
    const std::string frames = Path("frames");
    fs::create_directories(frames);
    // The names are out of order on purpose of the check below, which expects them sorted, and
    // hold PGM bytes whatever their ending: the ending decides which files a folder stands for,
    // the content how they are decoded.
    for (const char* name : {"f.bmp", "a.png", "b.JPG", "c.jpeg", "d.pgm", "e.ppm", "notes.txt", "g.gif"})
        folder_.WriteBytes(std::string("frames/") + name, FrameBytes(NumberFound));
    fs::create_directories(Path("empty"));
    // 100 of 525 bytes: the header is whole, but only 87 of the 512 pixels follow.
    const std::string cut = folder_.WriteBytes("cut.pgm", FrameBytes(NumberFound).substr(0, 100));
    // Named directly, so it is tried as a frame and fails by its content.
    const std::string text = folder_.WriteBytes("text.png", "not a frame");

    const Output run = Read({frames, cut, Path("empty"), text});
    EXPECT_EQ(run.status, 2);
    std::vector<std::string> read;
    for (const std::string& line : Lines(run.out))
        read.push_back(Fields(line, '\t').front());
    // The upper-case .JPG is taken as well; notes.txt and g.gif are passed over without counting
    // as failures.
    EXPECT_EQ(read, (std::vector<std::string>{frames + "/a.png", frames + "/b.JPG", frames + "/c.jpeg",
                                              frames + "/d.pgm", frames + "/e.ppm", frames + "/f.bmp"}));
    EXPECT_NE(run.err.find("railnum: " + Path("empty") +
                           ": the folder holds no frame file (.png, .jpg, .jpeg, .pgm, .ppm or .bmp)\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("railnum: " + cut + ": PNM file cut short\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("railnum: " + text + ": not a PNG, JPEG, PNM or BMP file\n"), std::string::npos) << run.err;
    // Eight frames are the six of the folder and the two bad files. The empty folder has its own
    // message but counts neither as a frame nor as a failure.
    EXPECT_NE(run.err.find("railnum: 6 of 8 frames read, 6 with a number, 0 with none, 2 failures, "),
              std::string::npos)
        << run.err;
}

TEST_F(CliReadTest, TextEscapesControlCharactersInFileNames)
{
    // A raw line break or tab in a name would split the line or add a field, so the text output
    // must show them escaped. The dot after \x1b ends the hex escape in this literal.
    const std::string strange = folder_.WriteBytes("two\nlines\x1b.pgm", FrameBytes(NothingFound));
    const Output run = Read({strange, Path("gone\t.pgm")});
    EXPECT_EQ(run.out, Path("two\\nlines\\x1b.pgm") + "\tnone\tread:-\tcheck:-\tconfidence:0\tbox:-\n");
    // Messages on standard error escape names in the same way as the results do.
    EXPECT_EQ(Lines(run.err).front(), "railnum: " + Path("gone\\t.pgm") +
                                          ": cannot open the file: No such file or directory");
}

// The workers finish in any order; the output keeps the input's.
TEST_F(CliReadTest, SeveralJobsKeepTheInputOrder)
{
    // Twenty rounds of four frames with different results, 80 in all, so that frames put in the
    // wrong place show up as a difference.
    std::vector<std::string> inputs;
    for (int round = 0; round < 20; ++round)
        for (const std::string& frame : {found, nothing, failing, another})
            inputs.push_back(frame);
    TReadOptions one;
    one.Jobs = 1;
    TReadOptions several;
    several.Jobs = 7;
    // The text output holds no timings, so the runs with one and with seven workers can be
    // compared byte for byte.
    const Output alone = Read(one, inputs);
    const Output together = Read(several, inputs);
    EXPECT_EQ(together.status, 0);
    EXPECT_EQ(together.out, alone.out);
    EXPECT_EQ(Lines(together.out).size(), 80u);
}

// With the frame reader itself: what it finds is its own, the form of the output is
// the command's.
TEST_F(CliReadTest, TheFrameReaderReadsAFrameIntoOneLineOfSixFields)
{
    // The digits are 63 x 18; doubled they take 126 x 36 and, placed at (30, 12), end at x 155 and
    // y 47, inside the side of 160 x 60.
    TPicture side(160, 60, RgbColor(185, 180, 175));
    const TPicture digits = DrawDigits("66730565", 2, 7, 63);
    for (int y = 0; y < digits.Height(); ++y)
        for (int x = 0; x < digits.Width(); ++x)
            for (int k = 0; k < 4; ++k)  // twice as large, from (30, 12)
                side.SetPixel(30 + 2 * x + k % 2, 12 + 2 * y + k / 2, digits.Pixel(x, y));
    const std::string frame = folder_.WritePicture("side.bmp", side);
    TReadOptions options;
    options.BaseFiles = {ShippedBase};
    options.Lines.Reader = TLineReader::Templates;  // the base named, no model needed
    options.Inputs = {frame};
    // RunRead brings the real reader, where the fixture's Read would put StandInRead in its place.
    const Output run =
        CaptureCommand([&](std::ostream& out, std::ostream& err) { return RunRead(options, out, err); });
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<std::string> fields = Fields(lines[0], '\t');
    ASSERT_EQ(fields.size(), 6u) << lines[0];
    EXPECT_EQ(fields[0], frame);
    // Either no number, or the number is the very text read, with "read:" cut off by substr(5),
    // and its check digit holds.
    EXPECT_TRUE(fields[1] == "none" || (fields[1] == fields[2].substr(5) && HasValidCheckDigit(fields[1])))
        << lines[0];
    EXPECT_EQ(fields[2].rfind("read:", 0), 0u);
    EXPECT_EQ(fields[3].rfind("check:", 0), 0u);
    EXPECT_EQ(fields[4].rfind("confidence:", 0), 0u);
    EXPECT_EQ(fields[5].rfind("box:", 0), 0u);
}

// The model is loaded before any frame is read: the frames here, one of them missing,
// would each add a line of their own.
TEST_F(CliReadTest, AModelThatCannotBeLoadedIsRefusedBeforeAnyFrameIsRead)
{
    const std::string noModel = Path("none.onnx");
    // This model file exists, so loading gets as far as the threshold, which is looked for beside
    // it under the same name with the ending .threshold.
    const std::string noThreshold = folder_.WriteBytes("bytes.onnx", "model bytes");
    const std::pair<std::string, std::string> models[] = {
        {noModel, "railnum: line model " + noModel + ": No such file or directory\n"},
        {noThreshold, "railnum: line model threshold " + Path("bytes.threshold") + ": No such file or directory\n"},
    };
    // Both readers that use the model must refuse; with Both, the valid template base does not
    // make up for the missing model.
    for (const TLineReader reader : {TLineReader::Net, TLineReader::Both}) {
        for (const auto& [model, refusal] : models) {
            SCOPED_TRACE(model);
            TReadOptions options;
            options.BaseFiles = {base};
            options.Lines = {reader, model};
            options.Inputs = {found, Path("missing.png")};
            const Output run =
                CaptureCommand([&](std::ostream& out, std::ostream& err) { return RunRead(options, out, err); });
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, refusal);
        }
    }
}

// railnum-frames parses read as railnum would; these reach RunRead's options.
TReadOptions ParsedOptions;
int RecordRead(const TReadOptions& options, std::ostream&, std::ostream&)
{
    // Keeps the options of the latest call that got this far. A refused command line leaves the
    // earlier ones in place, so the status has to be looked at too.
    ParsedOptions = options;
    return 0;
}

// Runs the command line with RecordRead as the read command, so only the parsing is tested and the
// files named need not exist.
Output RunFramesTool(std::vector<std::string> args)
{
    return RunCommandLine(std::move(args), [](int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
        return RunRailnumWithFrames(argc, argv, out, err, {RecordRead});
    });
}

TEST(CliReadOptions, ReachTheCommandAsGiven)
{
    // Gives each option a value other than its default, and the format in upper case, to show that
    // its case does not matter.
    const Output run = RunFramesTool({"read", "--base", "b.dat", "--format", "CSV", "--strips", "s", "--labels",
                                      "l.csv", "--jobs", "3", "--min-height", "11", "--max-height", "30", "--reader",
                                      "both", "--model", "m.onnx", "x.png", "-"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ParsedOptions.BaseFiles, (std::vector<std::string>{"b.dat"}));
    EXPECT_EQ(ParsedOptions.Format, TOutputFormat::Csv);
    EXPECT_EQ(ParsedOptions.StripsFolder, "s");
    EXPECT_EQ(ParsedOptions.LabelsFile, "l.csv");
    EXPECT_EQ(ParsedOptions.Jobs, 3u);
    EXPECT_EQ(ParsedOptions.Inputs, (std::vector<std::string>{"x.png", "-"}));
    EXPECT_EQ(ParsedOptions.Heights.Min, 11);
    EXPECT_EQ(ParsedOptions.Heights.Max, 30);
    EXPECT_EQ(ParsedOptions.Lines.Reader, TLineReader::Both);
    EXPECT_EQ(ParsedOptions.Lines.ModelFile, "m.onnx");

    const std::pair<const char*, TLineReader> readers[] = {
        {"net", TLineReader::Net}, {"NET", TLineReader::Net}, {"Templates", TLineReader::Templates},
        {"templates", TLineReader::Templates}, {"bOtH", TLineReader::Both}};
    for (const auto& [name, reader] : readers) {
        EXPECT_EQ(RunFramesTool({"read", "--reader", name, "x.png"}).status, 0) << name;
        EXPECT_EQ(ParsedOptions.Lines.Reader, reader) << name;
    }

    // The last run above left Both in ParsedOptions, so the Net expected below can only come from
    // this call.
    RunFramesTool({"read", "x.png"});
    EXPECT_TRUE(ParsedOptions.BaseFiles.empty()) << "the data folders' defaults";
    // 0 stands for a height that was not given.
    EXPECT_FALSE(ParsedOptions.Heights.Min || ParsedOptions.Heights.Max);
    EXPECT_EQ(ParsedOptions.Format, TOutputFormat::Text);
    // 0 means that --jobs was not given; written out as --jobs 0 it is refused, as a case below
    // shows.
    EXPECT_EQ(ParsedOptions.Jobs, 0u);
    EXPECT_EQ(ParsedOptions.Lines.Reader, TLineReader::Net);
    EXPECT_EQ(ParsedOptions.Lines.ModelFile, "") << "the data folders' default";

    // Without --reader, what is named is read.
    const std::pair<std::vector<std::string>, TLineReader> chosen[] = {
        {{"read", "--base", "b.dat", "x.png"}, TLineReader::Templates},
        {{"read", "--base", "b.dat", "--model", "m.onnx", "x.png"}, TLineReader::Both},
        {{"read", "--model", "m.onnx", "x.png"}, TLineReader::Net},
    };
    for (const auto& [args, reader] : chosen) {
        EXPECT_EQ(RunFramesTool(args).status, 0) << args[2];
        EXPECT_EQ(ParsedOptions.Lines.Reader, reader) << args[2];
    }

    // A command line that must be refused and the beginning of its message. Some cases use wagons,
    // which checks its reader options in the same words as read.
    struct Case {
        std::vector<std::string> args;
        std::string refusal;
    } const cases[] = {
        {{"read", "--format", "xml", "x.png"}, "railnum: --format: xml is not a format: give text, csv or json\n"},
        {{"read", "--jobs", "0", "x.png"}, "railnum: --jobs: 0 is outside 1..1024\n"},
        {{"read", "--reader", "bogus", "x.png"},
         "railnum: --reader: bogus is not a line reader: give net, templates or both\n"},
        {{"wagons", "--reader", "bogus", "x.png"},
         "railnum: --reader: bogus is not a line reader: give net, templates or both\n"},
        {{"read", "--reader", "net", "--base", "b.dat", "x.png"},
         "railnum: --base is not read by --reader net: give --reader templates or both\n"},
        {{"wagons", "--reader", "templates", "--model", "m.onnx", "x.png"},
         "railnum: --model is not read by --reader templates: give --reader net or both\n"},
        {{"read", "--min-height", "9", "x.png"}, "railnum: --min-height: 9 is outside 10..65535\n"},
        {{"read", "--min-height", "30", "--max-height", "20", "x.png"},
         "railnum: --min-height 30 is above --max-height 20\n"},
        {{"read"}, "railnum: FILE is required\n"},
        {{"raed", "x.png"}, "railnum: unknown command raed (did you mean read?)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Output refused = RunFramesTool(c.args);
        // Status 1 also shows that the recorder did not run, for it returns 0.
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err.rfind(c.refusal, 0), 0u) << refused.err;
    }
}

TEST(CliReadOptions, TheToolsHelpListsRead)
{
    const Output help = RunCommandLine({"--help"}, RunRailnum);
    EXPECT_EQ(help.status, 0);
    // The spaces around the name look for the command's own entry in the list, not for the word
    // read within a sentence.
    EXPECT_NE(help.out.find("  read "), std::string::npos) << help.out;
}

// recognize reads what it is given as before, and points frames and pictures of other
// sizes to read.
TEST(CliRecognizeHints, PointFramesAndPicturesOfOtherSizesToRead)
{
    TTestFolder folder("railnum-hints");
    const std::string base = folder.WriteBytes("baza.dat", SyntheticBaseBytes());
    const std::string strip = folder.WritePicture("strip.bmp", DrawDigits("66730565", 2, 7, 63));
    // The same digits in a picture 90 wide, a valid bitmap of a size the templates do not expect.
    const std::string wide = folder.WritePicture("wide.bmp", DrawDigits("66730565", 2, 7, 90));
    // The length 8 takes just the PNG signature; the text after it only makes the file longer.
    const std::string png = folder.WriteBytes("frame.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest of it");
    // The message expected below calls this a JPEG, so the content decides and not the name's
    // ending.
    const std::string jpeg = folder.WriteBytes("frame.bmp", "\xFF\xD8\xFF\xE0 rest of it");  // named as a bitmap
    const Output run = RunCommandLine({"recognize", "--base", base, "--jobs", "1", strip, wide, png, jpeg}, RunRailnum);
    EXPECT_EQ(run.status, 2);
    // The wide picture gets both a result and a message, while the PNG and the JPEG get a message
    // only, which is why the status is 2.
    EXPECT_EQ(Lines(run.out).size(), 2u) << "both BMP pictures are read";
    const std::string hint = "railnum read finds numbers in camera frames of any format";
    const std::vector<std::string> expected = {
        "railnum: " + wide + ": the picture is 90 x 18, not the 63 x 18 strip the templates expect (" + hint + ")",
        "railnum: " + png + ": Bitmap image is not valid: this is a PNG file; recognize and trace read 63 x 18 BMP "
                            "strips, " + hint,
        "railnum: " + jpeg + ": Bitmap image is not valid: this is a JPEG file; recognize and trace read 63 x 18 "
                             "BMP strips, " + hint,
    };
    std::vector<std::string> messages = Lines(run.err);
    ASSERT_FALSE(messages.empty());
    // The ASSERT above keeps pop_back from being called on an empty list. What is left must match
    // exactly, so the strip of the right size may cause no message.
    messages.pop_back();  // the summary
    EXPECT_EQ(messages, expected);
}

// ---- railnum as a process, handing read over to railnum-frames ------------------------

class CliReadProcessTest : public ::testing::Test {
protected:
    // A folder for each test; these tests write their own frames, as the child processes use the
    // real reader and not StandInRead.
    TTestFolder folder_{"railnum-read-process"};
};

TEST_F(CliReadProcessTest, RailnumHandsReadOverToTheFrameProgramBesideIt)
{
    const std::string frame = folder_.WriteBytes("frame.pgm", FrameBytes(NothingFound));
    const TChildResult run = RunChild(Program, {"read", "--base", ShippedBase, "--jobs", "1", frame});
    EXPECT_EQ(run.ExitStatus, 0) << run.Err;
    // The real reader gives the first pixel no meaning, so only the path and its tab are checked,
    // not what was found.
    EXPECT_EQ(run.Out.rfind(frame + "\t", 0), 0u) << run.Out;
    EXPECT_NE(run.Err.find("railnum: 1 of 1 frames read"), std::string::npos) << run.Err;

    const TChildResult help = RunChild(Program, {"read", "--help"});
    EXPECT_EQ(help.ExitStatus, 0);
    EXPECT_NE(help.Out.find("railnum read"), std::string::npos) << help.Out;
    EXPECT_NE(help.Out.find("--labels"), std::string::npos) << help.Out;
    EXPECT_NE(help.Out.find("Exit status"), std::string::npos) << help.Out;

    // A refusal made by the frame program must come back as railnum's own status and message.
    const TChildResult refused = RunChild(Program, {"read", "--jobs", "0", frame});
    EXPECT_EQ(refused.ExitStatus, 1);
    EXPECT_EQ(refused.Err.rfind("railnum: --jobs: 0 is outside 1..1024\n", 0), 0u) << refused.Err;

    TChildOptions standardInput;
    // The child reads this file as its standard input; the result then names the frame "-" instead
    // of the path.
    standardInput.StandardInput = frame;
    const TChildResult piped = RunChild(Program, {"read", "--base", ShippedBase, "-"}, standardInput);
    EXPECT_EQ(piped.ExitStatus, 0) << piped.Err;
    EXPECT_EQ(piped.Out.rfind("-\t", 0), 0u) << piped.Out;

    standardInput.StandardInput = "/dev/zero";  // never ends: refused by its first bytes
    const TChildResult endless = RunChild(Program, {"read", "--base", ShippedBase, "-"}, standardInput);
    // Input of an unknown format is a frame that failed, status 2, not a refused run; waiting for
    // the end of /dev/zero would hang the test.
    EXPECT_EQ(endless.ExitStatus, 2);
    EXPECT_NE(endless.Err.find("railnum: -: not a PNG, JPEG, PNM or BMP file\n"), std::string::npos) << endless.Err;

    TChildOptions full;
    // Each write to /dev/full fails for lack of space. The frame itself is readable, so the status
    // of 1 comes from the output that was lost.
    full.StandardOutput = "/dev/full";
    const TChildResult unwritten = RunChild(Program, {"read", "--base", ShippedBase, frame}, full);
    EXPECT_EQ(unwritten.ExitStatus, 1);
    EXPECT_NE(unwritten.Err.find("railnum: cannot write the output: No space left on device\n"), std::string::npos)
        << unwritten.Err;
}

TEST_F(CliReadProcessTest, AMissingModelIsRefusedBeforeAnyFrameIsRead)
{
    const std::string frame = folder_.WriteBytes("frame.pgm", FrameBytes(NothingFound));
    const std::string model = folder_.Path("none.onnx");
    for (const char* command : {"read", "wagons"}) {
        SCOPED_TRACE(command);
        // --model without --reader chooses the net, so no template base has to be given.
        const TChildResult run = RunChild(Program, {command, "--model", model, "--jobs", "1", frame});
        EXPECT_EQ(run.ExitStatus, 1);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, "railnum: line model " + model + ": No such file or directory\n");
    }
}

// The templates read the test frames as they did before the learned reader came: the
// same frames found, each with the truth's number.
TEST_F(CliReadProcessTest, TheTemplatesReadTheTestFramesAsBefore)
{
    const std::string frames = std::string(RAILNUM_TEST_DATA_DIR) + "/frames";
    // Filled from the third and fourth columns of truth.csv; at() throws on a shorter row instead
    // of reading past its end.
    std::map<std::string, std::string> truth;  // file name: number
    for (const std::string& row : Lines(ReadFile(frames + "/truth.csv"))) {
        const std::vector<std::string> fields = Fields(row, ',');
        truth[fields.at(2)] = fields.at(3);
    }
    // The folder also holds truth.csv, which has no frame ending and so gets no line; the 16 lines
    // expected below are frames.
    const TChildResult run = RunChild(Program, {"read", "--reader", "TEMPLATES", "--jobs", "2", frames});
    EXPECT_EQ(run.ExitStatus, 0) << run.Err;
    const std::set<std::string> foundBefore = {"w0001_f02.jpg", "w0001_f03.jpg", "w0004_f02.jpg", "w0004_f03.jpg"};
    std::set<std::string> found;
    const std::vector<std::string> lines = Lines(run.Out);
    EXPECT_EQ(lines.size(), 16u) << run.Out;
    for (const std::string& line : lines) {
        const std::vector<std::string> fields = Fields(line, '\t');
        const std::string name = fs::path(fields.at(0)).filename().string();
        if (fields.at(1) == "none")
            continue;
        found.insert(name);
        // operator[] gives an empty string for a name the truth lacks, so a number found in such a
        // frame fails here as well.
        EXPECT_EQ(fields[1], truth[name]) << line;
    }
    // Finding more frames than these four is allowed, losing one of them is not. std::includes
    // needs both ranges sorted, which the sets provide.
    EXPECT_TRUE(std::includes(found.begin(), found.end(), foundBefore.begin(), foundBefore.end())) << run.Out;
}

TEST_F(CliReadProcessTest, RailnumAloneSaysWhatIsMissing)
{
    const std::string alone = folder_.Path("railnum");
    // Only the program itself is copied, so railnum-frames is missing from the folder it now runs
    // in.
    fs::copy_file(Program, alone);
    fs::permissions(alone, fs::perms::owner_exec, fs::perm_options::add);
    const TChildResult run = RunChild(alone, {"read", "frame.png"});
    EXPECT_EQ(run.ExitStatus, 1);
    // The path in the message shows that the frame program is looked for beside the running
    // railnum. The missing frame.png goes unmentioned, since no frame is reached.
    EXPECT_EQ(run.Err, "railnum: cannot run " + folder_.Path("railnum-frames") +
                           ", which reads camera frames for railnum read: No such file or directory\n");
    EXPECT_EQ(run.Out, "");

    const TChildResult recognized = RunChild(alone, {"recognize", "--base", ShippedBase, "--help"});
    EXPECT_EQ(recognized.ExitStatus, 0) << "the rest of the tool needs no railnum-frames";
}

} // namespace
