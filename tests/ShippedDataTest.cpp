#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "BmpFile.h"
#include "LineScanner.h"
#include "SystemClock.h"

namespace {

namespace fs = std::filesystem;

const fs::path ShippedData = RAILNUM_DATA_DIR;

TEST(ShippedData, TheBaseHoldsTenEqualTemplates)
{
    ASSERT_EQ(fs::file_size(ShippedData / "baza.dat"), SymbolBaseSize);
    auto recognizer = std::make_unique<TSymbolRecognizer>();
    LoadSymbolBase(*recognizer, (ShippedData / "baza.dat").string());
    for (const TSymbolImage& symbol : recognizer->Templates) {
        EXPECT_EQ(symbol.Width, 7);
        EXPECT_EQ(symbol.Height, 16);
    }
}

// The demonstration's promise: at the window's starting threshold the shipped base
// reads nearly all shipped pictures as the test number, in the window's order with
// its one workspace.
TEST(ShippedData, TheBaseReadsTheTestPictures)
{
    auto recognizer = std::make_unique<TSymbolRecognizer>();
    LoadSymbolBase(*recognizer, (ShippedData / "baza.dat").string());
    TDiscardedProtocol sink;
    TSystemClock clock;
    int exact = 0;
    for (int n = 1; n <= 20; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "cap%03d.bmp", n);
        const TPicture picture = LoadBmpFile((ShippedData / name).string());
        ASSERT_EQ(picture.Width(), 63);
        ASSERT_EQ(picture.Height(), 18);
        if (RecognizeLine(*recognizer, picture, 1, sink, clock).Verdict == "OK")
            ++exact;
    }
    EXPECT_GE(exact, 18);
}

} // namespace
