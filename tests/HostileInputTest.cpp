// Hostile input for the loader and the engine: cut, bit-flipped and randomised copies of
// the shipped pictures and base, bases with extreme fields, pictures of odd sizes, and
// crafted bit-field and run-length files. Nothing may crash or read out of bounds; the
// loader refuses with one of its messages and the engine gives its documented result.

#include "SyntheticDigits.h"
#include "engine/CompSym.h"
#include "engine/LineScanner.h"
#include "platform/BmpFile.h"
#include "platform/BmpWriter.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MatcherComparison.h"

namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<unsigned char>;

const fs::path ShippedData = fs::path(RAILNUM_DATA_DIR);
const std::string NotValid = BitmapNotValidMessage;
const std::string EndsEarly = StreamReadErrorMessage;

// Byte positions counted from the start of a BMP file. The file header takes 14 bytes and the info
// header starts with its own 4-byte size, so the width stands at 14 + 4 = 18, the height at 22 and
// the bits per pixel at 28. The offset of the pixel data is in the file header, at 10.
constexpr std::size_t WidthAt = 18;
constexpr std::size_t HeightAt = 22;
constexpr std::size_t DataOffsetAt = 10;
constexpr std::size_t BitCountAt = 28;

// A file that cannot be opened marks the running test as failed but does not stop it, and the
// result is then an empty vector. Callers that index into the bytes have to check the size first,
// as the truncation test does with its 54-byte minimum.
TBytes ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pads the number with zeros to three digits: 7 gives "cap007.bmp" and 20 gives "cap020.bmp". The
// size is compared before subtracting because 3 - digits.size() is unsigned and would wrap to a
// huge count for a number of four digits or more.
std::string PictureName(int number)
{
    const std::string digits = std::to_string(number);
    return "cap" + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits + ".bmp";
}

// The files are read on the first call and kept until the program ends, so the returned reference
// stays valid and later tests cost no disk access. Index n holds picture n + 1, which is why the
// tests add 1 when they name a picture.
const std::vector<TBytes>& ShippedPictures()
{
    static const std::vector<TBytes> pictures = [] {
        std::vector<TBytes> all;
        for (int n = 1; n <= 20; ++n)
            all.push_back(ReadBytes(ShippedData / PictureName(n)));
        return all;
    }();
    return pictures;
}

// Reads a little-endian number of up to four bytes by starting at its last, most significant byte
// and shifting the rest in below it. The bytes 3F 00 00 00 give 63. Nothing here checks the range:
// at + count must not exceed the size of the vector.
std::uint32_t NumberAt(const TBytes& bytes, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int i = count; i-- > 0;)
        value = (value << 8) | bytes[at + i];
    return value;
}

// What DecodeBmp made of some bytes: a picture, or the message it refused them with.
struct TDecoded {
    // After Decode one outcome holds: Picture is filled, or Refusal has the text of a
    // TPictureError, or OtherException is set. Picture must be tested before it is dereferenced,
    // since it is empty in the last two cases.
    std::optional<TPicture> Picture;
    std::string Refusal;
    // Records an exception of a type other than TPictureError. Keeping it as a flag lets a test
    // fail with its scoped trace, which names the damaged copy, instead of the exception ending
    // the whole test.
    bool OtherException = false;
};

// The bytes are copied into a buffer of exactly their size, so that a read past the end
// is a read past a heap block, which AddressSanitizer sees.
TDecoded Decode(const unsigned char* bytes, std::size_t size)
{
    // For a size of 0 one byte is still allocated so that the pointer can be passed to copy_n, but
    // the decoder is then given a null pointer, so it meets the emptiest input there is: no
    // address and no length.
    const std::unique_ptr<unsigned char[]> copy(new unsigned char[size == 0 ? 1 : size]);
    std::copy_n(bytes, size, copy.get());
    TDecoded result;
    try {
        result.Picture = DecodeBmp(size == 0 ? nullptr : copy.get(), size);
    } catch (const TPictureError& error) {
        result.Refusal = error.what();
    } catch (...) {
        result.OtherException = true;
    }
    return result;
}

TDecoded Decode(const TBytes& bytes)
{
    return Decode(bytes.data(), bytes.size());
}

// The whole vocabulary of refusals that damaged files may produce. A TPictureError with some other
// text fails the test that asks, even though its type is the expected one.
bool IsLoaderMessage(const std::string& message)
{
    return message == NotValid || message == EndsEarly;
}

// Keeps the protocol lines in memory so that Recognize can count them. Clear drops what was
// collected, so the count covers the lines added since the last Clear and not those of an earlier
// text.
class NullSink final : public TProtocolSink {
public:
    void Clear() override { lines.clear(); }
    void AddLine(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

// Gives the same time of day on each call, so a run depends on its picture, base and threshold and
// not on when the test is started.
class FixedClock final : public TClock {
public:
    TTimeOfDay LocalTimeOfDay() override { return TTimeOfDay{12, 0, 0, 0}; }
};

// What is left of a recognition once its sink and clock are gone. The trace holds the scan table,
// and of the protocol just the number of lines is kept, for RunIsSound to compare with the length
// of the text.
struct TRun {
    TLineResult Result;
    TScanTrace Trace;
    std::size_t ProtocolLines = 0;
};

// A run with the given matcher, or with the engine's default one.
TRun Recognize(TSymbolRecognizer& recognizer, const TPicture& picture, std::int32_t threshold = 1,
               std::optional<TMatcher> matcher = std::nullopt)
{
    // Sink and clock are local, so no line of one run can be counted in another. The recognizer is
    // the caller's and is not reset here: a test that needs an untouched workspace has to pass a
    // new one or a copy.
    NullSink sink;
    FixedClock clock;
    TRun run;
    // The two calls differ in the last argument. With no matcher given it is left out, so that the
    // default declared by RecognizeLine itself takes effect and the tests need not name that
    // default.
    run.Result = matcher ? RecognizeLine(recognizer, picture, threshold, sink, clock, &run.Trace, *matcher)
                         : RecognizeLine(recognizer, picture, threshold, sink, clock, &run.Trace);
    run.ProtocolLines = sink.lines.size();
    return run;
}

// A symbol of -1 marks a table entry that no window position has filled, so counting the others
// gives the number of positions scanned.
std::int64_t ScannedPositions(const TScanTable& table)
{
    return std::count_if(table.begin(), table.end(), [](const TScanEntry& e) { return e.Symbol != -1; });
}

// Everything a run must hold whatever the input: digits only, one protocol line per
// digit, the verdict that goes with the text, a table of the documented size whose
// filled entries are the prefix 0 .. Width - 5, symbols 0..9, confidences >= 0.
::testing::AssertionResult RunIsSound(const TRun& run, std::int32_t pictureWidth)
{
    // The checks go from the cheap ones on the text to the walk over the table, and the first one
    // that fails returns with its own message. An empty text passes the digit test, and it must
    // then come with no protocol lines.
    const std::string& text = run.Result.RecognizedText;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return ::testing::AssertionFailure() << "text \"" << text << "\" is not all digits";
    if (run.ProtocolLines != text.size())
        return ::testing::AssertionFailure() << run.ProtocolLines << " protocol lines for \"" << text << "\"";
    // The verdict depends on the text alone: "OK" for exactly TestNumber and "ERROR" for anything
    // else, the empty text included.
    if (run.Result.Verdict != (text == TestNumber ? "OK" : "ERROR"))
        return ::testing::AssertionFailure() << "verdict " << run.Result.Verdict << " for \"" << text << "\"";
    // The width is widened to 64 bits before 4 is taken away, and a negative result becomes 0. A
    // width of 63 gives 59 positions, 5 gives 1, and 4 or less gives none.
    const std::int64_t positions = std::max<std::int64_t>(0, std::int64_t{pictureWidth} - 4);
    const TScanTable& table = run.Trace.Table;
    // The table never shrinks below ScanTableSize, but grows when the picture has more positions
    // than that. With the 100 entries the size cases below expect, a width of 63 leaves 41 entries
    // unfilled, and a width of 105 needs a table of 101.
    if (static_cast<std::int64_t>(table.size()) != std::max<std::int64_t>(ScanTableSize, positions))
        return ::testing::AssertionFailure() << "table of " << table.size() << " for width " << pictureWidth;
    // Filled entries must form one unbroken run from index 0. Position p counts as filled when p
    // is below the number of positions. Beyond that an entry has to hold symbol -1 with confidence
    // 0, so a stray write past the last window shows up here.
    for (std::size_t p = 0; p < table.size(); ++p) {
        const TScanEntry& e = table[p];
        const bool filled = static_cast<std::int64_t>(p) < positions;
        if (e.Confidence < 0)
            return ::testing::AssertionFailure() << "confidence " << e.Confidence << " at " << p;
        if (filled && (e.Symbol < 0 || e.Symbol > 9))
            return ::testing::AssertionFailure() << "symbol " << e.Symbol << " at scanned position " << p;
        if (!filled && (e.Symbol != -1 || e.Confidence != 0))
            return ::testing::AssertionFailure() << "unscanned position " << p << " holds " << e.Symbol;
    }
    return ::testing::AssertionSuccess();
}

std::unique_ptr<TSymbolRecognizer> FreshRecognizer()
{
    return std::make_unique<TSymbolRecognizer>();  // value-initialised: zero-filled
}

const TBytes& ShippedBase()
{
    static const TBytes base = ReadBytes(ShippedData / "baza.dat");
    return base;
}

// Each call loads a new recognizer from the cached bytes, so callers own separate workspaces and
// what one run leaves behind cannot reach another test.
std::unique_ptr<TSymbolRecognizer> ShippedRecognizer()
{
    auto recognizer = FreshRecognizer();
    LoadSymbolBase(*recognizer, ShippedBase().data(), ShippedBase().size());
    return recognizer;
}

// ---------------------------------------------------------------------------------------
// Shipped pictures cut at every length

TEST(HostileInput, EveryTruncationOfTheShippedPicturesIsRefusedOrWhole)
{
    // The size is asserted before any header field is read, because NumberAt does not check its
    // range and the two headers take 14 + 40 = 54 bytes.
    const std::vector<TBytes>& pictures = ShippedPictures();
    ASSERT_EQ(pictures.size(), 20u);
    for (std::size_t n = 0; n < pictures.size(); ++n) {
        const TBytes& whole = pictures[n];
        SCOPED_TRACE(PictureName(static_cast<int>(n) + 1));
        ASSERT_GE(whole.size(), 54u);
        // Width and height are signed in the file. A negative height means that the rows are
        // stored top first, so its absolute value is used for the data size and for the height of
        // the decoded picture.
        const auto width = static_cast<std::int32_t>(NumberAt(whole, WidthAt, 4));
        const auto height = static_cast<std::int32_t>(NumberAt(whole, HeightAt, 4));
        const std::uint32_t bitCount = NumberAt(whole, BitCountAt, 2);
        // Rows are padded to whole groups of 32 bits. For 63 pixels of 24 bits that is 1512 bits;
        // adding 31 and dividing by 32 gives 48 groups, or 192 bytes, where the pixels alone take
        // 189. The product is formed in 64 bits.
        const std::uint64_t stride = (std::uint64_t(width) * bitCount + 31) / 32 * 4;
        // Uncompressed data that fills the file to its end: every shorter copy lacks pixels.
        const std::uint64_t needed = NumberAt(whole, DataOffsetAt, 4) + stride * std::abs(height);
        // The loop below rests on this equality. If a file had spare bytes after its last row, a
        // copy without just those bytes would still hold all pixels and decode, and the demand
        // that each shorter copy be refused would be wrong.
        ASSERT_EQ(needed, whole.size());
        // Both ends are included: length 0 goes through the null pointer branch of Decode, and the
        // full length must give the whole picture, which shows that the refusals come from the cut
        // and not from the file.
        for (std::size_t size = 0; size <= whole.size(); ++size) {
            const TDecoded decoded = Decode(whole.data(), size);
            ASSERT_FALSE(decoded.OtherException) << "length " << size;
            if (size < whole.size()) {
                ASSERT_FALSE(decoded.Picture) << "length " << size << " decoded";
                // Too short for the "BM" signature: not a bitmap; otherwise it ends early.
                ASSERT_EQ(decoded.Refusal, size < 2 ? NotValid : EndsEarly) << "length " << size;
            } else {
                ASSERT_TRUE(decoded.Picture) << decoded.Refusal;
                EXPECT_EQ(decoded.Picture->Width(), width);
                EXPECT_EQ(decoded.Picture->Height(), std::abs(height));
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Bit-flipped and byte-randomised shipped pictures

enum class TDamage { BitFlips, RandomBytes, HeaderBitFlips, HeaderRandomBytes };

// Changes 1 to 24 bytes anywhere, or 1 to 4 within the first headerBytes, by default the 54 bytes
// of the two headers. Positions are drawn independently, so one byte may be hit twice and a copy
// may even come out equal to the original. The original must not be empty, or span - 1 would wrap
// round.
TBytes Damaged(const TBytes& original, TDamage damage, std::mt19937& random, std::size_t headerBytes = 54)
{
    TBytes bytes = original;
    const bool header = damage == TDamage::HeaderBitFlips || damage == TDamage::HeaderRandomBytes;
    const std::size_t span = header ? std::min(headerBytes, bytes.size()) : bytes.size();
    const int changes = std::uniform_int_distribution<int>(1, header ? 4 : 24)(random);
    std::uniform_int_distribution<std::size_t> where(0, span - 1);
    for (int i = 0; i < changes; ++i) {
        const std::size_t at = where(random);
        if (damage == TDamage::BitFlips || damage == TDamage::HeaderBitFlips)
            bytes[at] ^= static_cast<unsigned char>(1u << std::uniform_int_distribution<int>(0, 7)(random));
        else
            bytes[at] = static_cast<unsigned char>(std::uniform_int_distribution<int>(0, 255)(random));
    }
    return bytes;
}

// One kind of damage with its own seed. The fixed seed makes the generator give the same sequence
// on each run, so a failure can be repeated. The standard distributions may turn that sequence
// into other values with another standard library.
struct TPictureDamageCase {
    const char* name;
    TDamage damage;
    std::uint32_t seed;
    int copiesPerPicture;
};

TEST(HostileInput, DamagedShippedPicturesDecodeAndRecogniseOrAreRefused)
{
    const TPictureDamageCase cases[] = {
        {"bit flips anywhere", TDamage::BitFlips, 1001, 40},
        {"random bytes anywhere", TDamage::RandomBytes, 2002, 30},
        {"bit flips in the headers", TDamage::HeaderBitFlips, 3003, 40},
        {"random bytes in the headers", TDamage::HeaderRandomBytes, 4004, 40},
    };
    // One recognizer serves all copies, so a run also starts from whatever the runs before it left
    // in the workspace. The checks in RunIsSound have to hold from such a state as well.
    const auto recognizer = ShippedRecognizer();
    for (const TPictureDamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded anew for each case, so changing the number of copies in one case leaves the
        // damaged files of the others as they were.
        std::mt19937 random(c.seed);
        int decodedCount = 0;
        int refusedCount = 0;
        for (std::size_t n = 0; n < ShippedPictures().size(); ++n) {
            for (int copy = 0; copy < c.copiesPerPicture; ++copy) {
                const TBytes bytes = Damaged(ShippedPictures()[n], c.damage, random);
                SCOPED_TRACE(PictureName(static_cast<int>(n) + 1) + " copy " + std::to_string(copy));
                const TDecoded decoded = Decode(bytes);
                ASSERT_FALSE(decoded.OtherException);
                // A refusal is a good outcome as long as it carries one of the loader's two
                // messages. There is then no picture to recognise, so the copy is done.
                if (!decoded.Picture) {
                    ASSERT_TRUE(IsLoaderMessage(decoded.Refusal)) << decoded.Refusal;
                    ++refusedCount;
                    continue;
                }
                ++decodedCount;
                const TPicture& picture = *decoded.Picture;
                ASSERT_GE(picture.Width(), 1);
                ASSERT_GE(picture.Height(), 1);
                // Damaged size fields must not lead to a huge allocation: a picture that decodes
                // has at most 2^26, or 67,108,864, pixels. The product is formed in 64 bits, as
                // two large 32-bit sides would overflow.
                ASSERT_LE(std::int64_t{picture.Width()} * picture.Height(), std::int64_t{1} << 26);
                const TRun run = Recognize(*recognizer, picture);
                ASSERT_TRUE(RunIsSound(run, picture.Width()));
            }
        }
        // Damage to the pixels leaves a picture; damage to the headers refuses some.
        EXPECT_GT(decodedCount, 0);
        // Without this check the header cases could pass with damage that never reached a field
        // the loader looks at. For the other two kinds a refusal is possible but not required, as
        // most of their hits fall on pixels.
        if (c.damage == TDamage::HeaderBitFlips || c.damage == TDamage::HeaderRandomBytes) {
            EXPECT_GT(refusedCount, 0);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Damaged bases

enum class TBaseDamage { BitFlips, RandomBytes, RandomSizeFields, Truncated, Extended };

// Makes one damaged copy of the shipped base. The first three kinds keep its length and change its
// contents, and the last two change the length and leave the remaining shipped bytes as they are.
// The generator is passed by reference, so successive calls give different copies.
TBytes DamagedBase(TBaseDamage damage, std::mt19937& random)
{
    TBytes bytes = ShippedBase();
    std::uniform_int_distribution<std::size_t> where(0, bytes.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    switch (damage) {
    case TBaseDamage::BitFlips:
        for (int i = std::uniform_int_distribution<int>(1, 64)(random); i > 0; --i)
            bytes[where(random)] ^= static_cast<unsigned char>(1u << std::uniform_int_distribution<int>(0, 7)(random));
        break;
    case TBaseDamage::RandomBytes:
        for (int i = std::uniform_int_distribution<int>(1, 400)(random); i > 0; --i)
            bytes[where(random)] = static_cast<unsigned char>(byte(random));
        break;
    // The fields from byte 6,000 to the end of a record are replaced, and the intensities before
    // them stay. About half of the records are picked, so templates with wild sizes compete with
    // intact ones in the same base.
    case TBaseDamage::RandomSizeFields:
        // Width and Height of some records become any 32-bit values.
        for (int k = 0; k < SymbolCount; ++k)
            if (random() % 2 == 0)
                for (std::size_t at = k * SymbolRecordSize + 6'000; at < (k + 1) * SymbolRecordSize; ++at)
                    bytes[at] = static_cast<unsigned char>(byte(random));
        break;
    case TBaseDamage::Truncated:
        // The new length is drawn from 0 up to and including the full size, so a copy can be
        // empty, end inside a record, end exactly between two records or be whole.
        bytes.resize(std::uniform_int_distribution<std::size_t>(0, bytes.size())(random));
        break;
    case TBaseDamage::Extended:
        for (int i = std::uniform_int_distribution<int>(1, 10'000)(random); i > 0; --i)
            bytes.push_back(static_cast<unsigned char>(byte(random)));
        break;
    }
    return bytes;
}

struct TBaseDamageCase {
    const char* name;
    TBaseDamage damage;
    std::uint32_t seed;
    int copies;
    bool fromEmpty;  // loaded into a zero-filled workspace rather than over the shipped base
};

TEST(HostileInput, DamagedBasesRecogniseTheFirstPictureWithoutTrouble)
{
    const TBaseDamageCase cases[] = {
        {"bit flips", TBaseDamage::BitFlips, 11, 500, false},
        {"random bytes", TBaseDamage::RandomBytes, 22, 500, false},
        {"random widths and heights", TBaseDamage::RandomSizeFields, 33, 500, false},
        {"truncated, over the shipped base", TBaseDamage::Truncated, 44, 300, false},
        {"truncated, into an empty workspace", TBaseDamage::Truncated, 55, 300, true},
        {"garbage appended", TBaseDamage::Extended, 66, 100, true},
    };
    const TPicture picture = LoadBmpFile((ShippedData / "cap001.bmp").string());
    const auto shipped = ShippedRecognizer();
    // The run on the intact base, against which the copies that must not change the result are
    // compared. It is checked for soundness first, because a broken reference would make those
    // comparisons meaningless.
    const TRun reference = Recognize(*shipped, picture);
    ASSERT_TRUE(RunIsSound(reference, picture.Width()));
    // One workspace is allocated and then overwritten for each copy, so the templates of one
    // damaged base cannot remain under the next, shorter one.
    auto work = FreshRecognizer();
    for (const TBaseDamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(c.seed);
        for (int copy = 0; copy < c.copies; ++copy) {
            SCOPED_TRACE("copy " + std::to_string(copy));
            const TBytes bytes = DamagedBase(c.damage, random);
            // The starting content matters for a base that is cut short: records that are not
            // loaded keep what the workspace held before. Over the shipped base they remain usable
            // templates, and in the empty workspace they remain zero.
            if (c.fromEmpty) {
                *work = TSymbolRecognizer{};
            } else {
                *work = *shipped;
            }
            const std::unique_ptr<unsigned char[]> exact(new unsigned char[bytes.size() + 1]);
            std::copy(bytes.begin(), bytes.end(), exact.get());
            // The loader is called with any length and no result is looked at: a damaged or
            // partial base is not refused here, and the run that follows shows what was made of
            // it.
            LoadSymbolBase(*work, exact.get(), bytes.size());
            const TRun run = Recognize(*work, picture);
            ASSERT_TRUE(RunIsSound(run, picture.Width()));
            // Whole records only: a base cut before its first record end changes nothing,
            // and the bytes past ten records are never read.
            const bool noWholeRecord = bytes.size() < SymbolRecordSize;
            // Applies to a copy shorter than one record loaded over the shipped base: the old
            // templates must all still be there, so the text equals the reference. A longer cut
            // copy replaces some templates with their own shipped values, and for it just the
            // soundness check is made.
            if (c.damage == TBaseDamage::Truncated && !c.fromEmpty && noWholeRecord) {
                EXPECT_EQ(run.Result.RecognizedText, reference.Result.RecognizedText);
            }
            // The ten shipped records come first and whole, so the appended bytes must make no
            // difference even though this case starts from an empty workspace.
            if (c.damage == TBaseDamage::Extended) {
                EXPECT_EQ(run.Result.RecognizedText, reference.Result.RecognizedText);
            }
            // With no record loaded the workspace holds zeros, whose templates have no size and so
            // cannot tell one digit from another. The text must be empty.
            if (c.damage == TBaseDamage::Truncated && c.fromEmpty && noWholeRecord) {
                EXPECT_EQ(run.Result.RecognizedText, "");
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Bases with extreme fields

using TBaseEdit = std::function<void(TSymbolImage&)>;

// The value is captured by copy, so the returned edit can be stored in the table of cases and
// called long after this function has returned.
TBaseEdit SetWidth(std::int32_t width)
{
    return [width](TSymbolImage& image) { image.Width = width; };
}

TBaseEdit SetHeight(std::int32_t height)
{
    return [height](TSymbolImage& image) { image.Height = height; };
}

// Fills every column to its full length, including the parts outside the template's Width and
// Height, so a matcher that strays past those limits also meets the extreme value.
TBaseEdit SetIntensities(std::int32_t value)
{
    return [value](TSymbolImage& image) {
        for (TColumn& column : image.Columns)
            column.fill(value);
    };
}

// A base of the synthetic templates with one edit applied to every template, sent
// through the file format so that the loader reads the values too.
std::unique_ptr<TSymbolRecognizer> EditedBase(const TBaseEdit& edit, bool onlyDigitZero = false)
{
    // Builds all ten templates, edits all of them or just digit 0, and encodes and loads the
    // result. Editing digit 0 alone leaves nine normal competitors, so the run shows how one bad
    // template affects the choice among good ones.
    TSymbolImage templates[SymbolCount];
    for (int k = 0; k < SymbolCount; ++k) {
        templates[k] = SyntheticTemplate(k);
        if (!onlyDigitZero || k == 0)
            edit(templates[k]);
    }
    const std::string bytes = EncodeSymbolBase(templates);
    // Checks that the encoded text is a complete base. If it were shorter, the loader would leave
    // the last templates zero and the cases would test something other than the edit they name.
    EXPECT_EQ(bytes.size(), SymbolBaseSize);
    auto recognizer = FreshRecognizer();
    LoadSymbolBase(*recognizer, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return recognizer;
}


enum class TExpect {
    EmptyText,     // all confidences 0, no digit, "ERROR"
    SameAsEquivalent,  // exactly the run of the equivalent in-range base
    SoundDigits,   // only the invariants
};

// Pairs an edit with its expected outcome. The equivalent edit is called for SameAsEquivalent
// alone; the other cases hold nullptr there, which makes an empty std::function that throws when
// called.
struct TExtremeBaseCase {
    const char* name;
    TBaseEdit edit;
    bool onlyDigitZero;
    TExpect expect;
    TBaseEdit equivalent;  // for SameAsEquivalent
};

TEST(HostileInput, BasesWithExtremeFieldsGiveTheirDocumentedResult)
{
    // The equivalents spell out how sizes are limited: a width above 50 acts as 50, a height above
    // 27 as 27, and a negative size as 0. The extreme intensities test the arithmetic as well: a
    // grey level minus INT_MIN does not fit in 32 bits.
    const TExtremeBaseCase cases[] = {
        {"all widths 0", SetWidth(0), false, TExpect::EmptyText, nullptr},
        {"all widths -1", SetWidth(-1), false, TExpect::EmptyText, nullptr},
        {"all widths INT_MIN", SetWidth(INT_MIN), false, TExpect::EmptyText, nullptr},
        {"all widths 51", SetWidth(51), false, TExpect::SameAsEquivalent, SetWidth(50)},
        {"all widths INT_MAX", SetWidth(INT_MAX), false, TExpect::SameAsEquivalent, SetWidth(50)},
        {"all heights 28", SetHeight(28), false, TExpect::SameAsEquivalent, SetHeight(27)},
        {"all heights INT_MAX", SetHeight(INT_MAX), false, TExpect::SameAsEquivalent, SetHeight(27)},
        // No row compared: every template is as near as any other.
        {"all heights 0", SetHeight(0), false, TExpect::EmptyText, nullptr},
        {"all heights -1", SetHeight(-1), false, TExpect::EmptyText, nullptr},
        {"all heights INT_MIN", SetHeight(INT_MIN), false, TExpect::EmptyText, nullptr},
        // Differences of 1000 or more add nothing: again all templates tie.
        {"all intensities INT_MAX", SetIntensities(INT_MAX), false, TExpect::EmptyText, nullptr},
        {"all intensities INT_MIN", SetIntensities(INT_MIN), false, TExpect::EmptyText, nullptr},
        {"all intensities -1", SetIntensities(-1), false, TExpect::SoundDigits, nullptr},
        {"all intensities 0", SetIntensities(0), false, TExpect::SoundDigits, nullptr},
        {"digit 0 width INT_MIN", SetWidth(INT_MIN), true, TExpect::SameAsEquivalent, SetWidth(0)},
        {"digit 0 width INT_MAX", SetWidth(INT_MAX), true, TExpect::SameAsEquivalent, SetWidth(50)},
        {"digit 0 height INT_MAX", SetHeight(INT_MAX), true, TExpect::SameAsEquivalent, SetHeight(27)},
        {"digit 0 height -1", SetHeight(-1), true, TExpect::SameAsEquivalent, SetHeight(0)},
        {"digit 0 intensities INT_MIN", SetIntensities(INT_MIN), true, TExpect::SoundDigits, nullptr},
        {"digit 0 intensities INT_MAX", SetIntensities(INT_MAX), true, TExpect::SoundDigits, nullptr},
        {"digit 0 width INT_MAX, intensities INT_MIN",
         [](TSymbolImage& image) {
             // SetIntensities returns an edit, which is applied at once to the same template.
             // Together with the two sizes this makes the largest area a matcher may be asked to
             // compare, filled with the value whose differences overflow most easily.
             SetIntensities(INT_MIN)(image);
             image.Width = INT_MAX;
             image.Height = INT_MAX;
         },
         true, TExpect::SoundDigits, nullptr},
    };
    // The three pictures give windows over eight drawn digits, over all ten digits, and over a
    // real capture. The drawn ones are 63 and 102 pixels wide and so have 59 and 98 window
    // positions.
    const std::vector<TPicture> pictures = {
        DrawDigits("66730565", 2, 7, 63),
        DrawDigits("1234567890", 1, 10, 102),
        LoadBmpFile((ShippedData / "cap001.bmp").string()),
    };
    for (const TExtremeBaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t n = 0; n < pictures.size(); ++n) {
            SCOPED_TRACE("picture " + std::to_string(n));
            const TPicture& picture = pictures[n];
            // Built anew for each picture. The matchers below work on copies of it, so it is still
            // as loaded when the run with the default matcher uses it.
            const auto base = EditedBase(c.edit, c.onlyDigitZero);

            // Every matcher gives the plain one's run on every damaged base, and leaves the
            // workspace as it does; each starts from a copy of the same workspace.
            auto plainWorkspace = std::make_unique<TSymbolRecognizer>(*base);
            // The plain matcher's run is the measure for the others. Its workspace is kept alive
            // for the whole loop, because the state it ends in is compared too.
            const TRun plain = Recognize(*plainWorkspace, picture, 1, TMatcher::Reference);
            for (const TMatcher matcher : MatchersComparedWithThePlainOne) {
                SCOPED_TRACE(MatcherName(matcher));
                auto workspace = std::make_unique<TSymbolRecognizer>(*base);
                const TRun other = Recognize(*workspace, picture, 1, matcher);
                EXPECT_EQ(other.Result.RecognizedText, plain.Result.RecognizedText);
                // Asserted and not just expected, since the loop below indexes both tables with
                // the same p and would read past the shorter one.
                ASSERT_EQ(other.Trace.Table.size(), plain.Trace.Table.size());
                for (std::size_t p = 0; p < plain.Trace.Table.size(); ++p) {
                    EXPECT_EQ(other.Trace.Table[p].Symbol, plain.Trace.Table[p].Symbol) << "position " << p;
                    EXPECT_EQ(other.Trace.Table[p].Confidence, plain.Trace.Table[p].Confidence) << "position " << p;
                }
                // Equal results are not enough: a matcher that left other values in the workspace
                // could change a later run on the same recognizer.
                EXPECT_TRUE(SameWorkspace(*workspace, *plainWorkspace));
            }

            const TRun run = Recognize(*base, picture);
            ASSERT_TRUE(RunIsSound(run, picture.Width()));

            switch (c.expect) {
            case TExpect::EmptyText:
                EXPECT_EQ(run.Result.RecognizedText, "");
                EXPECT_EQ(run.Result.Verdict, "ERROR");
                // Goes over the whole table, scanned or not. When all templates tie there is
                // nothing to prefer one digit by, so each confidence is 0 and no position can
                // yield a digit.
                for (const TScanEntry& e : run.Trace.Table)
                    EXPECT_EQ(e.Confidence, 0);
                break;
            case TExpect::SameAsEquivalent: {
                // The equivalent edit goes to the same templates, all ten or digit 0 alone.
                // Comparing the whole tables and not just the texts also catches a difference at
                // positions that gave no digit.
                const auto equivalent = EditedBase(c.equivalent, c.onlyDigitZero);
                const TRun expected = Recognize(*equivalent, picture);
                EXPECT_EQ(run.Result.RecognizedText, expected.Result.RecognizedText);
                ASSERT_EQ(run.Trace.Table.size(), expected.Trace.Table.size());
                for (std::size_t p = 0; p < run.Trace.Table.size(); ++p) {
                    EXPECT_EQ(run.Trace.Table[p].Symbol, expected.Trace.Table[p].Symbol) << "position " << p;
                    EXPECT_EQ(run.Trace.Table[p].Confidence, expected.Trace.Table[p].Confidence) << "position " << p;
                }
                break;
            }
            // Nothing more to compare: RunIsSound has already been asserted above for this run,
            // and the matchers have been compared with the plain one.
            case TExpect::SoundDigits:
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Pictures of odd sizes

struct TSizeCase {
    std::int32_t width;
    std::int32_t height;
    bool emptyText;           // whatever the picture shows
    // For each case this is the width less 4, or 0 when that is negative, whatever the height: 105
    // columns give 101 positions, and 10,000 columns give 9,996 even with a single row.
    std::int64_t positions;   // window positions scanned
    std::size_t tableSize;
};

TEST(HostileInput, PicturesOfOddSizesScanTheDocumentedPositions)
{
    // The widths lie around the points where the behaviour changes: 4 and 5 for the first
    // position, 5 and 6 for the first possible digit, 102 and 105 for a table that still fits in
    // 100 entries and one that has to grow.
    const TSizeCase cases[] = {
        {1, 1, true, 0, 100},
        {4, 18, true, 0, 100},
        {5, 18, true, 1, 100},  // one position, position 0, never a candidate
        {6, 18, false, 2, 100},
        {102, 18, false, 98, 100},
        {105, 18, false, 101, 101},
        {63, 31, false, 59, 100},
        {10000, 1, true, 9996, 9996},  // one row of paper: no row of any glyph
    };
    const auto recognizer = FreshRecognizer();
    LoadSyntheticBase(*recognizer);
    for (const TSizeCase& c : cases) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(name);
        const TPicture drawn = DrawDigits("66730565667305656673056566730565", 1, 7, c.width, c.height);
        // Writing the picture as a 24-bit file and reading it back must lose nothing, so the
        // pixels are compared one by one before recognition. A later difference between the two
        // runs then cannot come from the file.
        const std::string file = EncodeBmp24(drawn);
        const TDecoded decoded = Decode(reinterpret_cast<const unsigned char*>(file.data()), file.size());
        ASSERT_TRUE(decoded.Picture) << decoded.Refusal;
        const TPicture& loaded = *decoded.Picture;
        ASSERT_EQ(loaded.Width(), c.width);
        ASSERT_EQ(loaded.Height(), c.height);
        for (std::int32_t y = 0; y < c.height; ++y)
            for (std::int32_t x = 0; x < c.width; ++x)
                ASSERT_EQ(loaded.Pixel(x, y), drawn.Pixel(x, y)) << x << ", " << y;

        const TRun inMemory = Recognize(*recognizer, drawn);
        const TRun roundTrip = Recognize(*recognizer, loaded);
        // The loop takes pointers so that the traces, which reach 9,996 entries in the widest
        // case, are not copied into the list.
        for (const TRun* run : {&inMemory, &roundTrip}) {
            ASSERT_TRUE(RunIsSound(*run, c.width));
            EXPECT_EQ(ScannedPositions(run->Trace.Table), c.positions);
            EXPECT_EQ(run->Trace.Table.size(), c.tableSize);
            if (c.emptyText)
                EXPECT_EQ(run->Result.RecognizedText, "");
            else
                EXPECT_NE(run->Result.RecognizedText, "");
        }
        EXPECT_EQ(roundTrip.Result.RecognizedText, inMemory.Result.RecognizedText);
    }
    // A picture of no size scans nothing, and as a file it is refused.
    const TPicture empty;
    // A default-built picture is handed to the engine directly, since no file can carry it. The
    // engine must cope with a width of 0, while the loader turns down the file written from the
    // same picture.
    const TRun run = Recognize(*recognizer, empty);
    EXPECT_TRUE(RunIsSound(run, 0));
    EXPECT_EQ(run.Result.RecognizedText, "");
    const std::string file = EncodeBmp24(empty);
    EXPECT_EQ(Decode(reinterpret_cast<const unsigned char*>(file.data()), file.size()).Refusal, NotValid);
}

// ---------------------------------------------------------------------------------------
// Crafted bit-field and run-length files

void Append(TBytes& bytes, std::uint32_t value, int count)
{
    // Writes the lowest byte first, as BMP files store their numbers: 0x07E0 with a count of 2
    // becomes E0 07. Bytes of the value above the count are dropped.
    for (int i = 0; i < count; ++i)
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A bitmap with a 40-byte header, then the masks or the palette, then the data.
TBytes Craft(std::int32_t width, std::int32_t height, std::uint16_t bitCount, std::uint32_t compression,
             const std::vector<std::uint32_t>& masks, const std::vector<std::uint32_t>& palette, const TBytes& data)
{
    TBytes bytes = {'B', 'M'};
    Append(bytes, 0, 4);  // file size, patched below
    Append(bytes, 0, 4);
    // The pixel data follows the two headers and the tables. Three masks or three palette colours
    // take 12 bytes, which puts the data at 14 + 40 + 12 = 66. The tables must be written below in
    // this same order for the offset to be right.
    const std::size_t offset = 14 + 40 + 4 * masks.size() + 4 * palette.size();
    Append(bytes, static_cast<std::uint32_t>(offset), 4);
    Append(bytes, 40, 4);
    Append(bytes, static_cast<std::uint32_t>(width), 4);
    // The conversion to unsigned keeps the bit pattern, so a height of -1 is stored as FF FF FF FF
    // and is read back as a negative, top-first height.
    Append(bytes, static_cast<std::uint32_t>(height), 4);
    Append(bytes, 1, 2);
    Append(bytes, bitCount, 2);
    // The format's own codes: 1 for RLE8, 2 for RLE4 and 3 for bit fields. The value is written as
    // given, even where it does not suit the bit count, as in the case of 24 bits with bit fields.
    Append(bytes, compression, 4);
    Append(bytes, static_cast<std::uint32_t>(data.size()), 4);
    Append(bytes, 2835, 4);
    Append(bytes, 2835, 4);
    Append(bytes, static_cast<std::uint32_t>(palette.size()), 4);
    Append(bytes, 0, 4);
    for (std::uint32_t mask : masks)
        Append(bytes, mask, 4);
    // A colour holds red in its lowest byte, while the palette stores blue first, so red and blue
    // change places. RgbColor(10, 20, 30) is written as the bytes 30, 20, 10, 0.
    for (std::uint32_t color : palette)
        Append(bytes, ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF), 4);  // B, G, R, 0
    bytes.insert(bytes.end(), data.begin(), data.end());
    // The total is known only now that the data is in place, so it goes over the four zero bytes
    // left after the "BM" signature.
    const auto size = static_cast<std::uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i)
        bytes[2 + i] = static_cast<unsigned char>(size >> (8 * i));
    return bytes;
}

// Writes each value in count bytes and adds no row padding. A row must fill a multiple of four
// bytes, so the cases with a single 16-bit pixel pass a second value of 0 to fill it up.
TBytes Pixels(const std::vector<std::uint32_t>& values, int count)
{
    TBytes bytes;
    for (std::uint32_t value : values)
        Append(bytes, value, count);
    return bytes;
}

constexpr std::uint32_t A = RgbColor(10, 20, 30);
constexpr std::uint32_t B = RgbColor(200, 100, 50);
constexpr std::uint32_t C = RgbColor(5, 250, 125);
// The run-length cases use these colours by index: 0 is A, 1 is B and 2 is C. Pixels the data
// skips come out as A, and so does an index with no entry here, such as 200.
const std::vector<std::uint32_t> Palette = {A, B, C};

// The data is a list of byte pairs: a count and the index to repeat. A count of 0 starts a
// command: 0 ends the line, 1 ends the bitmap, 2 moves by the next two bytes, and 3 or more copies
// that many indices, padded to an even number of bytes.
TBytes Rle8(std::int32_t width, std::int32_t height, const TBytes& data)
{
    return Craft(width, height, 8, 1, {}, Palette, data);
}

// Uses the same pairs as RLE8, but a byte holds two indices, the high half first, and a run
// alternates between them. The run 8, 0x12 means 1, 2, 1, 2 and so on, of which a picture 3 wide
// shows B, C, B.
TBytes Rle4(std::int32_t width, std::int32_t height, const TBytes& data)
{
    return Craft(width, height, 4, 2, {}, Palette, data);
}

// One file and its outcome. With a refusal text the size and pixels are not looked at, so such
// cases leave them at their defaults.
struct TCraftedCase {
    const char* name;
    TBytes file;
    const char* refusal;                // nullptr: it decodes
    std::int32_t width = 0;             // when it decodes
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels = {};  // top row first; empty: not checked
};

// Each case goes through the same Decode as the damaged pictures, but here the exact outcome is
// known: which of the two messages, or which size and colours.
TEST(HostileInput, CraftedBitFieldAndRunLengthFilesGiveTheirOutcome)
{
    const std::uint32_t Black = RgbColor(0, 0, 0);
    TBytes sparseWide;  // 32768 x 32: 2^20 pixels, the most drawn from a few bytes
    // The two data bytes are just the end-of-bitmap command. One row more, 32768 x 33 or 1,081,344
    // pixels, passes 2^20, and the same two bytes are then refused as ending early.
    sparseWide = Rle8(32768, 32, {0, 1});
    // A masked value is moved down and scaled to 8 bits. The pixel 0x1234 under masks 0x0FF0,
    // 0x00FF and 0xFF00 gives 0x23, 0x34 and 0x12; 0xABCD under a full 16-bit mask keeps 0xAB; a
    // one-bit mask gives 0 or 255; a zero mask gives 0. In the run-length cases a row may be
    // written up to its padded 8 pixels: runs of 5 and 4 make 9 and are refused.
    const TCraftedCase cases[] = {
        // 16 and 32 bits in bit fields.
        {"16 bits, zero red mask", Craft(2, 1, 16, 3, {0, 0x07E0, 0x001F}, {}, Pixels({0xFFFF, 0xF800}, 2)), nullptr,
         2, 1, {RgbColor(0, 255, 255), Black}},
        {"16 bits, all masks zero", Craft(1, 1, 16, 3, {0, 0, 0}, {}, Pixels({0xFFFF, 0}, 2)), nullptr, 1, 1,
         {Black}},
        {"16 bits, overlapping masks", Craft(1, 1, 16, 3, {0x0FF0, 0x00FF, 0xFF00}, {}, Pixels({0x1234, 0}, 2)),
         nullptr, 1, 1, {RgbColor(0x23, 0x34, 0x12)}},
        {"16 bits, one mask over all bits", Craft(1, 1, 16, 3, {0xFFFF, 0xFFFF, 0xFFFF}, {}, Pixels({0xABCD, 0}, 2)),
         nullptr, 1, 1, {RgbColor(0xAB, 0xAB, 0xAB)}},
        {"16 bits, mask past the pixel", Craft(1, 1, 16, 3, {0x10000, 0x07E0, 0x001F}, {}, Pixels({0, 0}, 2)),
         BitmapNotValidMessage},
        {"16 bits, mask not contiguous", Craft(1, 1, 16, 3, {0xF00F, 0x07E0, 0x001F}, {}, Pixels({0, 0}, 2)),
         BitmapNotValidMessage},
        {"32 bits, all masks zero", Craft(1, 1, 32, 3, {0, 0, 0}, {}, Pixels({0xFFFFFFFF}, 4)), nullptr, 1, 1,
         {Black}},
        {"32 bits, zero green mask", Craft(1, 1, 32, 3, {0xFF0000, 0, 0xFF}, {}, Pixels({0x00AABBCC}, 4)), nullptr,
         1, 1, {RgbColor(0xAA, 0, 0xCC)}},
        {"32 bits, overlapping full masks",
         Craft(1, 1, 32, 3, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF0000}, {}, Pixels({0xAABBCCDD}, 4)), nullptr, 1, 1,
         {RgbColor(0xAA, 0xAA, 0xAA)}},
        {"32 bits, top bit only", Craft(2, 1, 32, 3, {0x80000000, 0x1, 0}, {}, Pixels({0x80000000, 0x1}, 4)), nullptr,
         2, 1, {RgbColor(255, 0, 0), RgbColor(0, 255, 0)}},
        {"32 bits, masks cut off by the end", Craft(1, 1, 32, 3, {}, {}, {}), StreamReadErrorMessage},
        {"24 bits with bit fields", Craft(1, 1, 24, 3, {0xFF0000, 0xFF00, 0xFF}, {}, {0, 0, 0, 0}),
         BitmapNotValidMessage},

        // RLE8, 5 columns: rows pad to 8 pixels.
        {"RLE8, run up to the padded width", Rle8(5, 1, {8, 1, 0, 1}), nullptr, 5, 1, {B, B, B, B, B}},
        {"RLE8, run past the padded width", Rle8(5, 1, {9, 1, 0, 1}), BitmapNotValidMessage},
        {"RLE8, two runs past the padded width", Rle8(5, 1, {5, 1, 4, 2, 0, 1}), BitmapNotValidMessage},
        {"RLE8, absolute run past the padded width", Rle8(5, 1, {0, 9, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1}),
         BitmapNotValidMessage},
        {"RLE8, delta past the padded width", Rle8(5, 1, {0, 2, 9, 0, 0, 1}), BitmapNotValidMessage},
        {"RLE8, delta to the padded width, then a run", Rle8(5, 1, {0, 2, 8, 0, 1, 1, 0, 1}), BitmapNotValidMessage},
        {"RLE8, delta past the top row", Rle8(5, 2, {0, 2, 0, 3, 0, 1}), BitmapNotValidMessage},
        {"RLE8, delta onto the row above the top, then the end", Rle8(5, 2, {0, 2, 0, 2, 0, 1}), nullptr, 5, 2,
         {A, A, A, A, A, A, A, A, A, A}},
        {"RLE8, run above the top row", Rle8(5, 1, {0, 0, 1, 2, 0, 1}), BitmapNotValidMessage},
        {"RLE8, end of line past the top row", Rle8(5, 1, {0, 0, 0, 0, 0, 1}), BitmapNotValidMessage},
        {"RLE8, no end-of-bitmap mark", Rle8(5, 1, {5, 1}), StreamReadErrorMessage},
        {"RLE8, absolute run past the data", Rle8(5, 1, {0, 5, 1, 2}), StreamReadErrorMessage},
        {"RLE8, delta cut off", Rle8(5, 1, {0, 2, 1}), StreamReadErrorMessage},
        {"RLE8, index past the palette", Rle8(2, 1, {2, 200, 0, 1}), nullptr, 2, 1, {A, A}},
        {"RLE8, rows top first", Rle8(5, -1, {5, 1, 0, 1}), BitmapNotValidMessage},
        {"RLE8, 2^20 pixels from two bytes", sparseWide, nullptr, 32768, 32, {}},
        {"RLE8, over 2^20 pixels from two bytes", Rle8(32768, 33, {0, 1}), StreamReadErrorMessage},

        // RLE4, 3 columns: rows pad to 8 pixels.
        {"RLE4, run up to the padded width", Rle4(3, 1, {8, 0x12, 0, 1}), nullptr, 3, 1, {B, C, B}},
        {"RLE4, run past the padded width", Rle4(3, 1, {9, 0x12, 0, 1}), BitmapNotValidMessage},
        {"RLE4, absolute run past the padded width", Rle4(3, 1, {0, 9, 0x12, 0x12, 0x12, 0x12, 0x10, 0, 0, 1}),
         BitmapNotValidMessage},
        {"RLE4, odd absolute run", Rle4(3, 1, {0, 3, 0x21, 0x00, 0, 1}), nullptr, 3, 1, {C, B, A}},
        {"RLE4, absolute run past the data", Rle4(3, 1, {0, 3, 0x21}), StreamReadErrorMessage},
        {"RLE4, run past the picture", Rle4(3, 1, {3, 0x11, 0, 0, 3, 0x11, 0, 1}), BitmapNotValidMessage},
    };
    for (const TCraftedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TDecoded decoded = Decode(c.file);
        ASSERT_FALSE(decoded.OtherException);
        // For a refusal the message matters too: a file that breaks the format's rules must not be
        // reported as merely cut short, nor the other way round.
        if (c.refusal != nullptr) {
            EXPECT_FALSE(decoded.Picture);
            EXPECT_EQ(decoded.Refusal, c.refusal);
            continue;
        }
        // Asserted because the lines below dereference the optional, which must not be done when
        // it is empty. On failure the loader's message is printed.
        ASSERT_TRUE(decoded.Picture) << decoded.Refusal;
        EXPECT_EQ(decoded.Picture->Width(), c.width);
        EXPECT_EQ(decoded.Picture->Height(), c.height);
        // Turns the index in the list into a position, row by row from the top: with a width of 5,
        // entry 7 is x = 2, y = 1. The loop runs over the listed colours, so an empty list leaves
        // just the size checked.
        for (std::size_t i = 0; i < c.pixels.size(); ++i)
            EXPECT_EQ(decoded.Picture->Pixel(static_cast<std::int64_t>(i) % c.width,
                                             static_cast<std::int64_t>(i) / c.width),
                      c.pixels[i])
                << "pixel " << i;
    }
}

} // namespace
