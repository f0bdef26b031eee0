#include "FastMatch.h"

#include <climits>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "LineScanner.h"
#include "SyntheticDigits.h"

namespace {

// Columns of many kinds: plain intensities, an image that is the template moved and
// brightened (so that the searches travel), large differences past the cut-off, and
// the values a damaged base may hold.
class ColumnSource {
public:
    explicit ColumnSource(std::uint32_t seed) : random_(seed) {}

    std::int32_t Intensity(int kind)
    {
        switch (kind) {
        case 0:
            return Between(0, 255);
        case 1:
            return Between(-2'000, 2'000);
        default: {
            static const std::int32_t extremes[] = {INT_MIN, INT_MAX, -1, 0, 255, 256, 999, 1000, -1000, 1 << 24,
                                                    -(1 << 24), (1 << 24) - 1};
            return Between(0, 4) == 0 ? extremes[Between(0, 11)] : Between(0, 255);
        }
        }
    }

    void Pair(TColumn& templateColumn, TColumn& imageColumn, std::int32_t& count)
    {
        const int kind = Between(0, 9);
        count = Between(0, 12) == 0 ? Between(-3, 30) : Between(1, 27);
        const int valueKind = kind < 7 ? 0 : kind - 7;
        for (int y = 0; y < ColumnRows; ++y) {
            templateColumn[y] = Intensity(valueKind);
            imageColumn[y] = Intensity(valueKind);
        }
        if (kind < 4) {  // the image is the template moved by a few rows and made brighter or darker
            const int shift = Between(-4, 4);
            const int offset = Between(-300, 300);
            for (int y = 0; y < ColumnRows; ++y) {
                const int from = y - shift;
                imageColumn[y] = (from >= 0 && from < ColumnRows ? templateColumn[from] : Between(0, 255)) + offset;
            }
        }
    }

    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

private:
    std::mt19937 random_;
};

TEST(MatchColumnFast, AgreesWithTheReferenceOnRandomColumns)
{
    ColumnSource source(20261218);
    for (int trial = 0; trial < 200'000; ++trial) {
        TColumn templateColumn;
        TColumn imageColumn;
        std::int32_t count = 0;
        source.Pair(templateColumn, imageColumn, count);
        const TColumnAlignment fast = MatchColumnFast(templateColumn, imageColumn, count);
        const TColumnAlignment reference = MatchColumnReference(templateColumn, imageColumn, count);
        ASSERT_EQ(fast.Distance, reference.Distance) << "trial " << trial;
        ASSERT_EQ(fast.Shift, reference.Shift) << "trial " << trial;
        ASSERT_EQ(fast.Offset, reference.Offset) << "trial " << trial;
    }
}

// Whole runs on random pictures with random bases, through the classifier and scanner.
TEST(MatchColumnFast, RecognisesRandomPicturesAsTheReferenceDoes)
{
    TDiscardedProtocol sink;
    TFixedClock clock;

    ColumnSource source(4711);
    for (int trial = 0; trial < 300; ++trial) {
        auto base = std::make_unique<TSymbolRecognizer>();
        if (trial % 3 == 0) {
            LoadSyntheticBase(*base);
        }
        for (int k = 0; k < SymbolCount; ++k) {
            TSymbolImage& symbol = base->Templates[k];
            if (trial % 3 != 0) {
                symbol.Width = source.Between(0, 12);
                symbol.Height = source.Between(0, 29);
            }
            for (int x = 0; x < SymbolColumns; ++x)
                for (int y = 0; y < ColumnRows; ++y)
                    if (trial % 3 != 0 || source.Between(0, 20) == 0)
                        symbol.Columns[x][y] = source.Intensity(trial % 5 == 0 ? 2 : 0);
        }
        std::string digits;
        for (int i = 0; i < 8; ++i)
            digits += static_cast<char>('0' + source.Between(0, 9));
        TPicture picture = DrawDigits(digits, source.Between(0, 4), source.Between(6, 9), source.Between(0, 90),
                                      source.Between(1, 34));
        for (int i = 0; i < 40; ++i)
            picture.SetPixel(source.Between(0, 90), source.Between(0, 34),
                             static_cast<std::uint32_t>(source.Between(0, 0xFFFFFF)));

        const std::int32_t threshold = source.Between(1, 200);
        TScanTrace traces[2];
        TLineResult results[2];
        for (const TMatcher matcher : {TMatcher::Fast, TMatcher::Reference}) {
            const int n = matcher == TMatcher::Reference;
            auto workspace = std::make_unique<TSymbolRecognizer>(*base);
            results[n] = RecognizeLine(*workspace, picture, threshold, sink, clock, &traces[n], matcher);
        }
        SCOPED_TRACE(trial);
        ASSERT_EQ(results[0].RecognizedText, results[1].RecognizedText);
        ASSERT_EQ(traces[0].Table.size(), traces[1].Table.size());
        for (std::size_t p = 0; p < traces[0].Table.size(); ++p) {
            ASSERT_EQ(traces[0].Table[p].Confidence, traces[1].Table[p].Confidence) << "position " << p;
            ASSERT_EQ(traces[0].Table[p].Symbol, traces[1].Table[p].Symbol) << "position " << p;
        }
    }
}

} // namespace
