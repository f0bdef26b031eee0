#pragma once

// Training template intensities against the recognizer itself: a coordinate search
// over single intensities that keeps a change only when the reads of labelled
// pictures get better.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/CompSym.h"
#include "engine/LineScanner.h"
#include "training/LabelledPicture.h"
#include "training/WorkerPool.h"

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

// For each template, the greatest distance at which it still takes part in
// ClassifyDistances of these distances: while its distance lies beyond that limit,
// before a change and after it, the classification stays as it is. A template's
// limit depends only on the other templates' distances.
void DecisiveLimits(const std::int32_t (&distances)[SymbolCount], std::int32_t (&limits)[SymbolCount]);

// The score of reading every picture with RecognizeLine, each from a fresh workspace
// holding the templates.
TTrainingScore EvaluateTemplates(const TSymbolImage (&templates)[SymbolCount],
                                 const std::vector<TLabelledPicture>& pictures, std::int32_t threshold,
                                 unsigned threads);

class TTemplateTrainer {
public:
    // Keeps every column distance of every window position and template, so that a
    // change to one intensity costs at most one column match per position and picture.
    TTemplateTrainer(std::vector<TLabelledPicture> pictures, const TSymbolImage (&templates)[SymbolCount],
                     std::int32_t threshold, unsigned threads);

    const TTrainingScore& Score() const { return score_; }
    const TSymbolImage (&Templates() const)[SymbolCount] { return templates_; }

    // The score the templates would have with intensity y of column x of template k
    // set to value, without keeping the change; x and y within the compared extent.
    TTrainingScore ScoreWithChange(int k, int x, int y, std::int32_t value);

    // Tries every intensity of every template in use up and then down by `step`
    // (within 0..255), keeping a change only when the score gets better; returns the
    // changes kept. progress(done, total) is called after each template column.
    int RunPass(std::int32_t step, const std::function<void(int, int)>& progress = {});

private:
    struct Picture {
        // Window columns as CaptureWindow reads them, past the right edge too; in bytes,
        // which every intensity fits, so that a trial streams a quarter of the memory.
        std::vector<std::array<std::uint8_t, ColumnRows>> Columns;
        std::string Number;
        std::vector<double> DigitStarts;
        std::int32_t Positions = 0;
        std::size_t First = 0;         // index of its first position in the per-position arrays
        TScanTable Table;              // as the recognizer scans it with the current templates
        TTrainingScore Score;          // of reading Table
    };

    struct Distances {
        std::int32_t Of[SymbolCount];  // TemplateDistance of each template
    };

    // A window position at which a change to the column that the candidates are
    // listed for may change the classification.
    struct Candidate {
        std::int32_t Position;      // in its picture
        std::int32_t OtherColumns;  // the template's distance without the column
    };

    std::size_t ColumnIndex(int k, int x, std::size_t position) const;
    // TemplateColumnDistance of a template column from window column p + x of the picture.
    std::int32_t ColumnDistanceAt(const TColumn& templateColumn, int k, const Picture& picture, std::int32_t p,
                                  int x) const;
    std::int32_t DecisiveLimit(int k, std::size_t position) const;
    void StoreDecisiveLimits(std::size_t position);
    TTrainingScore ScoreTable(const Picture& picture, const TScanTable& table) const;
    void ListCandidates(int k, int x);
    void KeepChange(int k, int x, int y, std::int32_t value);
    bool TryChange(int k, int x, int y, std::int32_t value);

    std::vector<Picture> pictures_;
    TSymbolImage templates_[SymbolCount];
    TComparedExtent compared_[SymbolCount];      // a training changes intensities only, never these
    std::int32_t threshold_;
    TWorkerPool pool_;
    std::vector<TScanTable> scratchTables_;      // [worker]
    std::size_t positions_ = 0;                  // over all pictures
    std::vector<std::int32_t> columnDistances_;  // [template][column][position]: ColumnDistance, MaxCompared columns
    std::vector<Distances> distances_;           // [position]
    // [template][position]: the greatest distance of the template that still takes
    // part in the position's classification; beyond it the others decide alone.
    std::vector<std::int32_t> decisiveLimits_;
    std::vector<Candidate> candidates_;          // [picture's first position + i]
    std::vector<std::int32_t> candidateCounts_;  // [picture]
    int candidatesTemplate_ = -1;                // the column the candidates are listed for
    int candidatesColumn_ = -1;
    TTrainingScore score_;
};
