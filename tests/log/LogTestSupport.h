#pragma once

// For the log's tests: wagons, each different from the others in every field, a check
// that one came back whole, a folder of a test's own, and SQL run on a SQLite file behind
// the log's back.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "log/WagonLog.h"

// The k-th test wagon (k from 1): every third unread, every other with a crop, 0..3 candidates.
inline TNewWagon TestWagon(int k)
{
    TNewWagon wagon;
    wagon.Source = "camera-" + std::to_string(k % 3);
    wagon.Number = k % 3 == 0 ? "" : std::to_string(31800000 + k);
    wagon.Confidence = k % 3 == 0 ? 0 : 50 + k % 50;
    wagon.Frames = 10 + k;
    wagon.FramesRead = 5 + k;
    wagon.FramesAgreeing = 2 + k;
    for (int c = 0; c < k % 4; ++c)
        wagon.Candidates.push_back({std::to_string(31800000 + k + c), 100.5 * (4 - c) + k, 3 - c});
    wagon.First = {"frame " + std::to_string(10 * k), 10 * k, 1'700'000'000'000 + 1000 * k};
    wagon.Last = {"frame " + std::to_string(10 * k + 9), 10 * k + 9, 1'700'000'000'000 + 1000 * k + 900};
    if (k % 2 == 1)
        for (int b = 0; b < 300 + k; ++b)
            wagon.Crop.push_back(static_cast<unsigned char>(b * 7 + k));  // zero bytes among them
    return wagon;
}

// The crop is compared only when the call gives it.
inline void ExpectSameWagon(const TNewWagon& expected, const TLoggedWagon& logged, bool withCrop)
{
    const TNewWagon& got = logged.Wagon;
    EXPECT_EQ(got.Source, expected.Source);
    EXPECT_EQ(got.Number, expected.Number);
    EXPECT_EQ(got.Confidence, expected.Confidence);
    EXPECT_EQ(got.Frames, expected.Frames);
    EXPECT_EQ(got.FramesRead, expected.FramesRead);
    EXPECT_EQ(got.FramesAgreeing, expected.FramesAgreeing);
    ASSERT_EQ(got.Candidates.size(), expected.Candidates.size());
    for (std::size_t c = 0; c < expected.Candidates.size(); ++c) {
        EXPECT_EQ(got.Candidates[c].Text, expected.Candidates[c].Text);
        EXPECT_EQ(got.Candidates[c].Weight, expected.Candidates[c].Weight);
        EXPECT_EQ(got.Candidates[c].Frames, expected.Candidates[c].Frames);
    }
    EXPECT_EQ(got.First.Name, expected.First.Name);
    EXPECT_EQ(got.First.Index, expected.First.Index);
    EXPECT_EQ(got.First.Time, expected.First.Time);
    EXPECT_EQ(got.Last.Name, expected.Last.Name);
    EXPECT_EQ(got.Last.Index, expected.Last.Index);
    EXPECT_EQ(got.Last.Time, expected.Last.Time);
    EXPECT_EQ(logged.HasCrop, !expected.Crop.empty());
    if (withCrop)
        EXPECT_EQ(got.Crop, expected.Crop);
    else
        EXPECT_TRUE(got.Crop.empty());
}

// A fresh temporary folder, removed with the object.
class TLogTestFolder {
public:
    TLogTestFolder()
    {
        std::string path = (std::filesystem::temp_directory_path() / "railnum-log-XXXXXX").string();
        if (::mkdtemp(path.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder");
        root_ = path;
    }
    ~TLogTestFolder() { std::filesystem::remove_all(root_); }
    TLogTestFolder(const TLogTestFolder&) = delete;
    TLogTestFolder& operator=(const TLogTestFolder&) = delete;

    std::string Path(const std::string& name) const { return (root_ / name).string(); }

private:
    std::filesystem::path root_;
};

// Runs `sql` on the SQLite file at `path`: SQLite's complaint, or empty when it went well.
inline std::string SqliteSql(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::string complaint;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        complaint = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return complaint;
}
