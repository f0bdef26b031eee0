#include "reader/CtcNumber.h"

#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The lines the training code's decoder must read alike (tests/linenet/test_decode.py),
// and how closely their confidences must agree; the file tells its form.
const std::string SharedReadings = RAILNUM_CTC_READINGS;
constexpr double SharedTolerance = 0.002;

struct TLogits {
    std::vector<float> Values;  // class by class, as the network lays them out
    int Columns = 0;
};

// The logits of a line of columns, one token each: "-" the blank or a digit scoring
// `peak`, the other classes 0; several joined by "/" all score it, or "@" and a score
// of their own.
TLogits Logits(const std::string& columns, float peak)
{
    std::vector<std::string> tokens;
    std::istringstream words(columns);
    for (std::string token; words >> token;)
        tokens.push_back(token);
    TLogits logits{std::vector<float>(static_cast<std::size_t>(CtcClasses) * tokens.size(), 0.0f),
                   static_cast<int>(tokens.size())};
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        std::istringstream alternatives(tokens[t]);
        for (std::string alternative; std::getline(alternatives, alternative, '/');) {
            const std::size_t at = alternative.find('@');
            const std::string name = alternative.substr(0, at);
            const int c = name == "-" ? 0 : 1 + std::stoi(name);
            logits.Values[static_cast<std::size_t>(c) * tokens.size() + t] =
                at == std::string::npos ? peak : std::stof(alternative.substr(at + 1));
        }
    }
    return logits;
}

TCtcNumber Decode(const TLogits& logits)
{
    return DecodeCtcNumber(logits.Values.data(), logits.Columns);
}

std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

struct TSharedReading {
    std::string Name;
    std::string Columns;
    float Peak = 0;
    std::string Number;
    double Confidence = 0;
};

std::vector<TSharedReading> ReadSharedReadings()
{
    std::ifstream in(SharedReadings);
    std::vector<TSharedReading> readings;
    for (std::string line; std::getline(in, line);) {
        if (Trimmed(line).empty() || line.front() == '#')
            continue;
        std::vector<std::string> fields;
        for (std::size_t start = 0;;) {
            const std::size_t bar = line.find(" | ", start);
            fields.push_back(Trimmed(line.substr(start, bar - start)));
            if (bar == std::string::npos)
                break;
            start = bar + 3;
        }
        if (fields.size() != 5)
            ADD_FAILURE() << SharedReadings << ": not five fields: " << line;
        else
            readings.push_back({fields[0], fields[1], std::stof(fields[2]), fields[3] == "-" ? "" : fields[3],
                                std::stod(fields[4])});
    }
    return readings;
}

TEST(CtcNumber, ReadsTheSharedLinesAsTheTrainingCodesDecoder)
{
    const std::vector<TSharedReading> readings = ReadSharedReadings();
    ASSERT_GE(readings.size(), 10u) << SharedReadings;
    for (const TSharedReading& reading : readings) {
        SCOPED_TRACE(reading.Name + ": " + reading.Columns);
        const TCtcNumber number = Decode(Logits(reading.Columns, reading.Peak));
        EXPECT_EQ(number.Text, reading.Number);
        EXPECT_NEAR(number.Confidence, reading.Confidence, SharedTolerance);
    }
}

// A network that overflowed, or a model damaged so that it gives such scores, reads as
// no number rather than as whatever the other columns spell.
TEST(CtcNumber, ALogitThatIsNotFiniteReadsAsNoNumber)
{
    const std::string clean = "- 6 - 6 - 7 - 3 - 0 - 5 - 6 - 5 -";
    ASSERT_EQ(Decode(Logits(clean, 12)).Text, "66730565");
    constexpr float Infinity = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float value;
        int cls;
        int column;
    } const cases[] = {
        {"not a number at a digit's peak", std::numeric_limits<float>::quiet_NaN(), 7, 1},
        {"not a number at the blank", std::numeric_limits<float>::quiet_NaN(), 0, 8},
        {"infinity at a digit", Infinity, 4, 16},
        {"minus infinity at the last column's blank", -Infinity, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLogits logits = Logits(clean, 12);
        logits.Values[static_cast<std::size_t>(c.cls * logits.Columns + c.column)] = c.value;
        const TCtcNumber number = Decode(logits);
        EXPECT_EQ(number.Text, "");
        EXPECT_EQ(number.Confidence, 0);
    }
}

// Scores as large as a network may give are taken relative to the column's largest.
TEST(CtcNumber, ReadsLargeScoresAsTheirDifferences)
{
    const std::string clean = "- 6 - 6 - 7 - 3 - 0 - 5 - 6 - 5 -";
    TLogits large = Logits(clean, 12);
    for (float& value : large.Values)
        value += 1e4f;
    const TCtcNumber number = Decode(large);
    EXPECT_EQ(number.Text, "66730565");
    EXPECT_NEAR(number.Confidence, Decode(Logits(clean, 12)).Confidence, 1e-3);
}

} // namespace

// How far across the line the digits reach is told whatever they spell: a line read as
// a number, as one whose check digit fails, as seven digits, and as none.
TEST(CtcNumber, TellsTheColumnsTheDigitsReach)
{
    struct Case {
        const char* columns;
        int first;
        int last;
    } const cases[] = {
        {"- 6 - 6 - 7 - 3 - 0 - 5 - 6 - 5 -", 1, 15},
        {"- - 6 - 6 - 7 - 3 - 0 - 5 - 6 - 6", 2, 16},
        {"6 7 3 0 5 6 5 - - -", 0, 6},
        {"- - - - -", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        const TCtcNumber number = Decode(Logits(c.columns, 12));
        EXPECT_EQ(number.FirstDigitColumn, c.first);
        EXPECT_EQ(number.LastDigitColumn, c.last);
    }
}
