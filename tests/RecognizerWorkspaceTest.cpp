/*
 * Checks the bytes of a recognizer workspace after it is made, copied and moved from: zeros
 * throughout, or zeros but for the templates it was given. The tests of construction first leave
 * freed heap blocks of the record's size full of 0xAB, so that storage used as the allocator hands
 * it out shows up instead of passing because it happened to be zero.
 */
#include "engine/RecognizerWorkspace.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <gtest/gtest.h>

#include "SyntheticDigits.h"

namespace {

// Looks at the raw bytes rather than at fields, so any padding between the fields counts too.
bool AllZero(const TSymbolRecognizer& recognizer)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&recognizer);
    for (std::size_t i = 0; i < sizeof recognizer; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

// Heap memory of a record's size that held other values just before: the allocator
// hands such a block out again, as a long-running program's heap does.
void DirtyTheHeap()
{
    for (int n = 0; n < 4; ++n) {
        void* block = ::operator new(sizeof(TSymbolRecognizer));
        std::memset(block, 0xAB, sizeof(TSymbolRecognizer));
        ::operator delete(block);
    }
}

TEST(RecognizerWorkspace, BeginsZeroFilledOnADirtyHeap)
{
    DirtyTheHeap();
    const TRecognizerWorkspace workspace;
    EXPECT_TRUE(AllZero(*workspace));
}

TEST(RecognizerWorkspace, HoldsGivenTemplatesAndNothingElse)
{
    TSymbolImage templates[SymbolCount];
    for (int k = 0; k < SymbolCount; ++k)
        templates[k] = SyntheticTemplate(k);
    DirtyTheHeap();
    const TRecognizerWorkspace workspace(templates);
    for (int k = 0; k < SymbolCount; ++k)
        EXPECT_EQ(std::memcmp(&workspace->Templates[k], &templates[k], sizeof templates[k]), 0) << k;
    // Once the templates are blanked, what is left is as the constructor made it, so one check of
    // the whole record covers the other fields.
    TRecognizerWorkspace cleared(templates);
    std::fill(std::begin(cleared->Templates), std::end(cleared->Templates), TSymbolImage{});
    EXPECT_TRUE(AllZero(*cleared)) << "the window or the result is not zero-filled";
}

TEST(RecognizerWorkspace, CopiesAreDeepAndAMovedFromOneIsEmpty)
{
    TSymbolImage templates[SymbolCount];
    for (int k = 0; k < SymbolCount; ++k)
        templates[k] = SyntheticTemplate(k);
    TRecognizerWorkspace original(templates);
    TRecognizerWorkspace copy = original;
    // Storage shared by the two would carry this width over to the original.
    copy->Templates[3].Width = 1;
    EXPECT_EQ(original->Templates[3].Width, templates[3].Width);

    TRecognizerWorkspace moved = std::move(original);
    EXPECT_EQ(moved->Templates[3].Width, templates[3].Width);
    EXPECT_TRUE(AllZero(*original));  // NOLINT(bugprone-use-after-move): its state is defined
    copy = std::move(moved);
    EXPECT_EQ(copy->Templates[3].Width, templates[3].Width);
    EXPECT_TRUE(AllZero(*moved));  // NOLINT(bugprone-use-after-move)
}

} // namespace
