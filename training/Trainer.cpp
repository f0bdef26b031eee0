#include "training/Trainer.h"

#include <algorithm>
#include <cmath>

#include "engine/LineScanner.h"
#include "engine/RecognizerWorkspace.h"

namespace {

// At most this many template columns meet a window of the scan.
constexpr int MaxCompared = ScanWindowWidth;
// A true digit's confidence counts up to this much towards the margin, so that a
// few very clear digits cannot outweigh many unclear ones.
constexpr std::int32_t MarginCap = 300;
// Window positions around a digit's start at which its margin is looked for.
constexpr int MarginReach = 1;

// Adds up scoreOf(i, worker) for i in 0..count-1 over the pool's workers; integer
// sums, so the total does not depend on the scheduling.
template <class ScoreOf>
TTrainingScore SumOverPictures(TWorkerPool& pool, std::size_t count, const ScoreOf& scoreOf)
{
    // A cache line each, so that workers adding to their own sums do not slow each other.
    struct alignas(64) Partial {
        TTrainingScore Score;
    };
    std::vector<Partial> partial(pool.Size());
    pool.ForEach(count, [&](std::size_t i, unsigned worker) { partial[worker].Score += scoreOf(i, worker); });
    TTrainingScore total;
    for (const Partial& sum : partial)
        total += sum.Score;
    return total;
}

TScanEntry EntryOf(const std::int32_t (&distances)[SymbolCount])
{
    const TClassification result = ClassifyDistances(distances);
    return TScanEntry{result.Confidence, result.Symbol};
}

bool SameEntry(const TScanEntry& a, const TScanEntry& b)
{
    return a.Confidence == b.Confidence && a.Symbol == b.Symbol;
}

bool TakesPart(std::int32_t distance, std::int32_t decisiveLimit)
{
    return distance <= decisiveLimit;
}

// Whether a template's distance going from `before` to `after` can change the
// classification of its position: only when it moves and takes part before or after.
bool MayReclassify(std::int32_t before, std::int32_t after, std::int32_t decisiveLimit)
{
    return before != after && (TakesPart(before, decisiveLimit) || TakesPart(after, decisiveLimit));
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

void DecisiveLimits(const std::int32_t (&distances)[SymbolCount], std::int32_t (&limits)[SymbolCount])
{
    // The classification depends only on the two smallest distances below NoDistance
    // and on the first template at the smallest, so a template farther than the
    // second nearest of the others, or at NoDistance or more, leaves it to them.
    int nearest = 0;
    for (int k = 1; k < SymbolCount; ++k)
        if (distances[k] < distances[nearest])
            nearest = k;
    int second = nearest == 0 ? 1 : 0;
    for (int k = 0; k < SymbolCount; ++k)
        if (k != nearest && distances[k] < distances[second])
            second = k;
    constexpr std::int32_t belowNoDistance = NoDistance - 1;
    std::int32_t third = belowNoDistance;
    for (int k = 0; k < SymbolCount; ++k)
        if (k != nearest && k != second)
            third = std::min(third, distances[k]);
    for (int k = 0; k < SymbolCount; ++k)
        limits[k] = k == nearest || k == second ? third : std::min(distances[second], belowNoDistance);
}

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
    // Most reads in a training are exact, and scored for every trial: they need no
    // table of distances.
    if (a == b)
        return 0;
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
    TWorkerPool pool(threads);
    return SumOverPictures(pool, pictures.size(), [&](std::size_t i, unsigned) {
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
    : threshold_(threshold), pool_(threads), scratchTables_(pool_.Size())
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
        picture.Columns.resize(static_cast<std::size_t>(picture.Positions + ScanWindowWidth - 1));
        for (std::size_t x = 0; x < picture.Columns.size(); ++x) {
            TColumn column{};
            CaptureColumn(column, image, static_cast<std::int64_t>(x));
            std::copy(column.begin(), column.end(), picture.Columns[x].begin());
        }
        picture.Number = std::move(source.Number);
        picture.DigitStarts = std::move(source.DigitStarts);
        picture.Table = MakeScanTable(image.Width());
        pictures_.push_back(std::move(picture));
    }

    columnDistances_.assign(SymbolCount * MaxCompared * positions_, 0);
    distances_.assign(positions_, Distances{});
    decisiveLimits_.assign(SymbolCount * positions_, 0);
    candidates_.assign(positions_, Candidate{});
    candidateCounts_.assign(pictures_.size(), 0);
    score_ = SumOverPictures(pool_, pictures_.size(), [&](std::size_t i, unsigned) {
        Picture& picture = pictures_[i];
        for (std::int32_t p = 0; p < picture.Positions; ++p) {
            const std::size_t position = picture.First + p;
            for (int k = 0; k < SymbolCount; ++k) {
                std::int32_t sum = 0;
                for (int x = 0; x < compared_[k].Columns; ++x) {
                    const std::int32_t d = ColumnDistanceAt(templates_[k].Columns[x], k, picture, p, x);
                    columnDistances_[ColumnIndex(k, x, position)] = d;
                    sum += d;
                }
                distances_[position].Of[k] = DistanceOfColumns(sum);
            }
            StoreDecisiveLimits(position);
            picture.Table[p] = EntryOf(distances_[position].Of);
        }
        picture.Score = ScoreTable(picture, picture.Table);
        return picture.Score;
    });
}

std::size_t TTemplateTrainer::ColumnIndex(int k, int x, std::size_t position) const
{
    return (static_cast<std::size_t>(k) * MaxCompared + static_cast<std::size_t>(x)) * positions_ + position;
}

std::int32_t TTemplateTrainer::ColumnDistanceAt(const TColumn& templateColumn, int k, const Picture& picture,
                                                std::int32_t p, int x) const
{
    const auto& bytes = picture.Columns[static_cast<std::size_t>(p + x)];
    TColumn windowColumn;
    std::copy(bytes.begin(), bytes.end(), windowColumn.begin());
    return TemplateColumnDistance(templateColumn, windowColumn, compared_[k].Rows);
}

std::int32_t TTemplateTrainer::DecisiveLimit(int k, std::size_t position) const
{
    return decisiveLimits_[static_cast<std::size_t>(k) * positions_ + position];
}

void TTemplateTrainer::StoreDecisiveLimits(std::size_t position)
{
    std::int32_t limits[SymbolCount];
    DecisiveLimits(distances_[position].Of, limits);
    for (int k = 0; k < SymbolCount; ++k)
        decisiveLimits_[static_cast<std::size_t>(k) * positions_ + position] = limits[k];
}

TTrainingScore TTemplateTrainer::ScoreTable(const Picture& picture, const TScanTable& table) const
{
    TDiscardedProtocol sink;
    const std::string text = PickSymbols(table, threshold_, sink);
    return ScoreRead(text, picture.Number, DigitMargins(table, picture.Positions, picture.Number, picture.DigitStarts));
}

void TTemplateTrainer::ListCandidates(int k, int x)
{
    // A change to column x leaves the template's other columns and the other
    // templates as they were, and with them the candidates: a list holds until a
    // change to another column is kept, and every kept change follows a trial of it.
    if (k == candidatesTemplate_ && x == candidatesColumn_)
        return;
    pool_.ForEach(pictures_.size(), [&](std::size_t i, unsigned) {
        const Picture& picture = pictures_[i];
        std::int32_t count = 0;
        for (std::int32_t p = 0; p < picture.Positions; ++p) {
            const std::size_t position = picture.First + p;
            const std::int32_t otherColumns = distances_[position].Of[k] - columnDistances_[ColumnIndex(k, x, position)];
            // The column adds at least 1 whatever its intensities: where even that does
            // not take part, neither the kept nor any changed distance does.
            if (TakesPart(otherColumns + 1, DecisiveLimit(k, position)))
                candidates_[picture.First + static_cast<std::size_t>(count++)] = Candidate{p, otherColumns};
        }
        candidateCounts_[i] = count;
    });
    candidatesTemplate_ = k;
    candidatesColumn_ = x;
}

TTrainingScore TTemplateTrainer::ScoreWithChange(int k, int x, int y, std::int32_t value)
{
    ListCandidates(k, x);
    TColumn column = templates_[k].Columns[x];
    column[y] = value;
    return SumOverPictures(pool_, pictures_.size(), [&](std::size_t i, unsigned worker) {
        const Picture& picture = pictures_[i];
        TScanTable& table = scratchTables_[worker];
        bool changed = false;
        for (std::int32_t c = 0; c < candidateCounts_[i]; ++c) {
            const Candidate& candidate = candidates_[picture.First + static_cast<std::size_t>(c)];
            const std::size_t position = picture.First + candidate.Position;
            const std::int32_t distance =
                candidate.OtherColumns + ColumnDistanceAt(column, k, picture, candidate.Position, x);
            if (!MayReclassify(distances_[position].Of[k], distance, DecisiveLimit(k, position)))
                continue;
            Distances changedDistances = distances_[position];
            changedDistances.Of[k] = distance;
            const TScanEntry entry = EntryOf(changedDistances.Of);
            if (SameEntry(entry, picture.Table[candidate.Position]))
                continue;
            if (!changed)
                table = picture.Table;
            changed = true;
            table[candidate.Position] = entry;
        }
        // Only a changed table can read differently.
        return changed ? ScoreTable(picture, table) : picture.Score;
    });
}

void TTemplateTrainer::KeepChange(int k, int x, int y, std::int32_t value)
{
    templates_[k].Columns[x][y] = value;
    const TColumn& column = templates_[k].Columns[x];
    score_ = SumOverPictures(pool_, pictures_.size(), [&](std::size_t i, unsigned) {
        Picture& picture = pictures_[i];
        bool changed = false;
        for (std::int32_t p = 0; p < picture.Positions; ++p) {
            const std::size_t position = picture.First + p;
            const std::int32_t d = ColumnDistanceAt(column, k, picture, p, x);
            std::int32_t& keptColumn = columnDistances_[ColumnIndex(k, x, position)];
            if (d == keptColumn)
                continue;
            std::int32_t& distance = distances_[position].Of[k];
            const std::int32_t before = distance;
            distance += d - keptColumn;
            keptColumn = d;
            // The other templates' limits may hang on this distance even where the
            // classification does not.
            StoreDecisiveLimits(position);
            if (!MayReclassify(before, distance, DecisiveLimit(k, position)))
                continue;
            const TScanEntry entry = EntryOf(distances_[position].Of);
            if (SameEntry(entry, picture.Table[p]))
                continue;
            picture.Table[p] = entry;
            changed = true;
        }
        if (changed)
            picture.Score = ScoreTable(picture, picture.Table);
        return picture.Score;
    });
}

bool TTemplateTrainer::TryChange(int k, int x, int y, std::int32_t value)
{
    if (!ScoreWithChange(k, x, y, value).BetterThan(score_))
        return false;
    KeepChange(k, x, y, value);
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
