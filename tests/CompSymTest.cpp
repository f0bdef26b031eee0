/*
 * Checks the digit recogniser from the template file to the confidence figure. LoadSymbolBase
 * fills Templates, CaptureWindow copies picture columns into Window, TemplateDistance compares the
 * two, and ClassifyWindow picks the nearest template and rates its lead over the second. They
 * share one TSymbolRecognizer, so a base has to be loaded and a window captured before classifying
 * gives a useful answer. The tests also cover short and unreadable files, damaged sizes and
 * extreme coordinates.
 */
#include "engine/CompSym.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "SyntheticDigits.h"

namespace {

namespace fs = std::filesystem;

// The zeros matter: tests count on an untouched Window of width 0 with empty cells, on templates
// of width 0 and on a ColumnOffset of 0.
std::unique_ptr<TSymbolRecognizer> NewRecognizer()
{
    return std::make_unique<TSymbolRecognizer>();  // value-initialised: zero-filled
}

// Writes the low byte first by shifting, so the result does not depend on the byte order of the
// machine: -5,000 becomes 78 EC FF FF. The four bytes from at onwards must already exist.
void PutInt32(std::string& bytes, std::size_t at, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((bits >> (8 * i)) & 0xFFu);
}

// A base whose every value tells where it lies: record k, column x, row y holds
// seed + 10,000 k + 100 x + y; Width 40 + k, Height 20 + k.
std::string NumberedBase(std::int32_t seed)
{
    std::string bytes(SymbolBaseSize, '\0');
    for (int k = 0; k < SymbolCount; ++k) {
        // A record is 50 columns of 30 rows at 4 bytes, 6,000 in all, then Width and Height.
        // Record 2, column 3, row 4 thus lies at 12,016 + 360 + 16 = 12,392 and holds seed +
        // 20,304.
        const std::size_t record = k * SymbolRecordSize;
        for (int x = 0; x < SymbolColumns; ++x)
            for (int y = 0; y < ColumnRows; ++y)
                PutInt32(bytes, record + 120 * x + 4 * y, seed + 10'000 * k + 100 * x + y);
        PutInt32(bytes, record + 6'000, 40 + k);
        PutInt32(bytes, record + 6'004, 20 + k);
    }
    return bytes;
}

// Recomputes what NumberedBase wrote, so a value taken from another record, column or row shows as
// a mismatch.
bool HoldsNumberedTemplate(const TSymbolImage& image, std::int32_t seed, int k)
{
    for (int x = 0; x < SymbolColumns; ++x)
        for (int y = 0; y < ColumnRows; ++y)
            if (image.Columns[x][y] != seed + 10'000 * k + 100 * x + y)
                return false;
    return image.Width == 40 + k && image.Height == 20 + k;
}

class BaseFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name is part of the path, so tests run at the same time do not remove each
        // other's files.
        directory_ = fs::temp_directory_path() /
                     ("railnum-compsym-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(directory_);
        fs::create_directories(directory_);
    }
    void TearDown() override { fs::remove_all(directory_); }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        const fs::path path = directory_ / name;
        // A second write under the same name replaces the file. The temporary stream is closed at
        // the end of the statement, so the file is ready to load.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    fs::path directory_;
};

TEST_F(BaseFile, DecodesRecordsColumnsRowsLittleEndian)
{
    // This seed makes the cells of record 0 negative, from -5,000 to -71, so the sign is checked
    // along with the byte order.
    std::string bytes = NumberedBase(-5'000);
    // Replaces the Height of record 9, which is why the loop below stops before that record. The
    // loader must store even such a value unchanged.
    PutInt32(bytes, 9 * SymbolRecordSize + 6'004, INT_MIN);
    auto recognizer = NewRecognizer();
    LoadSymbolBase(*recognizer, Write("baza.dat", bytes));
    for (int k = 0; k < 9; ++k)
        EXPECT_TRUE(HoldsNumberedTemplate(recognizer->Templates[k], -5'000, k)) << "template " << k;
    // The last cell of the last record, which holds 89,929.
    EXPECT_EQ(recognizer->Templates[9].Columns[49][29], -5'000 + 90'000 + 4'900 + 29);
    EXPECT_EQ(recognizer->Templates[9].Height, INT_MIN);
}

TEST_F(BaseFile, AppliesTheWholeRecordsThatTheFileHolds)
{
    // The new values stay below 100,000 and the old cells start at 1,000,000, so each template
    // shows which file it came from.
    const std::string fresh = NumberedBase(7);
    struct Case {
        const char* name;
        std::size_t size;
        int replaced;  // leading templates that take the new file's values
    } const cases[] = {
        {"empty file", 0, 0},
        {"one byte short of a record", SymbolRecordSize - 1, 0},
        {"one record", SymbolRecordSize, 1},
        {"a record and a part", SymbolRecordSize + 3'000, 1},
        {"one byte short of the base", SymbolBaseSize - 1, 9},
        {"the whole base", SymbolBaseSize, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto recognizer = NewRecognizer();
        LoadSymbolBase(*recognizer, Write("full.dat", NumberedBase(1'000'000)));
        // Just whole records count: 9,008 bytes hold one of 6,008 and 60,079 hold nine. The
        // templates after them keep the values of the first file.
        LoadSymbolBase(*recognizer, Write("short.dat", fresh.substr(0, c.size)));
        for (int k = 0; k < SymbolCount; ++k)
            EXPECT_TRUE(HoldsNumberedTemplate(recognizer->Templates[k], k < c.replaced ? 7 : 1'000'000, k))
                << "template " << k;
    }
}

TEST_F(BaseFile, ReadsOnlyTheFirst60080BytesOfALongerFile)
{
    auto recognizer = NewRecognizer();
    LoadSymbolBase(*recognizer, Write("long.dat", NumberedBase(3) + std::string(SymbolRecordSize, '\x7f')));
    for (int k = 0; k < SymbolCount; ++k)
        EXPECT_TRUE(HoldsNumberedTemplate(recognizer->Templates[k], 3, k)) << "template " << k;
    // The surplus record must not spill into the window.
    EXPECT_EQ(recognizer->Window.Width, 0);
}

TEST_F(BaseFile, LeavesTheTemplatesWhenTheFileCannotBeRead)
{
    const std::string fifo = (directory_ / "pipe.dat").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Only a regular file is read: opening a FIFO would wait for a writer, and /dev/zero
    // would read as a base of zeros.
    const std::string unreadable[] = {
        (directory_ / "missing.dat").string(), directory_.string(), "", fifo, "/dev/zero", "/dev/null",
    };
    // A good base is loaded first in each round, so a failed load that cleared or partly filled
    // the templates would show.
    for (const std::string& name : unreadable) {
        SCOPED_TRACE(name);
        auto recognizer = NewRecognizer();
        LoadSymbolBase(*recognizer, Write("baza.dat", NumberedBase(11)));
        LoadSymbolBase(*recognizer, name);
        for (int k = 0; k < SymbolCount; ++k)
            EXPECT_TRUE(HoldsNumberedTemplate(recognizer->Templates[k], 11, k)) << "template " << k;
    }
}

TEST_F(BaseFile, LoadsAReadOnlyFile)
{
    const std::string name = Write("baza.dat", NumberedBase(21));
    // With no write bit set, an ordinary user can load the file only if it is opened for reading
    // alone.
    fs::permissions(name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto recognizer = NewRecognizer();
    LoadSymbolBase(*recognizer, name);
    EXPECT_TRUE(HoldsNumberedTemplate(recognizer->Templates[4], 21, 4));
}

// Root may open a read-only file for writing, but nobody may write to a program that
// is running: this test's own executable is a file that loads only if opened to read.
TEST(LoadSymbolBase, LoadsAFileThatCannotBeOpenedForWriting)
{
    std::ifstream self("/proc/self/exe", std::ios::binary);
    // The extra brackets keep this line from being taken as the declaration of a function.
    const std::string bytes((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), SymbolBaseSize);
    // Confirms the premise: if this open succeeded, the test would prove nothing about how the
    // loader opens its file.
    ASSERT_EQ(std::fopen("/proc/self/exe", "r+b"), nullptr);

    auto fromFile = NewRecognizer();
    LoadSymbolBase(*fromFile, "/proc/self/exe");
    auto fromBytes = NewRecognizer();
    // The content of the executable is not known beforehand, so the same bytes loaded from memory
    // say what to expect.
    LoadSymbolBase(*fromBytes, reinterpret_cast<const unsigned char*>(bytes.data()), SymbolBaseSize);
    for (int k = 0; k < SymbolCount; ++k) {
        EXPECT_EQ(fromFile->Templates[k].Width, fromBytes->Templates[k].Width);
        EXPECT_EQ(fromFile->Templates[k].Columns[3][5], fromBytes->Templates[k].Columns[3][5]);
    }
    EXPECT_EQ(fromFile->Templates[0].Columns[0][0], 0x464C457F);  // "\x7fELF"
}

// Red differs in every pixel; green and blue are set, so that only the low byte counts.
TPicture NumberedPicture(std::int32_t width, std::int32_t height)
{
    // Red is 3 x + y, at most 203 in a picture of 63 x 18, so it does not wrap there. Neighbouring
    // columns differ by 3, so a copy shifted by one column is noticed.
    TPicture picture(width, height);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            picture.SetPixel(x, y, RgbColor(static_cast<std::uint8_t>(x * 3 + y), 0x5A, 0xC3));
    return picture;
}

// Takes x in 64 bits because the test asks for columns such as INT_MAX - 3 + 2, and its start plus
// index must not overflow on the way.
std::int32_t RedAt(const TPicture& picture, std::int64_t x, int y)
{
    return static_cast<std::int32_t>(picture.Pixel(x, y) & 0xFF);
}

TEST(CaptureWindow, CopiesPictureColumnsAsRedIntensities)
{
    const TPicture picture = NumberedPicture(63, 18);
    // The width is the distance between the bounds, cut to 50, and the copy begins at the lower
    // bound. From INT_MIN to INT_MAX the distance does not fit in an int, so plain int arithmetic
    // would overflow.
    struct Case {
        const char* name;
        std::int32_t x0, x1;
        std::int32_t width;
        std::int64_t firstColumn;
    } const cases[] = {
        {"inside", 2, 12, 10, 2},
        {"swapped bounds", 12, 2, 10, 2},
        {"equal bounds", 30, 30, 0, 30},
        {"past the right edge", 58, 68, 10, 58},
        {"left of the picture", -4, 6, 10, -4},
        {"more than 50 columns", 0, 63, 50, 0},
        {"the widest span", INT_MIN, INT_MAX, 50, INT_MIN},
        {"far right", INT_MAX - 3, INT_MAX, 3, INT_MAX - 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto recognizer = NewRecognizer();
        CaptureWindow(*recognizer, picture, c.x0, c.x1);
        const TSymbolImage& window = recognizer->Window;
        EXPECT_EQ(window.Width, c.width);
        EXPECT_EQ(window.Height, 18);
        for (int i = 0; i < SymbolColumns; ++i)
            for (int y = 0; y < ColumnRows; ++y) {
                // Cells outside the captured area are compared too; they must still be 0, as the
                // recogniser is new in each round.
                const std::int32_t expected = (i < c.width && y < 18) ? RedAt(picture, c.firstColumn + i, y) : 0;
                ASSERT_EQ(window.Columns[i][y], expected) << "column " << i << " row " << y;
            }
    }
}

TEST(CaptureWindow, ReadsPastTheRightEdgeAs255)
{
    auto recognizer = NewRecognizer();
    CaptureWindow(*recognizer, NumberedPicture(63, 18), 58, 68);
    // Picture columns 58 to 62 are the last five and fill window columns 0 to 4, so 5 to 9 lie
    // past the edge.
    for (int i = 5; i < 10; ++i)
        EXPECT_EQ(recognizer->Window.Columns[i][17], 255) << "column " << i;
}

TEST(CaptureWindow, KeepsWhatLiesBeyondTheCapturedArea)
{
    auto recognizer = NewRecognizer();
    const TPicture tall = NumberedPicture(20, 40);
    CaptureWindow(*recognizer, tall, 0, 12);
    EXPECT_EQ(recognizer->Window.Height, 30);  // a taller picture gives its first 30 rows
    EXPECT_EQ(recognizer->Window.Columns[11][29], RedAt(tall, 11, 29));

    // A smaller capture into the same recogniser replaces 10 columns of 10 rows and leaves the
    // rest of the tall picture in place. Code that reads the window must therefore keep to Width
    // and Height.
    CaptureWindow(*recognizer, NumberedPicture(20, 10), 5, 15);
    EXPECT_EQ(recognizer->Window.Width, 10);
    EXPECT_EQ(recognizer->Window.Height, 10);
    EXPECT_EQ(recognizer->Window.Columns[0][9], (5 * 3 + 9));
    EXPECT_EQ(recognizer->Window.Columns[0][10], RedAt(tall, 0, 10));  // the rows below stay
    EXPECT_EQ(recognizer->Window.Columns[11][0], RedAt(tall, 11, 0));  // and the columns after
}

// A window showing the synthetic digit as it stands in the template.
std::unique_ptr<TSymbolRecognizer> WindowOfDigit(int digit, std::int32_t windowWidth)
{
    auto recognizer = NewRecognizer();
    LoadSyntheticBase(*recognizer);
    CaptureWindow(*recognizer, DrawDigits(std::string(1, static_cast<char>('0' + digit)), 0, 0, 63), 0, windowWidth);
    return recognizer;
}

TEST(TemplateDistance, ComparesTheColumnsInCommon)
{
    // Equal columns still add 1 each, so a perfect match scores the number of columns compared:
    // the smaller of the template's width and what the window has left after the offset. A
    // template of 12 against a window of 10 gives 10. With no column in common the result is
    // NoDistance, so an empty template cannot win with a 0.
    struct Case {
        const char* name;
        std::int32_t templateWidth;
        std::int32_t templateHeight;
        std::int32_t windowWidth;
        std::int32_t columnOffset;
        std::int32_t distance;
    } const cases[] = {
        {"same width", 7, 16, 10, 0, 7},
        {"template narrower than the window", 5, 16, 10, 0, 5},
        {"template wider than the window", 12, 16, 10, 0, 10},
        {"width 0", 0, 16, 10, 0, NoDistance},
        {"negative width counts as 0", -3, 16, 10, 0, NoDistance},
        {"empty window", 7, 16, 0, 0, NoDistance},
        {"width beyond 50 is clamped", INT_MAX, 16, 50, 0, 50},
        {"negative height compares no rows", 7, -1, 10, 0, 7},
        {"height beyond 27 is clamped", 7, INT_MAX, 10, 0, 7},
        {"column offset beyond the window", 7, 16, 10, 10, NoDistance},
        {"column offset INT_MIN", 7, 16, 10, INT_MIN, NoDistance},
        {"column offset INT_MAX", 7, 16, 10, INT_MAX, NoDistance},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto recognizer = WindowOfDigit(8, c.windowWidth);
        TSymbolImage& symbol = recognizer->Templates[8];
        for (int x = 0; x < SymbolColumns; ++x)
            symbol.Columns[x] = recognizer->Window.Columns[x];  // every row alike, to any height
        symbol.Width = c.templateWidth;
        symbol.Height = c.templateHeight;
        recognizer->ColumnOffset = c.columnOffset;
        EXPECT_EQ(TemplateDistance(*recognizer, 8), c.distance);
    }
}

TEST(TemplateDistance, ColumnOffsetShiftsTheWindowColumns)
{
    auto recognizer = NewRecognizer();
    LoadSyntheticBase(*recognizer);
    // The digit is drawn 2 columns in, so it meets its template at offset 2. The 7 that remains is
    // 1 for each of the template's 7 columns.
    CaptureWindow(*recognizer, DrawDigits("4", 2, 0, 63), 0, 10);
    EXPECT_GT(TemplateDistance(*recognizer, 4), 7);
    recognizer->ColumnOffset = 2;
    EXPECT_EQ(TemplateDistance(*recognizer, 4), 7);
}

TEST(TemplateDistance, ADamagedWindowWidthIsClamped)
{
    auto recognizer = WindowOfDigit(1, 10);
    // Both widths exceed the 50 columns stored and must be cut before they are used as a loop
    // limit. The last two checks ask the same of the template index, which has to lie in 0..9.
    recognizer->Window.Width = INT_MAX;
    recognizer->Templates[1].Width = 60;
    EXPECT_EQ(TemplateDistance(*recognizer, 1), 50);  // 50 columns, each at distance 0
    EXPECT_EQ(TemplateDistance(*recognizer, SymbolCount), NoDistance);
    EXPECT_EQ(TemplateDistance(*recognizer, -1), NoDistance);
}

TEST(ClassifyWindow, ChoosesTheNearestTemplate)
{
    for (int digit = 0; digit < SymbolCount; ++digit) {
        SCOPED_TRACE(digit);
        auto recognizer = WindowOfDigit(digit, 10);
        ClassifyWindow(*recognizer);
        EXPECT_EQ(GetSymbol(*recognizer), digit);
        EXPECT_GT(GetConfidence(*recognizer), 1000);
    }
}

TEST(ClassifyWindow, TieForTheNearestGivesTheLowerIndexAndNoConfidence)
{
    auto recognizer = WindowOfDigit(6, 10);
    // Templates 2 and 6 are now alike and get the same distance, so the best has no lead over the
    // second.
    recognizer->Templates[2] = recognizer->Templates[6];
    ClassifyWindow(*recognizer);
    EXPECT_EQ(GetSymbol(*recognizer), 2);
    EXPECT_EQ(GetConfidence(*recognizer), 0);
}

TEST(ClassifyWindow, RatesALoneTemplateAgainstNoDistance)
{
    auto recognizer = WindowOfDigit(5, 10);
    // Width 0 takes the other nine out of the choice, as they share no column with the window.
    for (int k = 0; k < SymbolCount; ++k)
        if (k != 5)
            recognizer->Templates[k].Width = 0;
    ClassifyWindow(*recognizer);
    EXPECT_EQ(GetSymbol(*recognizer), 5);
    EXPECT_EQ(GetConfidence(*recognizer), ComputeConfidence(7, NoDistance));
    // With NoDistance at 1,000,000 this is (1,000,000 - 7) * 100 / 7 = 14,285,614.28, rounded
    // down.
    EXPECT_EQ(GetConfidence(*recognizer), 14'285'614);
}

TEST(ClassifyWindow, WithoutABaseNothingIsChosen)
{
    auto recognizer = NewRecognizer();
    // Set beforehand so that the 0 below is known to come from ClassifyWindow. The symbol is not
    // -1 even with no template to choose, so a caller has to go by the confidence.
    recognizer->BestSymbol = 7;
    recognizer->Confidence = 55;
    CaptureWindow(*recognizer, DrawDigits("3", 1, 0, 63), 0, 10);
    ClassifyWindow(*recognizer);
    EXPECT_EQ(GetConfidence(*recognizer), 0);
    EXPECT_NE(GetSymbol(*recognizer), -1);
}

TEST(ComputeConfidence, RoundsToNearestTiesToEven)
{
    // The confidence is the lead of the best over the second in percent of the best distance: 8
    // against 9 gives 100 / 8 = 12.5, and the tie goes to the even 12. For 40 against 63 the exact
    // 57.5 goes to 58, where a value just below it would give 57.
    struct Case {
        std::int32_t best, second, confidence;
    } const cases[] = {
        {8, 9, 12},       // 12.5
        {8, 11, 38},      // 37.5
        {1000, 1015, 2},  // 1.5
        {1000, 1025, 2},  // 2.5
        {40, 63, 58},     // 57.5 exactly in extended precision; double gives 57.49999...
        {900'000, 1'000'000, 11},
        {5, 5, 0},
        {NoDistance, NoDistance, 0},
        {1, NoDistance, 99'999'900},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeConfidence(c.best, c.second), c.confidence) << c.best << " against " << c.second;
}

TEST(SyntheticBase, LoadsFromItsFileImage)
{
    // The encoded bytes must load back into the very templates they stand for, since other tests
    // use the encoded form as their base.
    const std::string bytes = SyntheticBaseBytes();
    ASSERT_EQ(bytes.size(), SymbolBaseSize);
    auto recognizer = NewRecognizer();
    LoadSymbolBase(*recognizer, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    for (int k = 0; k < SymbolCount; ++k) {
        const TSymbolImage expected = SyntheticTemplate(k);
        EXPECT_EQ(recognizer->Templates[k].Width, expected.Width);
        EXPECT_EQ(recognizer->Templates[k].Height, expected.Height);
        for (int x = 0; x < SymbolColumns; ++x)
            EXPECT_EQ(recognizer->Templates[k].Columns[x], expected.Columns[x]);
    }
}

} // namespace
