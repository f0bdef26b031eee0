/*
 * Checks the trace command, which explains position by position why a digit was taken or refused,
 * in its text table, its JSON and its SVG plot. The tests fill a TTraceOptions and call RunTrace
 * directly, so no command line is parsed. TableRows turns the printed table back into rows, which
 * are compared with a list of known decisions and with the JSON of the same scan. Plots are read
 * back through ReadXml, and the last tests check the text and number helpers for SVG as well as
 * that XML checker itself, since the plot tests are only as strict as it is.
 */
#include "cli/Trace.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommandTest.h"
#include <nlohmann/json.hpp>

#include "SyntheticDigits.h"
#include "XmlCheck.h"
#include "cli/SvgText.h"
#include "platform/BmpWriter.h"

namespace {

namespace fs = std::filesystem;

using Output = TCommandOutput;

// RunTrace writes to the streams it is handed, so the lambda only binds the options and
// CaptureCommand supplies the streams and gathers the result.
Output Trace(const TTraceOptions& options)
{
    return CaptureCommand([&](std::ostream& out, std::ostream& err) { return RunTrace(options, out, err); });
}


// One row of the text table, split at the columns the heading gives.
struct Row {
    int position;
    int confidence;
    int symbol;
    // Either "accepted" or the reason for the refusal, in the same words as the JSON uses.
    std::string decision;
};

// The synthetic base, and pictures drawn from it.
class CliTraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = WriteBytes("baza.dat", SyntheticBaseBytes());
        // At threshold 1 the scan of this picture refuses positions for every reason.
        other = Picture("other.bmp", DrawDigits("305", 4, 9, 40));
        // The width of 63 columns and the step of 7 come back in the plot test, which works out
        // the width of the drawn picture from them.
        number = Picture("number.bmp", DrawDigits("66730565", 2, 7, 63));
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

    // The starting point for the tests: text output and no plot file set. Tests that want JSON or
    // a plot change the copy they get back.
    TTraceOptions Options(const std::string& file, int threshold) const
    {
        TTraceOptions options;
        options.BaseFile = base;
        options.File = file;
        options.Threshold = threshold;
        return options;
    }

    TTestFolder folder_{"railnum-trace"};
    std::string base;
    std::string other;
    std::string number;
};

std::vector<Row> TableRows(const std::vector<std::string>& lines)
{
    std::vector<Row> rows;
    // The decision is free text that may hold spaces, as in "next neighbour", so it is cut at the
    // column of its heading and not split at blanks.
    const std::size_t decisionAt = lines.at(1).find("decision");
    for (std::size_t n = 2; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        EXPECT_GT(line.size(), decisionAt) << line;
        // A blank just before the column and none in it prove that the decision starts exactly
        // under its heading.
        EXPECT_EQ(line[decisionAt - 1], ' ') << "decision not aligned: " << line;
        EXPECT_NE(line[decisionAt], ' ') << "decision not aligned: " << line;
        // The part before the decision also holds the decoded column. Only the first three numbers
        // are taken from it, so what stands under decoded is left unread.
        std::istringstream numbers(line.substr(0, decisionAt));
        Row row{};
        numbers >> row.position >> row.confidence >> row.symbol;
        EXPECT_TRUE(numbers) << line;
        row.decision = line.substr(std::min(decisionAt, line.size()));
        rows.push_back(row);
    }
    return rows;
}

// One known outcome of a scan. The tests use position as an index into the rows and into the JSON
// array, so it must lie inside the scan.
struct Decision {
    int position;
    const char* reason;  // nullptr where the position was accepted
};

// Where the picking of the "305" picture at threshold 1 accepts and refuses.
const Decision OtherDecisions[] = {
    {0, "position 0"},   {1, "threshold"}, {4, nullptr},       {5, "next neighbour"}, {6, "spacing"},
    {11, "look-ahead"},  {13, nullptr},    {16, "previous neighbour"}, {22, nullptr},
};

// Picks the digits out of the table and compares selected rows with OtherDecisions. The digits
// were drawn at 4, 13 and 22, so those are the accepted positions, and the neighbours around them
// show the different reasons for refusal.
TEST_F(CliTraceTest, TheTableShowsEveryPositionAndWhyItWasTakenOrNot)
{
    const Output run = Trace(Options(other, 1));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    // Two lines of heading, then one per position. A window is five columns wide, so 40 columns
    // give 40 - 5 + 1 = 36 positions.
    ASSERT_EQ(lines.size(), 2u + 36u);  // 40 columns: positions 0..35
    // The decoder's reading follows; CliDecoderTest checks it.
    EXPECT_EQ(lines[0].substr(0, lines[0].find("; decoder ")),
              other + ": text 305, verdict ERROR, not 8 digits, threshold 1");
    EXPECT_EQ(lines[1], "position  confidence  symbol  decoded  decision");

    // Right-aligned numbers end where their headings end.
    const std::size_t confidenceEnd = lines[1].find("confidence") + std::string("confidence").size();
    // confidenceEnd is one past the heading word: "position" and two blanks take 10 characters and
    // "confidence" 10 more, which gives 20. The last digit at or before column 19 must then stand
    // in column 19 itself.
    for (std::size_t n = 2; n < lines.size(); ++n)
        EXPECT_EQ(lines[n].find_last_of("0123456789", confidenceEnd - 1), confidenceEnd - 1) << lines[n];

    const std::vector<Row> rows = TableRows(lines);
    std::string accepted;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // Row k holds position k, which is what lets the loop over OtherDecisions look rows up by
        // position.
        EXPECT_EQ(rows[k].position, static_cast<int>(k));
        EXPECT_GE(rows[k].confidence, 0);
        if (rows[k].decision == "accepted") {
            accepted += std::to_string(rows[k].symbol);
            EXPECT_GT(rows[k].confidence, 1000);
        }
    }
    EXPECT_EQ(accepted, "305");
    for (const Decision& d : OtherDecisions) {
        SCOPED_TRACE("position " + std::to_string(d.position));
        EXPECT_EQ(rows.at(d.position).decision, d.reason == nullptr ? "accepted" : d.reason);
    }
}

// Runs the same options twice, as text and as JSON, and compares the two position by position, so
// neither form can drift from the other. The known decisions are then checked in the JSON as well.
TEST_F(CliTraceTest, JsonHoldsTheSameScanWithReasons)
{
    TTraceOptions options = Options(other, 1);
    const Output text = Trace(options);
    options.Json = true;
    const Output json = Trace(options);
    ASSERT_EQ(json.status, 0) << json.err;
    // The whole trace is a single line of JSON, even with its many positions.
    ASSERT_EQ(Lines(json.out).size(), 1u);
    const nlohmann::json object = nlohmann::json::parse(json.out);
    EXPECT_EQ(object["file"], other);
    EXPECT_EQ(object["text"], "305");
    EXPECT_EQ(object["verdict"], "ERROR");
    EXPECT_TRUE(object["check_digit"].is_null());
    EXPECT_EQ(object["threshold"], 1);

    const nlohmann::json& positions = object["positions"];
    const std::vector<Row> rows = TableRows(Lines(text.out));
    ASSERT_EQ(positions.size(), rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE("position " + std::to_string(k));
        const nlohmann::json& p = positions[k];
        EXPECT_EQ(p["position"], k);
        EXPECT_EQ(p["confidence"], rows[k].confidence);
        EXPECT_EQ(p["symbol"], rows[k].symbol);
        EXPECT_EQ(p["accepted"], rows[k].decision == "accepted");
        // reason is null for an accepted position, not an empty string or "accepted". Both
        // branches are wrapped in json because the conditional operator needs one common type.
        EXPECT_EQ(p["reason"], rows[k].decision == "accepted" ? nlohmann::json(nullptr) : nlohmann::json(rows[k].decision));
    }
    for (const Decision& d : OtherDecisions) {
        SCOPED_TRACE("position " + std::to_string(d.position));
        EXPECT_EQ(positions.at(d.position)["accepted"], d.reason == nullptr);
        EXPECT_EQ(positions.at(d.position)["reason"], d.reason == nullptr ? nlohmann::json(nullptr) : nlohmann::json(d.reason));
    }
}

TEST_F(CliTraceTest, TellsWhetherTheCheckDigitHolds)
{
    struct Case {
        const char* name;
        std::string digits;
        // Raising or lowering this can change the text itself: the same picture reads as 66730565
        // at 100 and as 667305653 at 1.
        int threshold;
        std::string text;
        std::string verdict;
        std::string check;
        nlohmann::json checkDigit;
    } const cases[] = {
        {"the test number", "66730565", 100, "66730565", "OK", "check digit holds", true},
        {"last digit changed", "66730566", 100, "66730566", "ERROR", "check digit fails", false},
        {"three digits", "305", 100, "305", "ERROR", "not 8 digits", nullptr},
        // At threshold 1 the right edge gives a ninth digit.
        {"nine digits read", "66730565", 1, "667305653", "ERROR", "not 8 digits", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name is the same for each case, so the picture is drawn again before each trace.
        const std::string file = Picture("check.bmp", DrawDigits(c.digits, 2, 7, 63));
        TTraceOptions options = Options(file, c.threshold);
        const Output text = Trace(options);
        ASSERT_EQ(text.status, 0) << text.err;
        const std::string header = Lines(text.out).at(0);
        // The part from "; decoder " on is cut away. Were that marker absent, find would return
        // npos and the whole line would be compared.
        EXPECT_EQ(header.substr(0, header.find("; decoder ")), file + ": text " + c.text + ", verdict " + c.verdict +
                                                                   ", " + c.check + ", threshold " +
                                                                   std::to_string(c.threshold));
        options.Json = true;
        const nlohmann::json object = nlohmann::json::parse(Trace(options).out);
        EXPECT_EQ(object["text"], c.text);
        EXPECT_EQ(object["verdict"], c.verdict);
        EXPECT_EQ(object["check_digit"], c.checkDigit);
    }
}

// Reads the finished SVG back and checks it by element names and classes, so renaming a class in
// the plot breaks this test. The file name holds the five characters that XML reserves, which
// would spoil the document if written raw.
TEST_F(CliTraceTest, ThePlotIsWellFormedAndMarksThePeaks)
{
    // A name that needs escaping in XML.
    const std::string file = Picture("a&b <\"q'>.bmp", DrawDigits("66730565", 2, 7, 63));
    TTraceOptions options = Options(file, 100);
    options.PlotFile = Path("plot.svg");
    const Output run = Trace(options);
    ASSERT_EQ(run.status, 0) << run.err;

    const TXmlDocument svg = ReadXml(ReadFile(options.PlotFile));
    ASSERT_EQ(svg.Fault, "");
    ASSERT_FALSE(svg.Elements.empty());
    EXPECT_EQ(svg.Elements[0].Name, "svg");
    ASSERT_FALSE(svg.Named("title").empty());
    // The expected text has the plain characters because ReadXml turns the references back. The
    // same words must stand in the title element and in the drawn element of class title.
    EXPECT_EQ(svg.Named("title")[0]->Text, file + ": read 66730565, verdict OK");
    ASSERT_EQ(svg.OfClass("title").size(), 1u);
    EXPECT_EQ(svg.OfClass("title")[0]->Text, file + ": read 66730565, verdict OK");

    std::string labels;
    for (const TXmlElement* label : svg.OfClass("peak-label"))
        labels += label->Text;
    // The labels are joined in document order, so the peaks must be written from left to right.
    EXPECT_EQ(labels, "66730565");
    EXPECT_EQ(svg.OfClass("matched").size(), 8u);

    // Peaks 7 positions apart lie equally far apart, above the threshold line.
    const std::vector<const TXmlElement*> peaks = svg.OfClass("peak");
    ASSERT_EQ(peaks.size(), 8u);
    ASSERT_EQ(svg.OfClass("threshold").size(), 1u);
    const double thresholdY = std::stod(svg.OfClass("threshold")[0]->Attributes.at("y1"));
    // The distance on the page for 7 positions, taken from the first two peaks; the other gaps
    // must equal it.
    const double pitch = std::stod(peaks[1]->Attributes.at("cx")) - std::stod(peaks[0]->Attributes.at("cx"));
    EXPECT_GT(pitch, 0);
    for (std::size_t k = 1; k < peaks.size(); ++k) {
        SCOPED_TRACE("peak " + std::to_string(k));
        EXPECT_DOUBLE_EQ(std::stod(peaks[k]->Attributes.at("cx")) - std::stod(peaks[k - 1]->Attributes.at("cx")),
                         pitch);
        // In SVG y grows downwards, so a smaller cy lies above the threshold line.
        EXPECT_LT(std::stod(peaks[k]->Attributes.at("cy")), thresholdY);
    }

    // The picture: its ink and its paper, every row of it, as wide as the peaks' axis says.
    const std::vector<const TXmlElement*> pixels = svg.ChildrenOf("picture");
    ASSERT_FALSE(pixels.empty());
    bool ink = false;
    bool paper = false;
    double width = 0;
    std::vector<std::string> rowsSeen;
    for (const TXmlElement* pixel : pixels) {
        // The fills are greys written in hexadecimal: 28 is 40 for the ink and c8 is 200 for the
        // paper.
        ink = ink || pixel->Attributes.at("fill") == "#282828";
        paper = paper || pixel->Attributes.at("fill") == "#c8c8c8";
        // Only pieces in the first piece's row are added up. Their widths are summed rather than
        // counted, so a row may be drawn as single pixels or as longer runs.
        if (pixel->Attributes.at("y") == pixels[0]->Attributes.at("y"))
            width += std::stod(pixel->Attributes.at("width"));
        if (std::find(rowsSeen.begin(), rowsSeen.end(), pixel->Attributes.at("y")) == rowsSeen.end())
            rowsSeen.push_back(pixel->Attributes.at("y"));
    }
    EXPECT_TRUE(ink);
    EXPECT_TRUE(paper);
    EXPECT_EQ(rowsSeen.size(), 18u);
    // pitch / 7 is the width of one column, and the picture has 63. This keeps the picture on the
    // same scale as the peaks, so each peak stays over its columns.
    EXPECT_DOUBLE_EQ(width, 63 * pitch / 7);
}

TEST_F(CliTraceTest, ANameThatIsNotUtf8StillGivesJsonAndWellFormedXml)
{
    // FF and FE cannot occur in UTF-8. JSON and XML both need the name repaired: U+FFFD is looked
    // for in the JSON, and the XML checker refuses a raw FF.
    const std::string file = Picture("bad\xFF\xFE.bmp", DrawDigits("305", 4, 9, 40));
    TTraceOptions options = Options(file, 1);
    options.Json = true;
    options.PlotFile = Path("plot.svg");
    const Output run = Trace(options);
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json object = nlohmann::json::parse(run.out);
    EXPECT_EQ(object["text"], "305");
    EXPECT_NE(object["file"].get<std::string>().find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_EQ(ReadXml(ReadFile(options.PlotFile)).Fault, "");
}

// Four columns are one fewer than a window needs. That is a valid result with status 0, and the
// plot is still written, only without peaks.
TEST_F(CliTraceTest, APictureNarrowerThanAWindowHasNoPositions)
{
    const std::string narrow = Picture("narrow.bmp", TPicture(4, 18, RgbColor(200, 200, 200)));
    TTraceOptions options = Options(narrow, 1);
    options.PlotFile = Path("plot.svg");
    const Output text = Trace(options);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, narrow + ": text (none), verdict ERROR, not 8 digits, threshold 1; decoder (none)\n"
                                 "position  confidence  symbol  decoded  decision\n");
    const TXmlDocument svg = ReadXml(ReadFile(options.PlotFile));
    EXPECT_EQ(svg.Fault, "");
    EXPECT_TRUE(svg.OfClass("peak").empty());

    options.Json = true;
    const nlohmann::json object = nlohmann::json::parse(Trace(options).out);
    // The text form prints "(none)" where JSON has an empty string. positions must be an empty
    // array, since a null would not compare equal to it.
    EXPECT_EQ(object["text"], "");
    EXPECT_EQ(object["positions"], nlohmann::json::array());
}

// The engine reads the first 30 rows; the plot shows those.
TEST_F(CliTraceTest, ThePlotOfATallPictureShowsTheRowsTheEngineReads)
{
    // The last argument is the height: of 45 rows drawn, 30 are expected in the plot.
    TTraceOptions options = Options(Picture("tall.bmp", DrawDigits("305", 4, 9, 40, 45)), 1);
    options.PlotFile = Path("plot.svg");
    ASSERT_EQ(Trace(options).status, 0);
    const TXmlDocument svg = ReadXml(ReadFile(options.PlotFile));
    ASSERT_EQ(svg.Fault, "");
    std::vector<std::string> rowsSeen;
    for (const TXmlElement* pixel : svg.ChildrenOf("picture"))
        if (std::find(rowsSeen.begin(), rowsSeen.end(), pixel->Attributes.at("y")) == rowsSeen.end())
            rowsSeen.push_back(pixel->Attributes.at("y"));
    EXPECT_EQ(rowsSeen.size(), 30u);
}

// Each case changes one thing about a good call and fixes the status and the exact error text. A
// faulty picture gives 2; a faulty base, threshold or plot file gives 1.
TEST_F(CliTraceTest, FaultsAreReportedWithTheirFile)
{
    const std::string missingBase = Path("none.dat");
    const std::string shortBase = WriteBytes("short.dat", SyntheticBaseBytes().substr(0, 6'008));
    const std::string missing = Path("missing.bmp");
    const std::string notBitmap = WriteBytes("text.bmp", "just some text, long enough to hold a header and more");
    const std::string whole = EncodeBmp24(DrawDigits("1", 2, 7, 20));
    const std::string cut = WriteBytes("cut.bmp", whole.substr(0, whole.size() - 10));
    const std::string noFolder = Path("no-such-folder/plot.svg");
    // A folder with a name ending in .svg gets past the check of the name, so the fault comes only
    // when the plot is written.
    const std::string folderPlot = Path("plots.svg");
    fs::create_directories(folderPlot);
    const std::string png = Path("plot.png");
    // A copy of other to aim the plot at, so that other stays untouched and can be compared with
    // it after the loop.
    const std::string picture = WriteBytes("picture.bmp", ReadFile(other));

    struct Case {
        const char* name;
        std::string baseFile;
        std::string file;
        int threshold;
        std::string plot;
        int status;
        std::string err;
        // True where the plot fails only at writing, after the trace has been printed. The
        // refusals that can be known beforehand, such as a wrong ending or a plot over an input,
        // must leave standard output empty.
        bool printsTrace;
    } const cases[] = {
        {"missing base", missingBase, other, 1, "", 1,
         "railnum: template base " + missingBase + ": No such file or directory\n", false},
        {"short base", shortBase, other, 1, "", 1,
         "railnum: template base " + shortBase + ": 6008 bytes, not a base of 60080 bytes\n", false},
        {"missing picture", base, missing, 1, "", 2, "railnum: " + missing + ": Cannot open file " + missing + "\n",
         false},
        {"not a bitmap", base, notBitmap, 1, "", 2, "railnum: " + notBitmap + ": Bitmap image is not valid\n", false},
        {"bitmap cut off", base, cut, 1, "", 2, "railnum: " + cut + ": Stream read error\n", false},
        {"threshold 0", base, other, 0, "", 1, "railnum: threshold 0 is outside 1..200\n", false},
        {"threshold 201", base, other, 201, "", 1, "railnum: threshold 201 is outside 1..200\n", false},
        {"plot in a missing folder", base, other, 1, noFolder, 1,
         "railnum: cannot write " + noFolder + ": No such file or directory\n", true},
        {"plot onto a folder", base, other, 1, folderPlot, 1,
         "railnum: cannot write " + folderPlot + ": it is a folder\n", true},
        {"plot named as another format", base, other, 1, png, 1,
         "railnum: " + png + ": the plot is an SVG picture: give it a name ending in .svg\n", false},
        {"plot over the picture", base, picture, 1, picture, 1,
         "railnum: " + picture + " is also an input (" + picture + "): refusing to write over it\n", false},
        {"plot over the base", base, other, 1, base, 1,
         "railnum: " + base + " is also an input (" + base + "): refusing to write over it\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTraceOptions options = Options(c.file, c.threshold);
        options.BaseFile = c.baseFile;
        options.PlotFile = c.plot;
        const Output run = Trace(options);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out.empty(), !c.printsTrace);
    }
    // Error texts alone would not prove that the inputs survived, so the contents are compared
    // too. The picture and the base do not end in .svg either, yet their cases expect the message
    // about inputs, so that check has to come first.
    EXPECT_EQ(ReadFile(picture), ReadFile(other));
    EXPECT_EQ(ReadFile(base), SyntheticBaseBytes());
    EXPECT_FALSE(fs::exists(png));
}

// Bytes that cannot stand in XML become U+FFFD, one for each byte and not one for each sequence:
// the surrogate ED A0 80 gives three. Tab, line feed and carriage return pass unchanged. An
// ampersand is escaped even in front of "amp;", so text that looks like a reference survives as
// text.
TEST(XmlText, MakesAnyBytesFitForXml)
{
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string text;
        std::string escaped;
    } const cases[] = {
        {"plain", "cap001.bmp", "cap001.bmp"},
        {"special characters", "a&b<c>\"d'", "a&amp;b&lt;c&gt;&quot;d&apos;"},
        {"a reference stays text", "&amp;", "&amp;amp;"},
        {"tab, line feed, carriage return", "a\tb\nc\rd", "a\tb\nc\rd"},
        {"other control characters", std::string("a\0b\x01\x1F", 5), "a" + replacement + "b" + replacement + replacement},
        {"Cyrillic and a dash", "Символ — 6", "Символ — 6"},
        {"four bytes", "\xF0\x9F\x9A\x82", "\xF0\x9F\x9A\x82"},
        {"a lone continuation byte", "a\x80z", "a" + replacement + "z"},
        {"a cut sequence at the end", "a\xD0", "a" + replacement},
        {"a cut sequence before ASCII", "\xE2\x80z", replacement + replacement + "z"},
        {"overlong", "\xC0\xAF", replacement + replacement},
        {"overlong, three bytes", "\xE0\x80\xAF", replacement + replacement + replacement},
        {"a surrogate", "\xED\xA0\x80", replacement + replacement + replacement},
        {"past U+10FFFF", "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
        {"U+FFFE", "\xEF\xBF\xBE", replacement + replacement + replacement},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XmlText(c.text), c.escaped);
        // The result is placed both in an attribute and between tags, because a raw quote would
        // harm only the first.
        EXPECT_EQ(ReadXml("<t a=\"" + XmlText(c.text) + "\">" + XmlText(c.text) + "</t>").Fault, "");
    }
}

// Rounds to two decimals and drops trailing zeros: 1.239 becomes 1.24 and 0.5 stays 0.5. A value
// that rounds to zero loses its sign, a million is written without an exponent, and NaN becomes 0
// so that an attribute still holds a number.
TEST(SvgNumber, WritesShortNumbersWithAPoint)
{
    struct Case {
        double value;
        const char* text;
    } const cases[] = {
        {0, "0"}, {1, "1"}, {0.5, "0.5"}, {1.239, "1.24"}, {-12.5, "-12.5"}, {-0.001, "0"}, {1e6, "1000000"},
        {std::nan(""), "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SvgNumber(c.value), c.text);
    }
}

// The checker the plot tests rely on must refuse what a real XML parser refuses.
TEST(XmlCheck, RefusesDocumentsThatAreNotWellFormed)
{
    // Each entry breaks one rule, among them crossed or unclosed tags, an unquoted or repeated
    // attribute, an unknown reference, a bare ampersand, two roots, and bytes that XML or UTF-8
    // forbids.
    const char* const broken[] = {
        "",
        "<a><b></a></b>",
        "<a>",
        "<a x=1/>",
        "<a x=\"1\" x=\"2\"/>",
        "<a x=\"<\"/>",
        "<a>&foo;</a>",
        "<a>fish & chips</a>",
        "<a/><b/>",
        "text<a/>",
        "<a>\x01</a>",
        "<a>\xFF</a>",
    };
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        EXPECT_NE(ReadXml(text).Fault, "");
    }
    // A checker that refused everything would pass the loop, so one good document must be
    // accepted. It has a declaration, a comment, single quotes and character references in decimal
    // and hexadecimal.
    EXPECT_EQ(ReadXml("<?xml version=\"1.0\"?>\n<!-- c --><a x='1 &amp; 2'><b/>&#65;&#x42;</a>\n").Fault, "");
}

} // namespace
