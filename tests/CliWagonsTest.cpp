/*
 * Checks how a sequence of frames is divided into wagons with numbers, and how the command reports
 * them. The fixture's tests pass folders, files and small videos to RunWagonsWith together with
 * StandInRead, which tells the number from a frame's grey level, so the grouping is tested apart
 * from digit recognition. Later tests use the shipped model and base on the test data, where a
 * missing number is accepted but a wrong one is not. The last ones check the option parsing
 * through a recording handler and start the program itself as a child process.
 */
#include "cli/Wagons.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "ChildProcess.h"
#include "CommandTest.h"
#include "SyntheticDigits.h"
#include "cli/FramesCommands.h"
#include "engine/WagonNumber.h"
#include "reader/FrameReader.h"

namespace {

namespace fs = std::filesystem;

using Output = TCommandOutput;

const std::string Program = RAILNUM_PROGRAM;
const std::string FramesBase = (fs::path(RAILNUM_DATA_DIR) / "frames.dat").string();
const std::string ShippedModel = (fs::path(RAILNUM_DATA_DIR) / "linenet.onnx").string();
const std::string TestData = RAILNUM_TEST_DATA_DIR;

// What the stand-in reader finds in a frame, told by its grey level, which survives
// a video's compression: a frame of one level throughout.
enum TFrameLevel : std::uint8_t {
    // The levels lie at least 50 apart and StandInRead accepts a distance below 20, so the bands
    // cannot overlap even when compression shifts a level a little.
    NumberA = 40,    // 75646083 found
    NumberB = 120,   // 66730565 found
    Nothing = 200,   // no line of digits
    CheckFails = 250,  // 75646084, whose check digit fails
};

// Averages the frame and turns its level into a fixed reading. The workspaces are ignored; the
// parameter is there to fit the signature that RunWagonsWith calls.
TFrameRead StandInRead(const std::vector<TRecognizerWorkspace>&, const cv::Mat& grey)
{
    const double level = cv::mean(grey)[0];
    TFrameRead read;
    const auto near = [&](TFrameLevel kind) { return std::abs(level - kind) < 20; };
    // A blank frame returns before a candidate is added, which sets it apart from a frame whose
    // digits were read but fail the check.
    if (near(Nothing))
        return read;
    // A level near neither number falls through to the last text, so an unexpected grey is also
    // answered with the failing number.
    read.Best.Text = near(NumberA) ? "75646083" : near(NumberB) ? "66730565" : "75646084";
    read.Best.CheckDigitHolds = HasValidCheckDigit(read.Best.Text);
    // In the results below, one reading of confidence 40 appears as a candidate weight of 41 and
    // two as 82, while a reading that fails the check weighs 0.
    read.Best.Confidence = read.Best.CheckDigitHolds ? 40 : 0;
    read.Found = read.Best.CheckDigitHolds;
    read.Candidates = {read.Best};
    return read;
}

// Builds a binary PGM: 13 bytes of header, then one byte for each of the 32 x 16 pixels, 525 bytes
// in all. Levels above 127 may turn negative as char but keep their bit pattern.
std::string FrameBytes(TFrameLevel level)
{
    return "P5 32 16 255\n" + std::string(32 * 16, static_cast<char>(level));
}

class CliWagonsTest : public ::testing::Test {
protected:
    void SetUp() override { base = folder_.WriteBytes("baza.dat", SyntheticBaseBytes()); }

    std::string Path(const std::string& name) const { return folder_.Path(name); }

    // Frames named folder/NN.pgm in order, the folder made.
    std::string Frames(const std::string& folder, const std::vector<TFrameLevel>& levels) const
    {
        fs::create_directories(Path(folder));
        for (std::size_t k = 0; k < levels.size(); ++k) {
            // The leading zero makes the names sort as text in frame order: k = 8 gives 09.pgm and
            // k = 9 gives 10.pgm. Beyond 99 frames this would no longer hold.
            const std::string name = std::string(k < 9 ? "0" : "") + std::to_string(k + 1) + ".pgm";
            folder_.WriteBytes(folder + "/" + name, FrameBytes(levels[k]));
        }
        return Path(folder);
    }

    // An MJPG video of frames of these levels.
    std::string Video(const std::string& name, const std::vector<TFrameLevel>& levels) const
    {
        cv::VideoWriter writer(Path(name), cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25,
                               cv::Size(64, 48), true);
        // EXPECT_TRUE and not ASSERT_TRUE, because a failed assertion returns without a value and
        // this function has to return one.
        EXPECT_TRUE(writer.isOpened());
        for (const TFrameLevel level : levels)
            writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(level, level, level)));
        // The writer closes the file as it goes out of scope, so the video is complete once the
        // caller has the path.
        return Path(name);
    }

    Output Wagons(TWagonsOptions options, const std::vector<std::string>& inputs) const
    {
        // Just an untouched base list is replaced by the fixture's, so a test can still pass a
        // base of its own, such as a missing one.
        if (options.BaseFiles == TWagonsOptions().BaseFiles)
            options.BaseFiles = {base};
        // The stand-in reads with the bases, as the templates do: they are loaded first.
        options.Lines.Reader = TLineReader::Templates;
        options.Inputs = inputs;
        // Three jobs unless a test chooses otherwise, so the expected order is also checked with
        // more than one job at work.
        if (options.Jobs == 0)
            options.Jobs = 3;
        return CaptureCommand(
            [&](std::ostream& out, std::ostream& err) { return RunWagonsWith(options, StandInRead, out, err); });
    }
    Output Wagons(const std::vector<std::string>& inputs) const { return Wagons(TWagonsOptions(), inputs); }

    TTestFolder folder_{"railnum-wagons"};
    std::string base;
};

// Two steady numbers with two blank frames between them. The expected split gives one of these to
// each wagon, so the spans are frames 1 to 4 and 5 to 8, with the blanks at both ends included.
const std::vector<TFrameLevel> TwoWagons = {Nothing, NumberA, NumberA, Nothing, Nothing, NumberB, NumberB, Nothing};

TEST_F(CliWagonsTest, AFolderOfFramesIsSplitWhereAnotherNumberIsReadSteadily)
{
    const std::string frames = Frames("frames", TwoWagons);
    const Output run = Wagons({frames});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "75646083\tframes:4\tread:2\tagreeing:2\tconfidence:100\tfirst:" + frames + "/01.pgm\tlast:" +
                           frames + "/04.pgm\n66730565\tframes:4\tread:2\tagreeing:2\tconfidence:100\tfirst:" + frames +
                           "/05.pgm\tlast:" + frames + "/08.pgm\n");
    // Searching backwards from position 0 can match at the start alone, which leaves the rest of
    // the summary line open.
    EXPECT_EQ(run.err.rfind("railnum: 2 wagons in 8 frames: 2 with a number, 0 unread; 0 frame failures, ", 0), 0u)
        << run.err;

    // Named one by one, the files are one sequence too; a gap of one frame splits them.
    TWagonsOptions gap;
    gap.Gap = 1;
    const Output named = Wagons(gap, {frames + "/02.pgm", frames + "/04.pgm", frames + "/06.pgm"});
    // Frame 04 is blank and with a gap of 1 it ends the first wagon, which keeps it as its second
    // frame. Each wagon then has a single reading, too little for a number, so the line says none
    // and lists the reading as a candidate.
    EXPECT_EQ(named.out, "none\tframes:2\tread:1\tagreeing:1\tconfidence:0\tfirst:" + frames + "/02.pgm\tlast:" +
                             frames + "/04.pgm\tcandidates:75646083=41\n" +
                             "none\tframes:1\tread:1\tagreeing:1\tconfidence:0\tfirst:" + frames + "/06.pgm\tlast:" +
                             frames + "/06.pgm\tcandidates:66730565=41\n");
}

TEST_F(CliWagonsTest, AFolderOfFoldersIsOneWagonPerFolder)
{
    // Here the folder decides the wagon, so the other number in the last frame does not split it.
    // Two of three readings agree, and two thirds are reported as 66, with the fraction dropped.
    Frames("train/w1", {NumberA, NumberA, Nothing, NumberB});
    // Readings that fail the check digit count as agreeing but not as read, and do not become the
    // number even though two frames repeat them. The status stays 0, since an unread wagon is no
    // error.
    Frames("train/w2", {CheckFails, CheckFails, Nothing});
    Frames("train/w3", {NumberB, NumberB});
    const Output run = Wagons({Path("train")});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[0], "75646083\tframes:4\tread:3\tagreeing:2\tconfidence:66\tfirst:" + Path("train/w1/01.pgm") +
                            "\tlast:" + Path("train/w1/04.pgm"));
    EXPECT_EQ(lines[1], "none\tframes:3\tread:0\tagreeing:2\tconfidence:0\tfirst:" + Path("train/w2/01.pgm") +
                            "\tlast:" + Path("train/w2/03.pgm") + "\tcandidates:75646084=0");
    EXPECT_EQ(lines[2].substr(0, 9), "66730565\t");
}

TEST_F(CliWagonsTest, CsvAndJsonHoldTheSameWagons)
{
    const std::string frames = Frames("frames", {NumberA, NumberA, CheckFails});
    TWagonsOptions csv;
    csv.Format = TOutputFormat::Csv;
    const Output table = Wagons(csv, {frames});
    // A frame file needs no frame number, so first_frame and last_frame stay empty. The failing
    // reading is listed as a candidate of weight 0 but is left out of the frames read and
    // agreeing.
    EXPECT_EQ(table.out, "number,frames,frames_read,frames_agreeing,confidence,first_file,first_frame,last_file,"
                         "last_frame,candidates\n75646083,3,2,2,100," +
                             frames + "/01.pgm,," + frames + "/03.pgm,,75646083=82;75646084=0\n");

    const std::string video = Video("train.avi", {NumberA, NumberA, Nothing});
    TWagonsOptions json;
    json.Format = TOutputFormat::Json;
    const Output objects = Wagons(json, {video});
    EXPECT_EQ(objects.status, 0) << objects.err;
    const nlohmann::json wagon = nlohmann::json::parse(objects.out);
    EXPECT_EQ(wagon["number"], "75646083");
    EXPECT_EQ(wagon["frames"], 3);
    EXPECT_EQ(wagon["frames_read"], 2);
    EXPECT_EQ(wagon["frames_agreeing"], 2);
    EXPECT_EQ(wagon["confidence"], 100);
    // Frames of a video count from 1, and the span runs on to the blank third frame.
    EXPECT_EQ(wagon["first"], (nlohmann::json{{"file", video}, {"frame", 1}}));
    EXPECT_EQ(wagon["last"], (nlohmann::json{{"file", video}, {"frame", 3}}));
    EXPECT_EQ(wagon["candidates"], nlohmann::json::parse(R"([{"text": "75646083", "weight": 82.0, "frames": 2}])"));
}

TEST_F(CliWagonsTest, AVideoIsASequenceOfFramesNamedByTheirPlace)
{
    const std::string video = Video("train.avi", TwoWagons);
    // One job and four must print the same text: the order of the wagons may not depend on which
    // frame is finished first.
    for (const unsigned jobs : {1u, 4u}) {
        TWagonsOptions options;
        options.Jobs = jobs;
        const Output run = Wagons(options, {video});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "75646083\tframes:4\tread:2\tagreeing:2\tconfidence:100\tfirst:" + video + "#1\tlast:" +
                               video + "#4\n66730565\tframes:4\tread:2\tagreeing:2\tconfidence:100\tfirst:" + video +
                               "#5\tlast:" + video + "#8\n");
    }
}

TEST_F(CliWagonsTest, BadInputIsReportedAndTheRestRead)
{
    const std::string frames = Frames("frames", TwoWagons);
    // The 40 bytes are the header of 13 and 27 of the 512 pixels, so the file is still known as a
    // PNM but ends too soon.
    folder_.WriteBytes("frames/03.pgm", FrameBytes(NumberA).substr(0, 40));  // cut short
    fs::create_directories(Path("empty"));
    const std::string video = Video("whole.avi", TwoWagons);
    const std::string videoBytes = ReadFile(video);
    // Half of the file still opens as a video and gives frames before it breaks off; the one wagon
    // expected below comes from these.
    const std::string cut = folder_.WriteBytes("cut.avi", videoBytes.substr(0, videoBytes.size() / 2));
    const std::string text = folder_.WriteBytes("notes.avi", "not a video at all");
    const std::string fifo = Path("pipe.avi");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::vector<std::string> inputs;
        std::string message;
        // The wagons that are still reported in spite of the failure.
        std::size_t wagons;
    } const cases[] = {
        {"a missing frame", {Path("missing.png")},
         "railnum: " + Path("missing.png") + ": cannot open the file: No such file or directory\n", 0},
        {"a missing video", {Path("missing.avi")},
         "railnum: " + Path("missing.avi") + ": cannot open the file: No such file or directory\n", 0},
        {"a folder of no frames", {Path("empty")},
         "railnum: " + Path("empty") + ": the folder holds no frame file (.png, .jpg, .jpeg, .pgm, .ppm or .bmp)\n",
         0},
        {"no video at all", {text},
         "railnum: " + text + ": not a frame file (.png, .jpg, .jpeg, .pgm, .ppm or .bmp), nor a video that can be "
                              "read\n",
         0},
        {"a video cut short", {cut}, "railnum: " + cut + ": the video is cut short: frame ", 1},
        {"an unreadable frame in a sequence", {frames}, "railnum: " + frames + "/03.pgm: PNM file cut short\n", 2},
        {"a FIFO", {fifo}, "railnum: " + fifo + ": cannot open the file: not a regular file\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Output run = Wagons(c.inputs);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(Lines(run.out).size(), c.wagons) << run.out;
        // The searched text stops at wagon so that it fits both the singular and the plural.
        EXPECT_NE(run.err.find("railnum: " + std::to_string(c.wagons) + " wagon"), std::string::npos) << run.err;
    }

    // The cut frame keeps its place in the sequence, splitting the wagons as a frame with
    // no number does, but is no frame of the first wagon.
    const std::vector<std::string> wagons = Lines(Wagons({frames}).out);
    ASSERT_EQ(wagons.size(), 2u);
    // Frames 01, 02 and 04 make up the three. With 03 lost a single reading of the number is left,
    // so none is given.
    EXPECT_EQ(wagons[0].rfind("none\tframes:3\tread:1\t", 0), 0u) << wagons[0];

    // Standard input and a missing base are refused with status 1 before a wagon is reported,
    // whereas an unreadable frame or video gives 2.
    const Output piped = Wagons({"-"});
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, "railnum: wagons reads frame files, folders and videos, not standard input (-)\n");
    TWagonsOptions noBase;
    noBase.BaseFiles = {Path("none.dat")};
    const Output unbased = Wagons(noBase, {frames});
    EXPECT_EQ(unbased.status, 1);
    EXPECT_EQ(unbased.err, "railnum: template base " + Path("none.dat") + ": No such file or directory\n");
}

// ---- with the frame reader, on the shipped frames and the test video --------------------

struct TTruthRow {
    std::string Wagon;
    std::string File;
    std::string Number;
};

// Splits on plain commas, without quoting, and keeps the first, third and fourth columns. The row
// whose first field is wagon is the header; another row with fewer than four fields makes at()
// throw.
std::vector<TTruthRow> ReadTruth(const std::string& file)
{
    std::vector<TTruthRow> rows;
    for (const std::string& line : Lines(ReadFile(file))) {
        // One empty field to begin with, so that back() is valid before the first comma.
        std::vector<std::string> fields(1);
        for (const char c : line) {
            if (c == ',')
                fields.emplace_back();
            else
                fields.back().push_back(c);
        }
        if (fields[0] != "wagon")
            rows.push_back({fields.at(0), fields.at(2), fields.at(3)});
    }
    return rows;
}

// Runs the command with its own reader on the shipped base and model. JSON gives an unread number
// as null, which the tests can tell from a wrong one.
Output RealWagons(const std::vector<std::string>& inputs)
{
    TWagonsOptions options;
    options.BaseFiles = {FramesBase};
    options.Lines.ModelFile = ShippedModel;
    options.Inputs = inputs;
    options.Format = TOutputFormat::Json;
    return CaptureCommand([&](std::ostream& out, std::ostream& err) { return RunWagons(options, out, err); });
}

std::vector<nlohmann::json> JsonLines(const std::string& text)
{
    std::vector<nlohmann::json> objects;
    for (const std::string& line : Lines(text))
        objects.push_back(nlohmann::json::parse(line));
    return objects;
}

// What the reader finds is its own; the wagons' frames and the numbers it may give are
// the truth's: never a number the wagon does not have.
TEST(CliWagonsReader, TheShippedFramesInAFolderPerWagonGiveOneWagonEach)
{
    TTestFolder folder("railnum-wagons-reader");
    const std::vector<TTruthRow> truth = ReadTruth(TestData + "/frames/truth.csv");
    std::map<std::string, std::string> numbers;
    for (const TTruthRow& row : truth) {
        fs::create_directories(folder.Path("w" + row.Wagon));
        // A relative target would be looked up from the folder that holds the link, so the target
        // is made absolute.
        fs::create_symlink(fs::absolute(TestData + "/frames/" + row.File), folder.Path("w" + row.Wagon + "/" + row.File));
        numbers["w" + row.Wagon] = row.Number;
    }
    const Output run = RealWagons({folder.Root().string()});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<nlohmann::json> wagons = JsonLines(run.out);
    ASSERT_EQ(wagons.size(), 4u) << run.out;
    for (std::size_t k = 0; k < wagons.size(); ++k) {
        const std::string name = "w" + std::to_string(k + 1);
        EXPECT_EQ(wagons[k]["frames"], 4);
        // This relies on the truth listing four frames to a wagon in order: for k = 2, row 8 is
        // the first frame of wagon 3, w0003_f01, and lends its extension.
        EXPECT_EQ(wagons[k]["first"]["file"], folder.Path(name + "/w000" + std::to_string(k + 1) + "_f01" +
                                                          fs::path(truth[4 * k].File).extension().string()));
        EXPECT_TRUE(wagons[k]["number"].is_null() || wagons[k]["number"] == numbers[name]) << wagons[k];
    }

    // As one sequence, the same frames in order, each number one of the truth's.
    const Output sequence = RealWagons({TestData + "/frames"});
    EXPECT_EQ(sequence.status, 0) << sequence.err;
    std::set<std::string> truthNumbers;
    for (const auto& [name, number] : numbers)
        truthNumbers.insert(number);
    // Wherever the sequence is split, the wagons together must account for 16 frames, 4 for each
    // of the 4 wagons.
    int frames = 0;
    for (const nlohmann::json& wagon : JsonLines(sequence.out)) {
        frames += wagon["frames"].get<int>();
        // The null test comes first because a null cannot be converted to the string that count
        // takes.
        EXPECT_TRUE(wagon["number"].is_null() || truthNumbers.count(wagon["number"]) == 1) << wagon;
    }
    EXPECT_EQ(frames, 16);
}

TEST(CliWagonsReader, TheTestVideoGivesItsWagonsInOrder)
{
    const std::vector<TTruthRow> truth = ReadTruth(TestData + "/wagons.truth.csv");
    ASSERT_EQ(truth.size(), 36u);
    const Output run = RealWagons({TestData + "/wagons.avi"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<nlohmann::json> wagons = JsonLines(run.out);
    ASSERT_FALSE(wagons.empty());
    // The frame at which the following wagon must begin. It moves past each span, unread ones too,
    // and has to end at 37, one after the 36 frames, so the spans leave no hole and do not
    // overlap.
    std::size_t next = 1;
    for (const nlohmann::json& wagon : wagons) {
        EXPECT_EQ(wagon["first"]["frame"], next);
        next = wagon["last"]["frame"].get<std::size_t>() + 1;
        if (wagon["number"].is_null())
            continue;
        // The number is that of a wagon whose frames the span holds.
        bool own = false;
        // Frames count from 1 and rows of the truth from 0, hence f - 1.
        for (std::size_t f = wagon["first"]["frame"]; f <= wagon["last"]["frame"]; ++f)
            own = own || truth[f - 1].Number == wagon["number"];
        EXPECT_TRUE(own) << wagon;
    }
    EXPECT_EQ(next, 37u);
}

// ---- the options, and railnum handing the command over ----------------------------------

TWagonsOptions ParsedOptions;
// Takes the place of the wagons command and copies the options it is given, so a test can look at
// them after the run; each recorded run overwrites the copy before it.
int RecordWagons(const TWagonsOptions& options, std::ostream&, std::ostream&)
{
    ParsedOptions = options;
    return 0;
}

// Sends the arguments through the real command line; wagons is replaced by the recorder, while
// RunRead is passed on as it is.
Output RunFramesTool(std::vector<std::string> args)
{
    return RunCommandLine(std::move(args), [](int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
        return RunRailnumWithFrames(argc, argv, out, err, {RunRead, RecordWagons});
    });
}

TEST(CliWagonsOptions, ReachTheCommandAsGiven)
{
    // The format is accepted in capitals, and arguments that belong to no option become the inputs
    // in the order given.
    const Output run =
        RunFramesTool({"wagons", "--base", "b.dat", "--format", "JSON", "--gap", "7", "--jobs", "3", "a", "b.avi"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ParsedOptions.BaseFiles, (std::vector<std::string>{"b.dat"}));
    EXPECT_EQ(ParsedOptions.Format, TOutputFormat::Json);
    EXPECT_EQ(ParsedOptions.Gap, 7u);
    EXPECT_EQ(ParsedOptions.Jobs, 3u);
    EXPECT_EQ(ParsedOptions.Inputs, (std::vector<std::string>{"a", "b.avi"}));

    // This run names no option, so it must show the defaults and not what the first run left in
    // ParsedOptions.
    RunFramesTool({"wagons", "a"});
    EXPECT_TRUE(ParsedOptions.BaseFiles.empty()) << "the data folders' defaults";
    EXPECT_EQ(ParsedOptions.Format, TOutputFormat::Text);
    EXPECT_EQ(ParsedOptions.Gap, DefaultWagonGap);

    // One above the upper limit, which is refused with status 1 and not cut down to 100000.
    const Output refused = RunFramesTool({"wagons", "--gap", "100001", "a"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.rfind("railnum: --gap: 100001 is outside 0..100000\n", 0), 0u) << refused.err;
}

TEST(CliWagonsProcess, RailnumHandsWagonsOverToTheFrameProgramBesideIt)
{
    // Covers starting the built program, which the calls above bypass. The 16 frames in its
    // summary show that the input folder arrived.
    const TChildResult run = RunChild(Program, {"wagons", "--base", FramesBase, "--jobs", "2", TestData + "/frames"});
    EXPECT_EQ(run.ExitStatus, 0) << run.Err;
    EXPECT_NE(run.Err.find("railnum: "), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find(" in 16 frames: "), std::string::npos) << run.Err;

    const TChildResult help = RunChild(Program, {"wagons", "--help"});
    EXPECT_EQ(help.ExitStatus, 0);
    EXPECT_NE(help.Out.find("--gap"), std::string::npos) << help.Out;
}

} // namespace
