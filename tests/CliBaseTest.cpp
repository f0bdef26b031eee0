/*
 * Tests the command that reports on a template base, the one that draws a base as a PNG or SVG
 * picture, and the writer of aligned text tables. Command tests encode synthetic templates, put
 * the bytes in the fixture's folder, run the command in-process and compare the captured exit
 * status, output and error text. The reports expect status 0 for a sound base, 2 for one that was
 * read but is damaged, and 1 for a path that cannot be read. Drawing tests read the finished
 * picture back and compare its pixels or rectangles with the templates that went in.
 */
#include "cli/BaseCommands.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommandTest.h"

#include "PngRead.h"
#include "SyntheticDigits.h"
#include "XmlCheck.h"
#include "cli/TextTable.h"
#include "engine/CompSym.h"

namespace {

namespace fs = std::filesystem;

using Output = TCommandOutput;

Output Info(const std::string& file)
{
    return CaptureCommand([&](std::ostream& out, std::ostream& err) { return RunBaseInfo(file, out, err); });
}

Output Render(const TBaseRenderOptions& options)
{
    return CaptureCommand([&](std::ostream& out, std::ostream& err) { return RunBaseRender(options, out, err); });
}


// Wraps the array so that a set of templates can be returned and copied by value, which a bare
// array cannot. The tests change their own copy before encoding it.
struct Templates {
    TSymbolImage images[SymbolCount];
};

Templates SyntheticTemplates()
{
    Templates templates;
    for (int digit = 0; digit < SymbolCount; ++digit)
        templates.images[digit] = SyntheticTemplate(digit);
    return templates;
}

// The notes column of a record's row: what follows the five numbers.
std::string Notes(const std::string& row)
{
    // Extraction skips runs of blanks, so the column widths don't matter; a "-" standing for a
    // missing value still counts as one of the five fields.
    std::istringstream fields(row);
    std::string field;
    for (int n = 0; n < 5; ++n)
        fields >> field;
    std::string rest;
    // When the row ends with the fifth number, the read finds nothing and the string stays empty,
    // which gives an empty note.
    std::getline(fields, rest);
    const std::size_t start = rest.find_first_not_of(' ');
    return start == std::string::npos ? "" : rest.substr(start);
}

class CliBaseTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return folder_.Path(name); }
    std::string WriteBytes(const std::string& name, const std::string& bytes) const
    {
        return folder_.WriteBytes(name, bytes);
    }

    std::string WriteBase(const std::string& name, const Templates& templates) const
    {
        return WriteBytes(name, EncodeSymbolBase(templates.images));
    }

    // Makes a named pipe and returns its path. The check is an EXPECT because a fatal assertion
    // can't be used in a function that returns a value.
    std::string Fifo(const std::string& name) const
    {
        const std::string path = Path(name);
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
        return path;
    }

    TTestFolder folder_{"railnum-base"};
};

TEST_F(CliBaseTest, InfoOnAWholeSoundBase)
{
    const std::string base = WriteBytes("baza.dat", SyntheticBaseBytes());
    const Output run = Info(base);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Columns stand two blanks apart and take the width of their headings: record 0 has five
    // blanks before its digit to fill the six letters of "record". The rows end right after 200,
    // as an empty note adds no trailing blanks.
    std::string expected = "template base " + base + "\nsize 60080 bytes (a whole base)\n" +
                           "record  width  height  min  max  notes\n";
    for (int k = 0; k < 10; ++k)
        expected += "     " + std::to_string(k) + "      7      16   40  200\n";
    expected += "base sound: ten whole records, every value inside the data model\n";
    EXPECT_EQ(run.out, expected);
}

TEST_F(CliBaseTest, InfoOnFilesOfTheWrongSize)
{
    // The cases are cut from or added to one whole base of ten records, 6008 bytes each. So 7000
    // bytes hold one record and 992 bytes over, and 60079 bytes hold nine (54072) and 6007 over.
    const std::string whole = SyntheticBaseBytes();
    struct Case {
        const char* name;
        std::string bytes;
        std::string sizeLine;
        int recordsHeld;
        std::string cutNote;  // of the first record not held whole
    } const cases[] = {
        {"empty", "", "size 0 bytes: 0 whole records of 10, 0 bytes left over", 0, "not in the file"},
        {"one record", whole.substr(0, 6'008), "size 6008 bytes: 1 whole record of 10, 0 bytes left over", 1,
         "not in the file"},
        {"a record and a bit", whole.substr(0, 7'000), "size 7000 bytes: 1 whole record of 10, 992 bytes left over",
         1, "not in the file (only 992 of its 6008 bytes)"},
        {"one byte short", whole.substr(0, 60'079), "size 60079 bytes: 9 whole records of 10, 6007 bytes left over",
         9, "not in the file (only 6007 of its 6008 bytes)"},
        {"one byte long", whole + "x",
         "size 60081 bytes: longer than a base, only the first 60080 bytes are read", 10, ""},
        {"twice a base", whole + whole,
         "size 120160 bytes: longer than a base, only the first 60080 bytes are read", 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = WriteBytes("base.dat", c.bytes);
        const Output run = Info(file);
        EXPECT_EQ(run.status, 2);
        const std::vector<std::string> lines = Lines(run.out);
        // Three lines come before the records (file, size, heading), then ten rows whatever the
        // file holds, then the verdict. The assertion must stop the test here, since the indexes
        // below rely on that count.
        ASSERT_EQ(lines.size(), 3u + 10u + 1u) << run.out;
        EXPECT_EQ(lines[1], c.sizeLine);
        for (int k = 0; k < 10; ++k) {
            SCOPED_TRACE("record " + std::to_string(k));
            const std::string& row = lines[3 + k];
            if (k < c.recordsHeld) {
                EXPECT_EQ(Notes(row), "");
                // Records that are held whole still show their values, although the base as a
                // whole is reported damaged.
                EXPECT_NE(row.find("  7  "), std::string::npos) << row;
            } else {
                // Only the first record not held whole tells how much of it is there. With 7000
                // bytes that is record 1, and records 2 to 9 get the plain note. For files longer
                // than a base this branch is not reached.
                EXPECT_EQ(Notes(row), k == c.recordsHeld ? c.cutNote : "not in the file");
                std::istringstream fields(row);
                std::string record, width, height, min, max;
                fields >> record >> width >> height >> min >> max;
                // The four value columns must each read "-", so joined they give four dashes.
                EXPECT_EQ(width + height + min + max, "----") << "a value of a missing record: " << row;
            }
        }
        EXPECT_EQ(lines.back(), "base damaged: not 60080 bytes");
    }
}

TEST_F(CliBaseTest, InfoFlagsValuesOutsideTheDataModel)
{
    // Sizes are expected to be clamped before the intensities are scanned, while the minimum and
    // maximum show stored values unclamped. Width 1000 is read as 50, so the scan goes past the
    // template's own 7 columns and the minimum falls from 40 to 0. Cell [7][0] lies just outside a
    // 7 x 16 template and is ignored; cell [49][0] is in the last column of a clamped wide one and
    // is counted.
    struct Case {
        const char* name;
        std::function<void(TSymbolImage&)> damage;
        std::string notes;  // of record 3; empty where nothing is outside the model
        std::string minMax;
    } const cases[] = {
        {"width 1000", [](TSymbolImage& t) { t.Width = 1000; }, "width 1000 outside 0..50, read as 50", "0 200"},
        {"width -3", [](TSymbolImage& t) { t.Width = -3; },
         "width -3 outside 0..50, read as 0; empty: never matches", "- -"},
        {"height -1", [](TSymbolImage& t) { t.Height = -1; },
         "height -1 outside 0..27, read as 0; empty: never matches", "- -"},
        {"height 28", [](TSymbolImage& t) { t.Height = 28; }, "height 28 outside 0..27, read as 27", "0 200"},
        {"the largest template", [](TSymbolImage& t) { t.Width = 50; t.Height = 27; }, "", "0 200"},
        {"width 0 is empty but sound", [](TSymbolImage& t) { t.Width = 0; }, "empty: never matches", "- -"},
        {"intensity INT_MIN", [](TSymbolImage& t) { t.Columns[3][5] = INT_MIN; },
         "1 intensity outside 0..255 (-2147483648)", "-2147483648 200"},
        {"two intensities", [](TSymbolImage& t) { t.Columns[0][0] = INT_MIN; t.Columns[6][15] = 300; },
         "2 intensities outside 0..255 (-2147483648 to 300)", "-2147483648 300"},
        {"bounds of the intensities", [](TSymbolImage& t) { t.Columns[0][0] = 0; t.Columns[1][0] = 255; }, "",
         "0 255"},
        {"outside the used area", [](TSymbolImage& t) { t.Columns[7][0] = INT_MIN; t.Columns[0][16] = 999; }, "",
         "40 200"},
        {"under the 27 rows of a tall template",
         [](TSymbolImage& t) { t.Height = 30; t.Columns[0][27] = -1; }, "height 30 outside 0..27, read as 27",
         "0 200"},
        {"the 50 columns of a wide template", [](TSymbolImage& t) { t.Width = 1000; t.Columns[49][0] = 256; },
         "width 1000 outside 0..50, read as 50; 1 intensity outside 0..255 (256)", "0 256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that one case's damage does not carry over into the next.
        Templates templates = SyntheticTemplates();
        c.damage(templates.images[3]);
        const Output run = Info(WriteBase("base.dat", templates));
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 14u) << run.out;
        EXPECT_EQ(lines[1], "size 60080 bytes (a whole base)");
        // Damage to record 3 must leave the notes of the other nine empty.
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(Notes(lines[3 + k]), k == 3 ? c.notes : "") << lines[3 + k];
        std::istringstream fields(lines[3 + 3]);
        std::string record, width, height, min, max;
        fields >> record >> width >> height >> min >> max;
        EXPECT_EQ(min + " " + max, c.minMax);
        // Being empty is not damage by itself: width 0 has a note but lies inside the range, so
        // the status stays 0. Width -3 is both empty and outside, which makes it 2.
        const bool outside = c.notes.find("outside") != std::string::npos;
        EXPECT_EQ(run.status, outside ? 2 : 0);
        EXPECT_EQ(lines.back(), outside ? "base damaged: 1 record with values outside the data model"
                                        : "base sound: ten whole records, every value inside the data model");
    }
}

TEST_F(CliBaseTest, InfoOnAFileThatCannotBeRead)
{
    // These paths fail before anything is reported, so the output must be empty and the status 1,
    // apart from the 2 of a file that was read but found damaged.
    struct Case {
        const char* name;
        std::string file;
        std::string fault;
    } const cases[] = {
        {"missing", Path("none.dat"), "No such file or directory"},
        {"a folder", folder_.Root().string(), "Is a directory"},
        // Opening a FIFO would wait for a writer, and /dev/zero would never end.
        {"a FIFO", Fifo("pipe.dat"), "not a regular file"},
        {"a device that never ends", "/dev/zero", "not a regular file"},
        {"an empty device", "/dev/null", "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Output run = Info(c.file);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "railnum: template base " + c.file + ": " + c.fault + "\n");
        EXPECT_EQ(run.out, "");
    }
}

// The synthetic templates, with grey levels outside 0..255 in the top row of 0.
Templates MarkedTemplates()
{
    // One value above the range and one below, so that the drawing tests meet both ends of the
    // clamp.
    Templates templates = SyntheticTemplates();
    templates.images[0].Columns[0][0] = 300;
    templates.images[0].Columns[1][0] = -5;
    return templates;
}

// The grey level a picture should show for a stored intensity. It clamps before narrowing: 300
// becomes 255 and -5 becomes 0, where the cast alone would wrap them to 44 and 251.
std::uint8_t Grey(std::int32_t value)
{
    return static_cast<std::uint8_t>(std::min(255, std::max(0, value)));
}

TEST_F(CliBaseTest, RendersThePngTemplateForTemplate)
{
    const Templates templates = MarkedTemplates();
    TBaseRenderOptions options;
    options.File = WriteBase("baza.dat", templates);
    // The capital letters check that the extension is recognised in either case.
    options.Out = Path("base.PNG");
    options.Scale = 3;
    const Output run = Render(options);
    ASSERT_EQ(run.status, 0) << run.err;
    // Margins and gaps of two template pixels, the label 5 dots of 2 pixels under a gap of one.
    EXPECT_EQ(run.out, "wrote " + options.Out + ": ten templates at scale 3, 276 x 73 pixels\n");

    const TPngImage png = ReadPng(ReadFile(options.Out));
    ASSERT_EQ(png.Fault, "");
    ASSERT_EQ(png.Width, 276u);
    ASSERT_EQ(png.Height, 73u);
    const std::uint32_t background = png.Pixel(0, 0);
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE("template " + std::to_string(k));
        // A template is 7 x 3 = 21 pixels wide and followed by a gap of 6, so template 1 starts at
        // 6 + 27 = 33. Ten of them, nine gaps and two margins give the width of 276.
        const int left = 6 + k * (21 + 6);
        bool same = true;
        for (int x = 0; x < 7 * 3 && same; ++x)
            for (int y = 0; y < 16 * 3 && same; ++y) {
                // Dividing by the scale maps a picture pixel back to its template cell: picture
                // columns 0 to 2 show template column 0. The flag ends both loops at the first
                // mismatch, so a wrong template gives one message and not up to 1008.
                const std::uint8_t grey = Grey(templates.images[k].Columns[x / 3][y / 3]);
                same = png.Pixel(left + x, 6 + y) == RgbColor(grey, grey, grey);
                EXPECT_TRUE(same) << "at " << x << "," << y;
            }
        // The pixels just left of, right of and below the block must be background, or a template
        // drawn too large would pass the loop above.
        EXPECT_EQ(png.Pixel(left - 1, 6), background);
        EXPECT_EQ(png.Pixel(left + 21, 6), background);
        EXPECT_EQ(png.Pixel(left, 6 + 48), background);
        // The label: the middle dot of its middle row is dark for 0 and 7 alone.
        const bool middleLit = png.Pixel(left + 10, 57 + 5) != background;
        EXPECT_EQ(middleLit, k != 0 && k != 7) << "label of " << k;
    }
    // The two marked cells, checked against fixed colours and so without the help of the clamp
    // used above: 300 shows as white, and -5, one cell or three pixels further right, as black.
    EXPECT_EQ(png.Pixel(6, 6), RgbColor(255, 255, 255));
    EXPECT_EQ(png.Pixel(9, 6), RgbColor(0, 0, 0));
}

TEST_F(CliBaseTest, RendersAnEmptyBaseAsLabelsAlone)
{
    // All zero bytes decode to templates of width and height 0, a base that is still whole and
    // must be drawn.
    TBaseRenderOptions options;
    options.File = WriteBytes("zero.dat", std::string(SymbolBaseSize, '\0'));
    options.Out = Path("zero.png");
    options.Scale = 3;
    ASSERT_EQ(Render(options).status, 0);
    const TPngImage png = ReadPng(ReadFile(options.Out));
    ASSERT_EQ(png.Fault, "");
    // With no template to widen it, a cell is as wide as its label, 6 pixels. Two margins, ten
    // labels and nine gaps of 6 make 126.
    EXPECT_EQ(png.Width, 6u + 10u * 6u + 9u * 6u + 6u);
}

TEST_F(CliBaseTest, RendersTheSvgTemplateForTemplate)
{
    const Templates templates = MarkedTemplates();
    TBaseRenderOptions options;
    options.File = WriteBase("baza.dat", templates);
    options.Out = Path("base.svg");
    options.Scale = 4;
    const Output run = Render(options);
    ASSERT_EQ(run.status, 0) << run.err;

    const TXmlDocument svg = ReadXml(ReadFile(options.Out));
    ASSERT_EQ(svg.Fault, "");
    EXPECT_EQ(svg.OfClass("template").size(), 10u);
    std::string labels;
    for (const TXmlElement* label : svg.OfClass("label"))
        labels += label->Text;
    EXPECT_EQ(labels, "0123456789");

    // Template 0's rectangles cover its 7 x 16 pixels once each, in its grey levels.
    std::vector<std::vector<int>> covered(7 * 4, std::vector<int>(16 * 4, 0));
    const int left = 8;  // margin of two template pixels
    for (const TXmlElement* rect : svg.ChildrenOf("template")) {
        const int x = std::stoi(rect->Attributes.at("x")) - left;
        const int y = std::stoi(rect->Attributes.at("y")) - left;
        const int width = std::stoi(rect->Attributes.at("width"));
        const int height = std::stoi(rect->Attributes.at("height"));
        // Fatal because the offsets index both the template and the coverage grid below. At scale
        // 4 the template spans 7 x 4 = 28 by 16 x 4 = 64 pixels, so a rectangle belonging to a
        // neighbour would fail here too.
        ASSERT_TRUE(x >= 0 && y >= 0 && x + width <= 28 && y + height <= 64) << x << "," << y;
        const std::uint8_t grey = Grey(templates.images[0].Columns[x / 4][y / 4]);
        // Room for the hash sign, six hex digits and the closing null.
        char fill[8];
        std::snprintf(fill, sizeof fill, "#%02x%02x%02x", grey, grey, grey);
        EXPECT_EQ(rect->Attributes.at("fill"), fill) << x << "," << y;
        // Counting every pixel a rectangle covers lets the drawing merge cells or not: a hole
        // leaves a 0 and an overlap a 2, and both fail below.
        for (int dx = 0; dx < width; ++dx)
            for (int dy = 0; dy < height; ++dy)
                ++covered[x + dx][y + dy];
    }
    for (const std::vector<int>& column : covered)
        for (int count : column)
            ASSERT_EQ(count, 1);
}

TEST_F(CliBaseTest, RenderRefusesWhatItCannotDo)
{
    const std::string base = WriteBytes("baza.dat", SyntheticBaseBytes());
    // Exactly one whole record. The report command describes such a file, but drawing needs all
    // ten and must refuse it.
    const std::string shortBase = WriteBytes("short.dat", SyntheticBaseBytes().substr(0, 6'008));
    const std::string noFolder = Path("no-such-folder/base.png");
    struct Case {
        const char* name;
        std::string file;
        std::string out;
        int scale;
        std::string err;
    } const cases[] = {
        {"another extension", base, Path("base.bmp"), 10,
         "railnum: " + Path("base.bmp") + ": give the picture a name ending in .png or .svg\n"},
        {"no extension", base, Path("base"), 10,
         "railnum: " + Path("base") + ": give the picture a name ending in .png or .svg\n"},
        {"scale 0", base, Path("base.png"), 0, "railnum: scale 0 is outside 1..32\n"},
        {"scale 33", base, Path("base.png"), 33, "railnum: scale 33 is outside 1..32\n"},
        {"missing base", Path("none.dat"), Path("base.png"), 10,
         "railnum: template base " + Path("none.dat") + ": No such file or directory\n"},
        {"incomplete base", shortBase, Path("base.svg"), 10,
         "railnum: template base " + shortBase + ": 6008 bytes, not a base of 60080 bytes\n"},
        {"a folder as the base", folder_.Root().string(), Path("base.png"), 10,
         "railnum: template base " + folder_.Root().string() + ": Is a directory\n"},
        {"a FIFO as the base", Fifo("pipe.dat"), Path("base.png"), 10,
         "railnum: template base " + Path("pipe.dat") + ": not a regular file\n"},
        {"/dev/zero as the base", "/dev/zero", Path("base.png"), 10,
         "railnum: template base /dev/zero: not a regular file\n"},
        {"/dev/null as the base", "/dev/null", Path("base.png"), 10,
         "railnum: template base /dev/null: not a regular file\n"},
        {"output in a missing folder", base, noFolder, 10,
         "railnum: cannot write " + noFolder + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The braces fill the options by position: base file, picture, scale.
        const Output run = Render({c.file, c.out, c.scale});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        // A refusal must leave no picture behind. Several cases share the name base.png, so a file
        // left by one would also fail those after it.
        EXPECT_FALSE(fs::exists(c.out));
    }
}

// The writer of base info's records and trace's scan.
TEST(WriteTable, AlignsTheHeadingLeftAndTheCellsRight)
{
    // Each column is as wide as its longest cell or heading, with two blanks between columns. In
    // the second case "1234" widens the column of "k" to four, so five blanks follow the "k". The
    // last column is never padded, and an empty last cell leaves no blanks at the end of its line.
    struct Case {
        const char* name;
        std::vector<std::string> heading;
        std::vector<std::vector<std::string>> rows;
        std::string table;
    } const cases[] = {
        {"cells narrower than the heading", {"record", "width", "notes"}, {{"0", "7", "sound"}, {"10", "16", ""}},
         "record  width  notes\n"
         "     0      7  sound\n"
         "    10     16\n"},
        {"a cell wider than its heading", {"k", "decision"}, {{"1234", "accepted"}, {"5", "spacing"}},
         "k     decision\n"
         "1234  accepted\n"
         "   5  spacing\n"},
        {"the last column is not padded", {"a", "b"}, {{"1", "a long text"}, {"2", "short"}},
         "a  b\n"
         "1  a long text\n"
         "2  short\n"},
        {"no rows", {"position", "decision"}, {}, "position  decision\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        WriteTable(out, c.heading, c.rows);
        EXPECT_EQ(out.str(), c.table);
    }
}

} // namespace
