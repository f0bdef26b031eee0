#include "decoder/NumberDecoder.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "engine/WagonNumber.h"

namespace {

constexpr double Unreached = std::numeric_limits<double>::infinity();
constexpr int CheckSums = 10;  // the sum of the check digit's terms, modulo ten
constexpr int LastDigit = DecodedDigits - 1;
constexpr std::int8_t Refused = -1;  // a check digit that does not complete its sum

// The misfit of digit k at position p, [p * SymbolCount + k]: its distance in units of
// the strip's typical nearest distance, so that the spacing weighs alike in faint and
// in sharp strips.
std::vector<double> MisfitsOf(const TDistanceTable& distances)
{
    double typical = 0;
    for (const TTemplateDistances& at : distances)
        typical += std::min(*std::min_element(std::begin(at.Of), std::end(at.Of)), NoDistance);
    typical = std::max(1.0, typical / static_cast<double>(distances.size()));
    std::vector<double> misfits;
    misfits.reserve(distances.size() * SymbolCount);
    for (const TTemplateDistances& at : distances)
        for (std::int32_t distance : at.Of)
            misfits.push_back(std::min(distance, NoDistance) / typical);
    return misfits;
}

// The check sum after digit k at index i, [i][sum][k], or Refused: looked up, since a
// runner-up's search has a graph of its own for every strip.
struct TSumSteps {
    std::int8_t After[DecodedDigits][CheckSums][SymbolCount];
};

// With the check digit: the terms of the first seven digits add up, and the check
// digit may only complete the sum to a multiple of ten (0).
const TSumSteps& CheckedSumSteps()
{
    static const TSumSteps steps = [] {
        TSumSteps built{};
        for (int sum = 0; sum < CheckSums; ++sum)
            for (int k = 0; k < SymbolCount; ++k) {
                for (int i = 0; i < LastDigit; ++i)
                    built.After[i][sum][k] = static_cast<std::int8_t>((sum + CheckSumTerm(i, k)) % CheckSums);
                built.After[LastDigit][sum][k] = (sum + k) % CheckSums == 0 ? 0 : Refused;
            }
        return built;
    }();
    return steps;
}

// Without it every reading keeps the sum 0.
const TSumSteps& UncheckedSumSteps()
{
    static const TSumSteps steps{};
    return steps;
}

// The positions where one digit may stand: the first that the digits before it reach
// and the last from which the digits after it still fit. Nothing outside can take part
// in a reading, so the searches leave it out. First > Last when there is none.
struct TDigitPositions {
    std::int32_t First = 0;
    std::int32_t Last = -1;
};

// What the searches of one strip share: the misfits, the spacing and what it allows.
struct TLattice {
    TLattice(const TDistanceTable& distances, const TDigitSpacing& spacing)
        : Misfits(MisfitsOf(distances)),
          Positions(static_cast<std::int32_t>(distances.size())),
          // No gap in the strip is wider than it, so gap limits beyond that change
          // nothing; clamped, they cannot overflow either.
          MinGap(std::clamp(spacing.MinGap, -Positions, Positions)),
          MaxGap(std::clamp(spacing.MaxGap, -Positions, Positions))
    {
        for (std::int32_t gap = MinGap; gap <= MaxGap; ++gap) {
            const double off = gap - spacing.Pitch;
            GapPenalties.push_back(spacing.GapWeight * off * off);
        }
        Digits[LastDigit].Last = Positions - 1;
        for (int i = LastDigit - 1; i >= 0; --i)
            Digits[i].Last = std::min(Positions - 1, Digits[i + 1].Last - MinGap);
        for (int i = 1; i < DecodedDigits; ++i)
            Digits[i].First = std::max(0, Digits[i - 1].First + MinGap);
    }

    double GapPenalty(std::int32_t gap) const { return GapPenalties[static_cast<std::size_t>(gap - MinGap)]; }

    std::vector<double> Misfits;
    std::int32_t Positions;
    std::int32_t MinGap;
    std::int32_t MaxGap;
    std::vector<double> GapPenalties;  // [gap - MinGap], gap MinGap..MaxGap
    TDigitPositions Digits[DecodedDigits];
};

// A state of a search is a digit's index and position, the check sum of the digits so
// far and whether they differ from a text to avoid: [sum * Flags + differs] at each
// position. A way into a state of digit i comes from a state of digit i - 1 (for digit
// 0: from the start, state 0) by placing one digit there.
struct TWay {
    std::int8_t From;  // the previous digit's state
    std::int8_t Digit;
};

constexpr int MostStates = CheckSums * 2;
constexpr int MostWays = MostStates * SymbolCount;

// The states of one digit that a reading can reach, whatever the misfits, and the ways
// into them.
struct TDigitStates {
    std::int8_t Reached[MostStates];  // ascending
    int ReachedCount = 0;
    // The ways into state t at [Begin[t], Begin[t + 1]), by their previous state, then
    // their digit. A search takes them in this order and a later way replaces an earlier
    // only when it fits strictly better, so that every tie goes the same way.
    TWay Ways[MostWays];
    std::int16_t Begin[MostStates + 1];
};

// The ways found into a digit's `states` states, way w into state into[w]: by the state
// they lead into and in the order found within each.
void SortIntoStates(TDigitStates& digit, int states, const TWay* found, const std::int8_t* into, int count)
{
    std::fill(std::begin(digit.Begin), std::end(digit.Begin), 0);
    for (int w = 0; w < count; ++w)
        ++digit.Begin[into[w] + 1];
    for (int t = 0; t < states; ++t)
        digit.Begin[t + 1] = static_cast<std::int16_t>(digit.Begin[t + 1] + digit.Begin[t]);
    std::int16_t nextSlot[MostStates];
    std::copy_n(digit.Begin, states, nextSlot);
    for (int w = 0; w < count; ++w)
        digit.Ways[nextSlot[into[w]]++] = found[w];
    for (int t = 0; t < states; ++t)
        if (digit.Begin[t + 1] > digit.Begin[t])
            digit.Reached[digit.ReachedCount++] = static_cast<std::int8_t>(t);
}

// The states and ways of a search: with the check digit holding when `checked`, and
// differing from `avoided` in a digit when it is not empty. In a search for a
// runner-up the digits that still equal the avoided text have one check sum, so that
// nearly half its states are never reached and never tried.
struct TStateGraph {
    TStateGraph(bool checked, const std::string& avoided)
        : Flags(avoided.empty() ? 1 : 2), States((checked ? CheckSums : 1) * Flags), End(Flags - 1)
    {
        const TSumSteps& sumSteps = checked ? CheckedSumSteps() : UncheckedSumSteps();
        bool reached[MostStates] = {true};  // before digit 0: only the start, state 0
        for (int i = 0; i < DecodedDigits; ++i) {
            TWay found[MostWays];
            std::int8_t into[MostWays];
            int count = 0;
            for (int from = 0; from < States; ++from) {
                if (!reached[from])
                    continue;
                const int sum = from / Flags;
                const bool differs = from % Flags != 0;
                for (std::int8_t k = 0; k < SymbolCount; ++k) {
                    const std::int8_t next = sumSteps.After[i][sum][k];
                    if (next == Refused)
                        continue;
                    const bool nowDiffers = Flags == 2 && (differs || avoided[static_cast<std::size_t>(i)] - '0' != k);
                    into[count] = static_cast<std::int8_t>(next * Flags + nowDiffers);
                    found[count++] = TWay{static_cast<std::int8_t>(from), k};
                }
            }
            SortIntoStates(Digits[i], States, found, into, count);
            for (int t = 0; t < States; ++t)
                reached[t] = Digits[i].Begin[t + 1] > Digits[i].Begin[t];
        }
    }

    bool EndReached() const { return Digits[LastDigit].Begin[End + 1] > Digits[LastDigit].Begin[End]; }

    std::int32_t Flags;
    std::int32_t States;
    std::int8_t End;  // where a reading ends: its sum 0, differing when it must
    TDigitStates Digits[DecodedDigits];
};

// How a search reached a state, to trace the reading back from its end.
struct TStep {
    std::int32_t From;  // the previous digit's position; -1 for digit 0
    std::int8_t State;  // the previous digit's state
    std::int8_t Digit;
};

// The memory of a search, allocated once for the three searches of a strip. A search
// reads only the values and steps of states it reached, each written before, so that
// nothing needs clearing.
struct TSearchMemory {
    explicit TSearchMemory(std::int32_t positions)
        : StatesAtAll(static_cast<std::size_t>(positions) * MostStates),
          Previous(new double[StatesAtAll]),
          Current(new double[StatesAtAll]),
          Steps(new TStep[DecodedDigits * StatesAtAll])
    {
    }
    std::size_t StatesAtAll;
    std::unique_ptr<double[]> Previous;  // [p * States + state]: the least misfit reaching it, the previous digit
    std::unique_ptr<double[]> Current;   // the same for the digit at hand
    std::unique_ptr<TStep[]> Steps;      // [(digit * positions + p) * States + state]
};

// The fittest reading over the strip's lattice through a graph's states.
class TSearch {
public:
    TSearch(const TLattice& lattice, const TStateGraph& graph, TSearchMemory& memory)
        : lattice_(lattice), graph_(graph), memory_(memory), states_(static_cast<std::size_t>(graph.States))
    {
    }

    TDecodedReading Run()
    {
        for (int i = 0; i < DecodedDigits; ++i) {
            std::swap(memory_.Previous, memory_.Current);
            const TDigitPositions at = lattice_.Digits[i];
            for (std::int32_t q = at.First; q <= at.Last; ++q)
                Place(i, q);
        }
        return Fittest();
    }

private:
    std::size_t Row(std::int32_t p) const { return static_cast<std::size_t>(p) * states_; }
    TStep* StepsAt(int i, std::int32_t p) const
    {
        return memory_.Steps.get() + static_cast<std::size_t>(i) * Row(lattice_.Positions) + Row(p);
    }

    // For each state the previous digit reaches, its least cost with the gap from there
    // to digit i at position q, and the previous digit's position (-1 when none is in
    // reach). The previous positions are taken left to right and a later one replaces
    // an earlier only when it fits strictly better. Digit 0 has only the start before it.
    void NearestBefore(int i, std::int32_t q, double* nearest, std::int32_t* from) const
    {
        if (i == 0) {
            nearest[0] = 0;
            from[0] = -1;
            return;
        }
        const TDigitPositions before = lattice_.Digits[i - 1];
        const TDigitStates& states = graph_.Digits[i - 1];
        const std::int32_t firstFrom = std::max(before.First, q - lattice_.MaxGap);
        const std::int32_t lastFrom = std::min(before.Last, q - lattice_.MinGap);
        for (int r = 0; r < states.ReachedCount; ++r) {
            const int state = states.Reached[r];
            double best = Unreached;
            std::int32_t bestFrom = -1;
            for (std::int32_t p = firstFrom; p <= lastFrom; ++p) {
                const double value =
                    memory_.Previous[Row(p) + static_cast<std::size_t>(state)] + lattice_.GapPenalty(q - p);
                // Selected rather than branched on: which gap fits best is as good as
                // random, and a mispredicted branch costs more than both selections.
                const bool nearer = value < best;
                best = nearer ? value : best;
                bestFrom = nearer ? p : bestFrom;
            }
            nearest[state] = best;
            from[state] = bestFrom;
        }
    }

    // Places digit i at position q: the fittest way into each state it reaches there.
    void Place(int i, std::int32_t q)
    {
        double nearest[MostStates];
        std::int32_t from[MostStates];
        NearestBefore(i, q, nearest, from);
        const TDigitStates& states = graph_.Digits[i];
        const double* misfits = lattice_.Misfits.data() + static_cast<std::size_t>(q) * SymbolCount;
        double* values = memory_.Current.get() + Row(q);
        TStep* steps = StepsAt(i, q);
        for (int r = 0; r < states.ReachedCount; ++r) {
            const int state = states.Reached[r];
            double best = Unreached;
            const TWay* chosen = nullptr;
            const TWay* const end = states.Ways + states.Begin[state + 1];
            for (const TWay* way = states.Ways + states.Begin[state]; way != end; ++way) {
                const double value = nearest[way->From] + misfits[way->Digit];
                const bool fitter = value < best;  // selected, as in NearestBefore
                best = fitter ? value : best;
                chosen = fitter ? way : chosen;
            }
            values[state] = best;
            if (chosen != nullptr)
                steps[state] = TStep{from[chosen->From], chosen->From, chosen->Digit};
        }
    }

    TDecodedReading Fittest() const
    {
        TDecodedReading reading;
        if (!graph_.EndReached())
            return reading;
        std::int32_t position = -1;
        double best = Unreached;
        const TDigitPositions at = lattice_.Digits[LastDigit];
        for (std::int32_t q = at.First; q <= at.Last; ++q) {
            const double value = memory_.Current[Row(q) + static_cast<std::size_t>(graph_.End)];
            if (value < best) {
                best = value;
                position = q;
            }
        }
        if (position < 0)
            return reading;
        reading.Cost = best;
        reading.Text.assign(DecodedDigits, '0');
        std::int8_t state = graph_.End;
        for (int i = LastDigit; i >= 0; --i) {
            const TStep& step = StepsAt(i, position)[state];
            reading.Text[static_cast<std::size_t>(i)] = static_cast<char>('0' + step.Digit);
            reading.Positions[static_cast<std::size_t>(i)] = position;
            position = step.From;
            state = step.State;
        }
        return reading;
    }

    const TLattice& lattice_;
    const TStateGraph& graph_;
    TSearchMemory& memory_;
    std::size_t states_;  // graph_.States, kept here for the hot loops
};

} // namespace

TDecoding DecodeNumber(const TDistanceTable& distances, const TDigitSpacing& spacing)
{
    TDecoding decoding;
    if (distances.empty())
        return decoding;
    // The graphs of the searches without a text to avoid are the same for every strip.
    static const TStateGraph checked(true, "");
    static const TStateGraph unchecked(false, "");
    const TLattice lattice(distances, spacing);
    TSearchMemory memory(lattice.Positions);
    decoding.Best = TSearch(lattice, checked, memory).Run();
    if (decoding.Best.Text.empty())
        return decoding;
    decoding.RunnerUp = TSearch(lattice, TStateGraph(true, decoding.Best.Text), memory).Run();
    decoding.Unchecked = TSearch(lattice, unchecked, memory).Run();
    decoding.Margin = decoding.RunnerUp.Text.empty()
                          ? MaxDecodingMargin
                          : std::min(MaxDecodingMargin, 100 * (decoding.RunnerUp.Cost - decoding.Best.Cost) /
                                                            std::max(decoding.Best.Cost, 1e-9));
    return decoding;
}
