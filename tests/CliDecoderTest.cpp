// railnum recognize --decoder and what railnum trace shows of the decoder, on the shipped
// captures: cap020.bmp is misread by the peak picking (66730000) and read by the decoder,
// cap009.bmp is misread by both.

#include "cli/Railnum.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CommandTest.h"
#include "XmlCheck.h"
#include "cli/ReadReport.h"

namespace {

namespace fs = std::filesystem;

using Output = TCommandOutput;

const fs::path ShippedData = RAILNUM_DATA_DIR;
const std::string ShippedBase = (ShippedData / "baza.dat").string();
const std::string Misread = (ShippedData / "cap020.bmp").string();  // 66730000 by the peak picking

Output RunTool(std::vector<std::string> args)
{
    return RunCommandLine(std::move(args), RunRailnum);
}

Output Recognize(const std::string& picking, const std::string& format, const std::string& input)
{
    return RunTool({"recognize", "--base", ShippedBase, "--decoder", picking, "--format", format, input});
}

// Reads a run whose output is exactly one JSON line. The checks are EXPECT because ASSERT only
// compiles in a function returning void; after a failed one the parse still runs, and output that
// is not JSON throws and fails the test.
nlohmann::json OnlyJson(const Output& run)
{
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.out).size(), 1u) << run.out;
    return nlohmann::json::parse(run.out);
}

// A result line without what two runs may differ in: the milliseconds it took.
std::string Untimed(const std::string& line, const std::string& format)
{
    if (format == "json") {
        nlohmann::json object = nlohmann::json::parse(line);
        object.erase("elapsed_ms");
        return object.dump();
    }
    if (format == "csv") {
        // file,text,verdict,check_digit,elapsed_ms,error; the shipped names hold no commas.
        std::size_t at = 0;
        // After four commas, at stands on the first character of elapsed_ms. The result joins what
        // precedes it with the rest from the fifth comma on: a,b,c,d,12,e becomes a,b,c,d,,e. A
        // line passed here needs all five commas, since a failed find gives npos, and npos + 1 is
        // 0, back at the start.
        for (int field = 0; field < 4; ++field)
            at = line.find(',', at) + 1;
        return line.substr(0, at) + line.substr(line.find(',', at));
    }
    return line;
}

// The summary line without the rate.
std::string Counts(const std::string& err)
{
    // The rate is what follows the last comma and space, so it must stay the last part and hold no
    // such pair itself. Without one, rfind gives npos and the whole text comes back.
    return err.substr(0, err.rfind(", "));
}

TEST(CliDecoder, PickIsTheDefaultInEveryFormat)
{
    for (const std::string format : {"text", "csv", "json"}) {
        SCOPED_TRACE(format);
        const Output byDefault = RunTool({"recognize", "--base", ShippedBase, "--format", format, ShippedData.string()});
        const Output pick = Recognize("pick", format, ShippedData.string());
        ASSERT_EQ(byDefault.status, 0) << byDefault.err;
        EXPECT_EQ(pick.status, 0);
        const std::vector<std::string> expected = Lines(byDefault.out);
        const std::vector<std::string> lines = Lines(pick.out);
        ASSERT_EQ(lines.size(), expected.size());
        for (std::size_t n = 0; n < lines.size(); ++n)
            EXPECT_EQ(Untimed(lines[n], format), Untimed(expected[n], format));
        EXPECT_EQ(Counts(pick.err), Counts(byDefault.err));
        EXPECT_EQ(pick.out.find("\"decoder\""), std::string::npos);
    }
}

TEST(CliDecoder, BestReadsTheShippedCapturesAsTheDecoderDoes)
{
    const Output best =
        RunTool({"recognize", "--base", ShippedBase, "--decoder", "best", "--expect", "66730565", ShippedData.string()});
    ASSERT_EQ(best.status, 0) << best.err;
    const std::vector<std::string> lines = Lines(best.out);
    ASSERT_EQ(lines.size(), 20u);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "cap%03zu.bmp", n + 1);
        // cap009.bmp's is another number whose check digit holds.
        const std::string read = n + 1 == 9 ? "46030565\tERROR" : "66730565\tOK";
        EXPECT_EQ(lines[n], (ShippedData / name).string() + "\t" + read + "\tcheck:ok");
    }
    // cap009.bmp is the one that is not exactly the expected number, hence 19 of 20. Its
    // misreading 46030565 still satisfies the check digit, so the last count stays 0.
    EXPECT_EQ(Counts(best.err),
              "railnum: 20 of 20 pictures read, 19 exactly 66730565, 0 failures, 0 with a failing check digit");
}

TEST(CliDecoder, BestJsonHoldsTheDecodingAndEachDigitsConfidence)
{
    const nlohmann::json best = OnlyJson(Recognize("best", "json", Misread));
    const nlohmann::json pick = OnlyJson(Recognize("pick", "json", Misread));
    EXPECT_EQ(pick["text"], "66730000");
    EXPECT_EQ(best["text"], "66730565");
    EXPECT_EQ(best["verdict"], "OK");
    EXPECT_EQ(best["check_digit"], true);
    EXPECT_GE(best["elapsed_ms"], 0);
    // The scan and the peak picking's decisions on it, beside the decoder's.
    EXPECT_EQ(best["positions"], pick["positions"]);

    const nlohmann::json& decoder = best["decoder"];
    EXPECT_EQ(decoder["best"], "66730565");
    EXPECT_EQ(decoder["unchecked"], "66730565");
    const std::string runnerUp = decoder["runner_up"];
    EXPECT_EQ(runnerUp.size(), 8u);
    EXPECT_NE(runnerUp, "66730565");
    EXPECT_GT(decoder["margin"], 0);
    const std::vector<int> positions = decoder["positions"];
    ASSERT_EQ(positions.size(), 8u);
    // Starts at 1 to compare each position with the one before. At least 5 apart and rising, the
    // eight digits span 35 positions or more.
    for (std::size_t i = 1; i < positions.size(); ++i)
        EXPECT_GE(positions[i] - positions[i - 1], 5) << i;

    // Where the decoded digit is the nearest template, its confidence is the scan's there;
    // where another is nearer, 0.
    const std::vector<std::string> protocol = best["protocol"];
    ASSERT_EQ(protocol.size(), 8u);
    for (std::size_t i = 0; i < protocol.size(); ++i) {
        SCOPED_TRACE("digit " + std::to_string(i));
        const int digit = best["text"].get<std::string>()[i] - '0';
        const nlohmann::json& scanned = best["positions"].at(static_cast<std::size_t>(positions[i]));
        // A scan confidence above ConfidenceDisplayCap is shown as the cap. When the scan's
        // nearest symbol is not the decoded digit, the digit lost to another template there and
        // shows 0, whatever confidence the scan gave that other symbol.
        const int confidence = scanned["symbol"] == digit ? std::min(scanned["confidence"].get<int>(), ConfidenceDisplayCap) : 0;
        EXPECT_EQ(protocol[i], "Символ = " + std::to_string(digit) + " - Точность,% " + std::to_string(confidence));
    }
}

TEST(CliDecoder, ADigitsConfidenceIsHowFarItBeatsTheNearestOther)
{
    struct Case {
        const char* name;
        int digit;
        // Smaller is nearer. For 40 against 63 the lead is 23, which is 57.5 % of the digit's own
        // 40 and is expected as 58. A tie leaves no lead and a nearer rival would make it
        // negative; both are expected as 0.
        std::int32_t own;
        std::int32_t nearestOther;  // the other nine are farther
        std::int32_t confidence;
    } const cases[] = {
        {"nearest", 5, 40, 63, 58},
        {"tied with another", 5, 40, 40, 0},
        {"another nearer", 5, 63, 40, 0},
        {"the others out of reach", 0, 100, NoDistance, ComputeConfidence(100, NoDistance)},
        {"itself out of reach", 9, NoDistance, NoDistance, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTemplateDistances at;
        std::fill(std::begin(at.Of), std::end(at.Of), NoDistance);
        at.Of[c.digit] = c.own;
        at.Of[(c.digit + 3) % SymbolCount] = c.nearestOther;
        // A second rival one step farther shows that the nearest counts: for digit 5 the array
        // holds 40 at 5, 63 at 8 and 64 at 2. With NoDistance the step is skipped, as adding 1
        // would go past the out-of-reach value.
        if (c.nearestOther < NoDistance)
            at.Of[(c.digit + 7) % SymbolCount] = c.nearestOther + 1;
        EXPECT_EQ(DigitConfidence(at, c.digit), c.confidence);
    }
}

TEST(CliDecoder, AStripTooNarrowForEightDigitsReadsNothing)
{
    TTestFolder folder("railnum-decoder");
    // Eight digits at least 5 positions apart, as the JSON test expects, put the last at position
    // 35 or beyond, and strips this narrow offer no such place. Such a strip counts as a picture
    // without a number, not as a failure: the status stays 0.
    for (const int width : {4, 30}) {
        SCOPED_TRACE(width);
        const std::string file = folder.WritePicture("narrow.bmp", TPicture(width, 18, RgbColor(200, 200, 200)));
        const Output text = Recognize("best", "text", file);
        EXPECT_EQ(text.status, 0) << text.err;
        EXPECT_EQ(text.out, file + "\t\tERROR\tcheck:-\n");
        const nlohmann::json json = OnlyJson(Recognize("best", "json", file));
        EXPECT_EQ(json["protocol"], nlohmann::json::array());
        EXPECT_EQ(json["decoder"]["best"], "");
        EXPECT_EQ(json["decoder"]["positions"], nlohmann::json::array());
    }
}

TEST(CliDecoder, AnUnknownPickingIsRefused)
{
    // An empty value is refused like an unknown word and leaves two spaces in the message;
    // pick,best shows that a list is not taken either. Nothing may reach standard output.
    for (const std::string value : {"worst", "", "pick,best"}) {
        SCOPED_TRACE(value);
        const Output run = Recognize(value, "text", Misread);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Lines(run.err).at(0), "railnum: --decoder: " + value + " not in {pick,best}");
    }
}

// The digit in the "decoded" column of each table row, -1 where it is empty.
std::vector<int> DecodedColumn(const std::vector<std::string>& lines)
{
    // The column's cells are aligned to the right end of its heading. In the header the trace test
    // expects, decoded fills columns 30 to 36 counted from 0, so end is 37 and the digit stands at
    // 36.
    const std::size_t end = lines.at(1).find("decoded") + std::string("decoded").size();
    std::vector<int> decoded;
    for (std::size_t n = 2; n < lines.size(); ++n) {
        const char cell = lines[n].at(end - 1);
        EXPECT_TRUE(cell == ' ' || std::isdigit(static_cast<unsigned char>(cell))) << lines[n];
        EXPECT_EQ(lines[n].at(end), ' ') << lines[n];
        decoded.push_back(cell == ' ' ? -1 : cell - '0');
    }
    return decoded;
}

// The digits and positions the decoder gave, from its JSON.
std::vector<int> DecodedAtEveryPosition(const nlohmann::json& decoder, std::size_t positions)
{
    // -1 marks a position without a digit, as in DecodedColumn, so the two lists compare directly.
    // A decoder position at or beyond the given count throws in at.
    std::vector<int> decoded(positions, -1);
    const std::string best = decoder["best"];
    for (std::size_t i = 0; i < best.size(); ++i)
        decoded.at(decoder["positions"][i]) = best[i] - '0';
    return decoded;
}

TEST(CliDecoderTrace, TheTableAndJsonShowTheDecoderBesideThePeaks)
{
    const nlohmann::json decoder = OnlyJson(Recognize("best", "json", Misread))["decoder"];
    const Output text = RunTool({"trace", "--base", ShippedBase, Misread});
    ASSERT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> lines = Lines(text.out);
    ASSERT_EQ(lines.size(), 2u + 59u);
    // Margin and runner-up are taken from the JSON of recognize, so this checks that both commands
    // report one decoding without fixing those values here.
    EXPECT_EQ(lines[0], Misread + ": text 66730000, verdict ERROR, check digit fails, threshold 1; decoder 66730565 "
                                  "(margin " + MarginText(decoder["margin"]) + " %, runner-up " +
                            decoder["runner_up"].get<std::string>() + ")");
    EXPECT_EQ(lines[1], "position  confidence  symbol  decoded  decision");
    EXPECT_EQ(DecodedColumn(lines), DecodedAtEveryPosition(decoder, 59));

    const nlohmann::json json = OnlyJson(RunTool({"trace", "--base", ShippedBase, "--json", Misread}));
    EXPECT_EQ(json["text"], "66730000");
    EXPECT_EQ(json["decoder"], decoder);
    std::vector<int> decoded;
    for (const nlohmann::json& position : json["positions"])
        decoded.push_back(position["decoded"].is_null() ? -1 : position["decoded"].get<int>());
    EXPECT_EQ(decoded, DecodedAtEveryPosition(decoder, 59));
}

std::string Concatenated(const std::vector<const TXmlElement*>& elements)
{
    std::string text;
    for (const TXmlElement* element : elements)
        text += element->Text;
    return text;
}

// A missing attribute throws in at, and text that does not begin with a number throws in stod, so
// a malformed plot fails the test rather than giving 0.
double Number(const TXmlElement* element, const char* attribute)
{
    return std::stod(element->Attributes.at(attribute));
}

TEST(CliDecoderTrace, ThePlotMarksTheDecodersDigitsBesideThePeaks)
{
    TTestFolder folder("railnum-decoder");
    const std::string plot = folder.Path("plot.svg");
    const nlohmann::json json = OnlyJson(RunTool({"trace", "--base", ShippedBase, "--json", "--plot", plot, Misread}));
    const TXmlDocument svg = ReadXml(ReadFile(plot));
    ASSERT_EQ(svg.Fault, "");
    EXPECT_EQ(Concatenated(svg.OfClass("peak-label")), "66730000");
    EXPECT_EQ(Concatenated(svg.OfClass("decoded-label")), "66730565");
    ASSERT_EQ(svg.OfClass("decoded").size(), 8u);
    ASSERT_EQ(svg.OfClass("decoder-reading").size(), 1u);
    EXPECT_NE(svg.OfClass("decoder-reading")[0]->Text.find("66730565"), std::string::npos);

    // Each digit under its window position, on the axis the accepted peaks lie on.
    std::vector<int> accepted;
    for (const nlohmann::json& position : json["positions"])
        if (position["accepted"])
            accepted.push_back(position["position"]);
    const std::vector<const TXmlElement*> peaks = svg.OfClass("peak");
    ASSERT_EQ(peaks.size(), accepted.size());
    // Plot units per window position, from the first and the last accepted peak; it needs two
    // accepted peaks at different positions. With peaks at positions 10 and 50 drawn at 100 and
    // 500 it is 10, and a digit at position 20 belongs at 200.
    const double perPosition =
        (Number(peaks.back(), "cx") - Number(peaks.front(), "cx")) / (accepted.back() - accepted.front());
    const std::vector<const TXmlElement*> labels = svg.OfClass("decoded-label");
    for (std::size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE("digit " + std::to_string(i));
        const int position = json["decoder"]["positions"][i];
        EXPECT_NEAR(Number(labels[i], "x"), Number(peaks.front(), "cx") + (position - accepted.front()) * perPosition,
                    1e-6);
    }
}

TEST(CliDecoderTrace, ThePlotOfAStripWithoutAReadingSaysSo)
{
    TTestFolder folder("railnum-decoder");
    const std::string file = folder.WritePicture("narrow.bmp", TPicture(30, 18, RgbColor(200, 200, 200)));
    const std::string plot = folder.Path("plot.svg");
    const Output run = RunTool({"trace", "--base", ShippedBase, "--plot", plot, file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.out).at(0), file + ": text (none), verdict ERROR, not 8 digits, threshold 1; decoder (none)");
    const TXmlDocument svg = ReadXml(ReadFile(plot));
    ASSERT_EQ(svg.Fault, "");
    EXPECT_TRUE(svg.OfClass("decoded").empty());
    // The element is there even without a reading and says none, while no decoded marks are drawn.
    ASSERT_EQ(svg.OfClass("decoder-reading").size(), 1u);
    EXPECT_NE(svg.OfClass("decoder-reading")[0]->Text.find("none"), std::string::npos);
}

} // namespace
