#include "Trainer.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "LineScanner.h"
#include "RecognizerWorkspace.h"

namespace {

// At most this many template columns meet a window of the scan.
constexpr int MaxCompared = ScanWindowWidth;
// A true digit's confidence counts up to this much towards the margin, so that a
// few very clear digits cannot outweigh many unclear ones.
constexpr std::int32_t MarginCap = 300;
// Window positions around a digit's start at which its margin is looked for.
constexpr int MarginReach = 1;

// Runs scoreOf(i) for i in 0..count-1 on `threads` threads and adds the scores up;
// integer sums, so the total does not depend on the scheduling.
template <class ScoreOf>
TTrainingScore SumOverPictures(std::size_t count, unsigned threads, const ScoreOf& scoreOf)
{
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(std::max<std::size_t>(count, 1))));
    std::vector<TTrainingScore> partial(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (std::size_t i = t; i < count; i += threads)
                partial[t] += scoreOf(i);
        });
    TTrainingScore total;
    for (unsigned t = 0; t < threads; ++t) {
        workers[t].join();
        total += partial[t];
    }
    return total;
}

// The margin of each true digit: the best of its neighbourhood's positions, counted
// for when they name the digit and against when they name another.
std::int64_t DigitMargins(const TScanTable& table, std::int32_t positions, const std::string& number,
                          const std::vector<double>& starts)
{
    std::int64_t total = 0;
    for (std::size_t i = 0; i < starts.size() && i < number.size(); ++i) {
        const auto centre = static_cast<std::int32_t>(std::lround(starts[i]));
        std::int32_t best = -MarginCap;
        for (std::int32_t p = std::max(0, centre - MarginReach); p <= centre + MarginReach && p < positions; ++p) {
            const std::int32_t capped = std::min(table[p].Confidence, MarginCap);
            best = std::max(best, table[p].Symbol == number[i] - '0' ? capped : -capped);
        }
        total += best;
    }
    return total;
}

TTrainingScore ScoreRead(const std::string& text, const std::string& number, std::int64_t margin)
{
    TTrainingScore score;
    score.Exact = text == number ? 1 : 0;
    score.Edits = EditDistance(text, number);
    score.Margin = margin;
    return score;
}

} // namespace

bool TTrainingScore::BetterThan(const TTrainingScore& other) const
{
    if (Exact != other.Exact)
        return Exact > other.Exact;
    if (Edits != other.Edits)
        return Edits < other.Edits;
    return Margin > other.Margin;
}

TTrainingScore& TTrainingScore::operator+=(const TTrainingScore& other)
{
    Exact += other.Exact;
    Edits += other.Edits;
    Margin += other.Margin;
    return *this;
}

int EditDistance(const std::string& a, const std::string& b)
{
    std::vector<int> previous(b.size() + 1);
    std::vector<int> current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        previous[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= b.size(); ++j)
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] != b[j - 1])});
        std::swap(previous, current);
    }
    return previous[b.size()];
}

TTrainingScore EvaluateTemplates(const TSymbolImage (&templates)[SymbolCount],
                                 const std::vector<TLabelledPicture>& pictures, std::int32_t threshold,
                                 unsigned threads)
{
    return SumOverPictures(pictures.size(), threads, [&](std::size_t i) {
        const TLabelledPicture& picture = pictures[i];
        TRecognizerWorkspace workspace(templates);
        TDiscardedProtocol sink;
        TFixedClock clock;
        TScanTrace trace;
        const TLineResult result = RecognizeLine(*workspace, picture.Picture, threshold, sink, clock, &trace);
        return ScoreRead(result.RecognizedText, picture.Number,
                         DigitMargins(trace.Table, ScanPositions(picture.Picture.Width()), picture.Number,
                                      picture.DigitStarts));
    });
}

TTemplateTrainer::TTemplateTrainer(std::vector<TLabelledPicture> pictures, const TSymbolImage (&templates)[SymbolCount],
                                   std::int32_t threshold, unsigned threads)
    : threshold_(threshold), threads_(threads)
{
    std::copy(std::begin(templates), std::end(templates), templates_);
    for (int k = 0; k < SymbolCount; ++k)
        compared_[k] = ComparedExtent(templates_[k], ScanWindowWidth);
    for (TLabelledPicture& source : pictures) {
        Picture picture;
        const TPicture& image = source.Picture;
        picture.Positions = ScanPositions(image.Width());
        picture.First = positions_;
        positions_ += static_cast<std::size_t>(picture.Positions);
        // Rows below the picture stay 0, as in a workspace that only this picture was scanned in.
        picture.Columns.assign(static_cast<std::size_t>(picture.Positions + ScanWindowWidth - 1), TColumn{});
        for (std::size_t x = 0; x < picture.Columns.size(); ++x)
            CaptureColumn(picture.Columns[x], image, static_cast<std::int64_t>(x));
        picture.Number = std::move(source.Number);
        picture.DigitStarts = std::move(source.DigitStarts);
        pictures_.push_back(std::move(picture));
    }

    columnDistances_.assign(positions_ * SymbolCount * MaxCompared, 0);
    distances_.assign(positions_ * SymbolCount, NoDistance);
    trialColumn_.assign(positions_, 0);
    trialDistance_.assign(positions_, 0);
    score_ = SumOverPictures(pictures_.size(), threads_, [&](std::size_t i) {
        const Picture& picture = pictures_[i];
        for (std::int32_t p = 0; p < picture.Positions; ++p)
            for (int k = 0; k < SymbolCount; ++k) {
                const std::size_t at = (picture.First + p) * SymbolCount + k;
                std::int32_t sum = 0;
                for (int x = 0; x < compared_[k].Columns; ++x) {
                    const std::int32_t d = ColumnDistanceAt(templates_[k].Columns[x], k, picture, p, x);
                    columnDistances_[at * MaxCompared + x] = d;
                    sum += d;
                }
                distances_[at] = DistanceOfColumns(sum);
            }
        return ScorePicture(picture, -1, nullptr);
    });
}

std::int32_t TTemplateTrainer::ColumnDistanceAt(const TColumn& templateColumn, int k, const Picture& picture,
                                                std::int32_t p, int x) const
{
    return TemplateColumnDistance(templateColumn, picture.Columns[static_cast<std::size_t>(p + x)], compared_[k].Rows);
}

TTrainingScore TTemplateTrainer::ScorePicture(const Picture& picture, int changedTemplate,
                                              const std::int32_t* changedDistances) const
{
    thread_local TScanTable table;
    table.assign(static_cast<std::size_t>(std::max(ScanTableSize, picture.Positions)), TScanEntry{});
    for (std::int32_t p = 0; p < picture.Positions; ++p) {
        std::int32_t distances[SymbolCount];
        std::copy_n(&distances_[(picture.First + p) * SymbolCount], SymbolCount, distances);
        if (changedTemplate >= 0)
            distances[changedTemplate] = changedDistances[p];
        const TClassification result = ClassifyDistances(distances);
        table[p] = TScanEntry{result.Confidence, result.Symbol};
    }
    TDiscardedProtocol sink;
    const std::string text = PickSymbols(table, threshold_, sink);
    return ScoreRead(text, picture.Number, DigitMargins(table, picture.Positions, picture.Number, picture.DigitStarts));
}

bool TTemplateTrainer::TryChange(int k, int x, int y, std::int32_t value)
{
    TColumn column = templates_[k].Columns[x];
    column[y] = value;
    const TTrainingScore trial = SumOverPictures(pictures_.size(), threads_, [&](std::size_t i) {
        const Picture& picture = pictures_[i];
        for (std::int32_t p = 0; p < picture.Positions; ++p) {
            const std::size_t position = picture.First + p;
            const std::size_t at = position * SymbolCount + k;
            const std::int32_t d = ColumnDistanceAt(column, k, picture, p, x);
            trialColumn_[position] = d;
            trialDistance_[position] = distances_[at] - columnDistances_[at * MaxCompared + x] + d;
        }
        return ScorePicture(picture, k, &trialDistance_[picture.First]);
    });
    if (!trial.BetterThan(score_))
        return false;
    for (std::size_t position = 0; position < positions_; ++position) {
        const std::size_t at = position * SymbolCount + k;
        columnDistances_[at * MaxCompared + x] = trialColumn_[position];
        distances_[at] = trialDistance_[position];
    }
    templates_[k].Columns[x][y] = value;
    score_ = trial;
    return true;
}

int TTemplateTrainer::RunPass(std::int32_t step, const std::function<void(int, int)>& progress)
{
    int total = 0;
    for (int k = 0; k < SymbolCount; ++k)
        total += compared_[k].Columns;
    int done = 0;
    int kept = 0;
    for (int k = 0; k < SymbolCount; ++k) {
        for (int x = 0; x < compared_[k].Columns; ++x) {
            for (std::int32_t y = 0; y < compared_[k].Rows; ++y) {
                const std::int32_t value = templates_[k].Columns[x][y];
                const std::int32_t up = std::min(MaxIntensity, value + step);
                const std::int32_t down = std::max(MinIntensity, value - step);
                if ((up != value && TryChange(k, x, y, up)) || (down != value && TryChange(k, x, y, down)))
                    ++kept;
            }
            if (progress)
                progress(++done, total);
        }
    }
    return kept;
}
