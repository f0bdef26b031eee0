#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/LineScanner.h"
#include "platform/BmpFile.h"
#include "platform/SystemClock.h"
#include "scenes/SceneRenderer.h"
#include "strip/TemplateBase.h"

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

// The frames are read by default with a base for every face the scenes stencil and one
// for each face alone, as tools/train-frame-bases.sh trains them: the list of faces is
// the scenes', and each of its bases is shipped.
TEST(ShippedData, TheDefaultFrameBasesAreThoseOfTheScenesFaces)
{
    std::vector<std::string> expected{"frames.dat"};
    for (const TSceneFont& font : SceneFonts())
        expected.push_back("frames-" + std::string(font.Name) + ".dat");
    EXPECT_EQ(DefaultFrameBases(), expected);
    for (const std::string& base : DefaultFrameBases())
        EXPECT_NO_THROW(LoadCompleteBase((ShippedData / base).string())) << base;
}

} // namespace
