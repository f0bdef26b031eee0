/*
 * Pins down the label format from both ends: rows go through LabelsText into a TLabels and must
 * come back equal, while hand-written texts check what the parser accepts and what it refuses.
 * Accepted input is compared as a whole row list through RowsOf. Refused input must throw
 * TLabelsError from the constructor, with the exact message.
 */
#include "platform/LabelsFile.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using TRows = std::vector<std::pair<std::string, std::string>>;

// Keeps order and repeated names, so one equality check catches a lost, merged or reordered row.
TRows RowsOf(const TLabels& labels)
{
    TRows rows;
    for (std::size_t k = 0; k < labels.Size(); ++k)
        rows.emplace_back(labels.Row(k).File, labels.Row(k).Number);
    return rows;
}

// What the data tools write, the readers read back, whatever the names hold.
TEST(LabelsFile, WrittenRowsReadBackInOrder)
{
    // The names hold a comma, quotes and a line break, which break the format unless quoted;
    // cap001.bmp comes twice, so Size must count both rows while Find picks 75646083.
    const TRows rows = {{"cap001.bmp", "66730565"},
                        {"a,b.bmp", "1"},
                        {"say \"x\".bmp", "2"},
                        {"two\nlines.bmp", "3"},
                        {"cap001.bmp", "75646083"}};
    const TLabels labels(LabelsText(rows), "labels.csv");
    EXPECT_EQ(RowsOf(labels), rows);
    EXPECT_EQ(labels.Find("cap001.bmp"), "75646083") << "a later row of a name wins";
    EXPECT_EQ(labels.Find("frames/a,b.bmp"), "1") << "by its base name";
    EXPECT_EQ(labels.Find("missing.bmp"), std::nullopt);
}

TEST(LabelsFile, TakesAHeaderOrNoneBlankLinesCrLfAndSpacesAroundNumbers)
{
    struct Case {
        const char* name;
        const char* text;
        TRows rows;
    } const cases[] = {
        {"header", "file,number\na.bmp,1\n", {{"a.bmp", "1"}}},
        {"no header", "a.bmp,1\nb.bmp,2", {{"a.bmp", "1"}, {"b.bmp", "2"}}},
        {"CRLF and blank lines", "\r\nfile,number\r\n\r\na.bmp, 7 \r\n\n", {{"a.bmp", "7"}}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RowsOf(TLabels(c.text, "l.csv")), c.rows);
    }
}

TEST(LabelsFile, RefusesTheWholeFileForOneBadRow)
{
    // Row numbers in the messages count the header: x1 sits in the first data row yet is reported
    // as row 2.
    struct Case {
        const char* text;
        const char* refusal;
    } const cases[] = {
        {"a.bmp,1\nb.bmp\n", "l.csv: row 2: not two fields file,number"},
        {"a.bmp,1,2\n", "l.csv: row 1: not two fields file,number"},
        {"file,number\na.bmp,x1\n", "l.csv: row 2: the number x1 is not all digits"},
        {"file,number\na.bmp,\n", "l.csv: row 2: the number  is not all digits"},
        {"\"a.bmp,1\n", "l.csv: a quoted field that does not end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            TLabels(c.text, "l.csv");
            // Reached only when the constructor did not throw; the failure is non-fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "taken";
        } catch (const TLabelsError& error) {
            EXPECT_STREQ(error.what(), c.refusal);
        }
    }
}

} // namespace
