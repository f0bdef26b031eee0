#pragma once

// For tests that compare the fast and batched matchers with the plain reference: the
// matchers compared, their names, and the workspace as a run leaves it.

#include <cstring>

#include <gtest/gtest.h>

#include "engine/CompSym.h"

constexpr TMatcher MatchersComparedWithThePlainOne[] = {TMatcher::Fast, TMatcher::Batched, TMatcher::BatchedBaseline};

inline const char* MatcherName(TMatcher matcher)
{
    switch (matcher) {
    case TMatcher::Fast:
        return "fast";
    case TMatcher::Batched:
        return "batched";
    case TMatcher::BatchedBaseline:
        return "batched, baseline kernel";
    case TMatcher::Reference:
        break;
    }
    return "reference";
}

// The workspace as a run leaves it: its window (kept rows and columns included), the
// last classification and the column offset; the templates untouched.
inline ::testing::AssertionResult SameWorkspace(const TSymbolRecognizer& run, const TSymbolRecognizer& reference)
{
    if (std::memcmp(run.Templates, reference.Templates, sizeof run.Templates) != 0)
        return ::testing::AssertionFailure() << "the templates differ";
    if (run.Window.Width != reference.Window.Width || run.Window.Height != reference.Window.Height)
        return ::testing::AssertionFailure() << "window " << run.Window.Width << " x " << run.Window.Height
                                             << " for " << reference.Window.Width << " x " << reference.Window.Height;
    for (int x = 0; x < SymbolColumns; ++x)
        if (run.Window.Columns[x] != reference.Window.Columns[x])
            return ::testing::AssertionFailure() << "window column " << x << " differs";
    if (run.BestSymbol != reference.BestSymbol || run.Confidence != reference.Confidence)
        return ::testing::AssertionFailure() << "symbol " << run.BestSymbol << " at " << run.Confidence << " for "
                                             << reference.BestSymbol << " at " << reference.Confidence;
    if (run.ColumnOffset != reference.ColumnOffset)
        return ::testing::AssertionFailure() << "column offset " << run.ColumnOffset;
    return ::testing::AssertionSuccess();
}
