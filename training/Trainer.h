#pragma once

// Training template intensities against the recognizer itself: a coordinate search
// over single intensities that keeps a change only when the reads of labelled
// pictures get better.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CompSym.h"
#include "LabelledPicture.h"

// How well a base reads a set of pictures; compared in this order.
struct TTrainingScore {
    std::int64_t Exact = 0;   // pictures read exactly
    std::int64_t Edits = 0;   // edit distance of all reads from their labels
    std::int64_t Margin = 0;  // capped confidence of the true digits near their starts, against the wrong ones

    bool BetterThan(const TTrainingScore& other) const;
    TTrainingScore& operator+=(const TTrainingScore& other);
};

// Levenshtein distance of two short texts.
int EditDistance(const std::string& a, const std::string& b);

// The score of reading every picture with RecognizeLine, each from a fresh workspace
// holding the templates.
TTrainingScore EvaluateTemplates(const TSymbolImage (&templates)[SymbolCount],
                                 const std::vector<TLabelledPicture>& pictures, std::int32_t threshold,
                                 unsigned threads);

class TTemplateTrainer {
public:
    // Keeps every column distance of every window position and template, so that a
    // change to one intensity costs one column match per position and picture.
    TTemplateTrainer(std::vector<TLabelledPicture> pictures, const TSymbolImage (&templates)[SymbolCount],
                     std::int32_t threshold, unsigned threads);

    const TTrainingScore& Score() const { return score_; }
    const TSymbolImage (&Templates() const)[SymbolCount] { return templates_; }

    // Tries every intensity of every template in use up and then down by `step`
    // (within 0..255), keeping a change only when the score gets better; returns the
    // changes kept. progress(done, total) is called after each template column.
    int RunPass(std::int32_t step, const std::function<void(int, int)>& progress = {});

private:
    struct Picture {
        std::vector<TColumn> Columns;  // window columns as CaptureWindow reads them, past the right edge too
        std::string Number;
        std::vector<double> DigitStarts;
        std::int32_t Positions = 0;
        std::size_t First = 0;         // index of its first position in the distance arrays
    };

    // ColumnDistance of a template column from window column p + x of the picture.
    std::int32_t ColumnDistanceAt(const TColumn& templateColumn, int k, const Picture& picture, std::int32_t p,
                                  int x) const;
    TTrainingScore ScorePicture(const Picture& picture, int changedTemplate, const std::int32_t* changedDistances) const;
    bool TryChange(int k, int x, int y, std::int32_t value);

    std::vector<Picture> pictures_;
    TSymbolImage templates_[SymbolCount];
    TComparedExtent compared_[SymbolCount];      // a training changes intensities only, never these
    std::int32_t threshold_;
    unsigned threads_;
    std::size_t positions_ = 0;                 // over all pictures
    std::vector<std::int32_t> columnDistances_;  // [position][template][column]: ColumnDistance, MaxCompared columns
    std::vector<std::int32_t> distances_;        // [position][template]
    std::vector<std::int32_t> trialColumn_;      // [position]: the changed column's distance in a trial
    std::vector<std::int32_t> trialDistance_;    // [position]: the changed template's distance in a trial
    TTrainingScore score_;
};
