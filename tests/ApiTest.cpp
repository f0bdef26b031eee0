// The library's interface against the tool's own internals: the same reads of the
// shipped captures and the test frames, with the templates, the line model and both,
// the tool's refusals of bases and models, and pixel buffers checked before they are
// read.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <railnum/railnum.h>

#include "CommandTest.h"
#include "cli/Read.h"
#include "cli/ReadReport.h"
#include "platform/BmpFile.h"
#include "reader/FrameFile.h"
#include "reader/FrameReader.h"
#include "reader/LineNet.h"
#include "reader/WagonFusion.h"
#include "strip/TemplateBase.h"

namespace {

namespace fs = std::filesystem;

const std::string DataDir = RAILNUM_DATA_DIR;
const std::string FramesDir = std::string(RAILNUM_TEST_DATA_DIR) + "/frames";
// Built during static initialisation from DataDir, which has to stay declared above it: objects of
// one source file are initialised in the order they are declared.
const std::string ModelFile = DataDir + "/" + railnum::DefaultLineModelName();

std::vector<std::string> Captures()
{
    std::vector<std::string> files;
    // The numbers are padded to three digits: 7 takes "00" and gives cap007.bmp, 12 takes "0" and
    // gives cap012.bmp.
    for (int k = 1; k <= 20; ++k)
        files.push_back(DataDir + "/cap" + std::string(k < 10 ? "00" : "0") + std::to_string(k) + ".bmp");
    return files;
}

std::vector<std::string> TestFrames()
{
    std::vector<std::string> files;
    // Everything in the folder but .csv files is taken for a frame, so another kind of file put
    // there would be loaded as one too.
    for (const fs::directory_entry& entry : fs::directory_iterator(FramesDir))
        if (entry.path().extension() != ".csv")
            files.push_back(entry.path().string());
    // A directory iterator promises no order. ApiWagon needs one, as it splits the frames as a
    // sequence and takes the first four files for one wagon.
    std::sort(files.begin(), files.end());
    return files;
}

// The message the tool's loader gives for the file.
std::string ToolBaseRefusal(const std::string& file)
{
    try {
        LoadCompleteBase(file);
    } catch (const TBaseFileError& error) {
        return error.what();
    }
    // The file was loaded. An empty message holds none of the faults the test searches for, so the
    // test fails there.
    return "";
}

// Ties each decoder choice of the library to the tool's picking it is compared with.
struct TDecoderCase {
    railnum::Decoder decoder;
    TPicking picking;
};
constexpr TDecoderCase Decoders[] = {{railnum::Decoder::Pick, TPicking::Peaks},
                                     {railnum::Decoder::Best, TPicking::Decoder}};

// What `railnum recognize` reports for the picture, expecting 66730565.
TPictureRecognition ToolRecognition(const std::string& file, TPicking picking, std::int32_t threshold = ThresholdMin)
{
    // Loaded anew for each call, because a workspace keeps rows of the pictures it read and a
    // shared one could let an earlier capture affect the next read.
    TRecognizerWorkspace workspace = LoadCompleteBase(DataDir + "/baza.dat");
    return RecognizePicture(*workspace, LoadBmpFile(file), threshold, TestNumber, picking);
}

// Leaves out the tool's verdict and elapsed time. One tool result made with an expected number can
// thus be compared with library reads made without one; matchesExpected is checked by the tests
// themselves.
void ExpectSameRead(const railnum::Recognition& read, const TPictureRecognition& tool)
{
    const TReadReport& report = tool.Read;
    EXPECT_EQ(read.text, report.Text);
    EXPECT_EQ(read.checkDigit, railnum::CheckDigitOf(report.Text));
    // An assertion rather than an expectation, since the loop indexes both lists by the library's
    // size. It leaves this helper only; the calling test goes on.
    ASSERT_EQ(read.positions.size(), report.Positions.size());
    for (std::size_t k = 0; k < read.positions.size(); ++k) {
        EXPECT_EQ(read.positions[k].position, report.Positions[k].Position);
        EXPECT_EQ(read.positions[k].confidence, report.Positions[k].Entry.Confidence);
        EXPECT_EQ(read.positions[k].symbol, report.Positions[k].Entry.Symbol);
        // The tool's verdict has several values and the library's a single flag: any verdict other
        // than Accepted has to show as false.
        EXPECT_EQ(read.positions[k].accepted, report.Positions[k].Verdict == TPickVerdict::Accepted);
    }
    EXPECT_EQ(read.protocol, tool.Protocol);
    // Both have a decoding or neither has: this keeps the dereference of tool.Decoding below valid
    // once read.decoder is known to be set.
    ASSERT_EQ(read.decoder.has_value(), tool.Decoding.has_value());
    if (!read.decoder)
        return;
    const TDecoding& decoding = *tool.Decoding;
    EXPECT_EQ(read.decoder->best, decoding.Best.Text);
    EXPECT_EQ(read.decoder->runnerUp, decoding.RunnerUp.Text);
    EXPECT_EQ(read.decoder->unchecked, decoding.Unchecked.Text);
    EXPECT_EQ(read.decoder->margin, RoundedMeasure(decoding.Margin));
    // The line above goes through RoundedMeasure on the tool's side; this one checks against the
    // raw margin, so a fault in the rounding itself would show. A margin of 12.346 given as 12.35
    // is off by 0.004 and passes.
    EXPECT_NEAR(read.decoder->margin, decoding.Margin, 0.005);
    const std::vector<int> positions(decoding.Best.Positions.begin(), decoding.Best.Positions.end());
    // With no reading the library has to give an empty list, whatever Best.Positions holds.
    EXPECT_EQ(read.decoder->positions, decoding.Best.Text.empty() ? std::vector<int>{} : positions);
}

// The protocol is one line a digit of the text: of the accepted positions when the
// peaks told the digits, else of the decoder's.
void ExpectProtocolOfTheDigits(const railnum::Recognition& read)
{
    ASSERT_EQ(read.protocol.size(), read.text.size());
    if (read.decoder) {
        // For the decoder only the text and the number of lines are checked here; ExpectSameRead
        // compares the lines themselves with the tool's.
        EXPECT_EQ(read.text, read.decoder->best);
        return;
    }
    std::size_t line = 0;
    for (const railnum::Position& position : read.positions) {
        if (position.accepted) {
            // The line index moves on at accepted positions only, so the nth accepted position is
            // matched with the nth line. More accepted positions than lines make at() throw, which
            // fails the test instead of reading past the end.
            EXPECT_EQ(read.protocol.at(line++), ProtocolLine({position.confidence, position.symbol}));
        }
    }
}

// The two overloads bring the library's box and OpenCV's rectangle to one order of sides, so that
// they can be compared and printed as plain lists.
std::vector<int> Sides(const railnum::Box& box)
{
    return {box.x, box.y, box.width, box.height};
}

std::vector<int> Sides(const cv::Rect& box)
{
    return {box.x, box.y, box.width, box.height};
}

void ExpectSameLines(const std::vector<railnum::LineRead>& lines, const std::vector<TCandidateRead>& tool)
{
    // Stops before the loop when the counts differ, since tool[k] is indexed by the library's
    // size.
    ASSERT_EQ(lines.size(), tool.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        SCOPED_TRACE("candidate " + std::to_string(k));
        const railnum::LineRead& line = lines[k];
        const TNumberLine& found = tool[k].Line;
        EXPECT_EQ(line.text, tool[k].Text);
        EXPECT_EQ(line.checkDigit, railnum::CheckDigitOf(tool[k].Text));
        EXPECT_EQ(line.confidence, tool[k].Confidence);
        EXPECT_EQ(line.votes, tool[k].Votes);
        EXPECT_EQ(Sides(line.box), Sides(found.Box));
        // The three measures are compared as rounded to two decimals, so a pitch of 13.104 has to
        // come out as 13.1. The score below is compared unrounded.
        EXPECT_EQ(line.digitHeight, RoundedMeasure(found.DigitHeight));
        EXPECT_EQ(line.pitch, RoundedMeasure(found.Pitch));
        EXPECT_EQ(line.slant, RoundedMeasure(found.Slant));
        EXPECT_NEAR(line.digitHeight, found.DigitHeight, 0.005);
        EXPECT_EQ(line.lightOnDark, found.LightOnDark);
        EXPECT_EQ(line.marks, found.Marks);
        EXPECT_EQ(line.score, found.Score);
    }
}

// The picture's pixels laid out in the format, each row padded by `padding` bytes, the
// last one too short to hold its padding.
struct TLaidOut {
    std::vector<std::uint8_t> bytes;
    // Points into the heap block of bytes. Moving the struct hands that block over and keeps the
    // pointer valid, but the buffer of a copy would still point at the bytes of the original.
    railnum::PixelBuffer buffer;
};

TLaidOut LayOut(const TPicture& picture, railnum::PixelFormat format, std::size_t padding)
{
    const std::size_t channels = format == railnum::PixelFormat::Grey ? 1 : 3;
    const std::size_t row = static_cast<std::size_t>(picture.Width()) * channels;
    const std::size_t stride = row + padding;
    TLaidOut laidOut;
    // The padding after the last row is left off, so the last pixel ends at the last byte: 63 by
    // 18 in RGB with 5 bytes of padding has a stride of 194 and takes 194 * 18 - 5 = 3,487 bytes.
    // The filler 0xA5 would show up as wrong levels if a reader took padding for pixels.
    laidOut.bytes.assign(stride * static_cast<std::size_t>(picture.Height()) - padding, 0xA5);
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const std::uint32_t colour = picture.Pixel(x, y);
            // Red lies in the lowest byte: a colour of 0x332211 splits into red 0x11, green 0x22
            // and blue 0x33.
            const std::uint8_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
            std::uint8_t* pixel = &laidOut.bytes[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * channels];
            switch (format) {
            // Grey takes the red channel alone, with no weighting of the three, which is what lets
            // a grey buffer of a colour capture read as the capture itself.
            case railnum::PixelFormat::Grey: pixel[0] = red; break;
            case railnum::PixelFormat::Rgb: pixel[0] = red, pixel[1] = green, pixel[2] = blue; break;
            case railnum::PixelFormat::Bgr: pixel[0] = blue, pixel[1] = green, pixel[2] = red; break;
            }
        }
    // Taken once bytes has its final size: a later growth could move the block and leave the
    // pointer dangling.
    laidOut.buffer = {laidOut.bytes.data(), laidOut.bytes.size(), picture.Width(), picture.Height(), stride, format};
    return laidOut;
}

// A grey frame as a picture of grey pixels, to be laid out in any format.
TPicture PictureOfGrey(const cv::Mat& grey)
{
    TPicture picture(grey.cols, grey.rows);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x) {
            const std::uint8_t level = grey.at<std::uint8_t>(y, x);
            // With the three channels equal, the level is the same whichever channel a layout
            // keeps or puts first, so one frame can be laid out in every format without loss.
            picture.SetPixel(x, y, RgbColor(level, level, level));
        }
    return picture;
}

constexpr railnum::PixelFormat Formats[] = {railnum::PixelFormat::Grey, railnum::PixelFormat::Rgb,
                                            railnum::PixelFormat::Bgr};

TEST(ApiCheckDigit, TellsTheThreeCases)
{
    using railnum::CheckDigit;
    // Digits are weighted 2, 1, 2, 1 and so on, and the digits of the products are summed. For
    // 6673056 that is 3 + 6 + 5 + 3 + 0 + 5 + 3 = 25, and 5 more reach 30, so 66730565 holds. For
    // 6673000 the sum is 17, which needs a 3 where 66730000 has 0. The other rows are of the wrong
    // length or hold a letter.
    const std::pair<const char*, CheckDigit> cases[] = {
        {"66730565", CheckDigit::Holds},          {"66730000", CheckDigit::Fails},
        {"070569", CheckDigit::NotEightDigits},   {"", CheckDigit::NotEightDigits},
        {"6673056a", CheckDigit::NotEightDigits}, {"667305650", CheckDigit::NotEightDigits},
    };
    for (const auto& [text, check] : cases)
        EXPECT_EQ(railnum::CheckDigitOf(text), check) << text;
}

TEST(ApiRecognize, ReadsEveryShippedCaptureAsTheTool)
{
    const railnum::Base base(DataDir + "/baza.dat");
    // Counts the reads in which the decoder's text differs from that of a plain call, to prove
    // after the loop that the comparison had such cases.
    std::size_t decodedOtherwise = 0;
    for (const std::string& file : Captures())
        for (const TDecoderCase& decoder : Decoders) {
            SCOPED_TRACE(file + (decoder.decoder == railnum::Decoder::Best ? " best" : " pick"));
            const TPictureRecognition tool = ToolRecognition(file, decoder.picking);
            // The threshold of 1 is set against ToolRecognition's default of ThresholdMin: the two
            // have to be the same value for the reads to be comparable.
            const railnum::Recognition read = railnum::Recognize(base, file, {1, "66730565", decoder.decoder});
            ExpectSameRead(read, tool);
            ExpectProtocolOfTheDigits(read);
            // The left side is an optional, and an empty one is unequal to either bool, so this
            // also requires that a result was given.
            EXPECT_EQ(read.matchesExpected, tool.Read.Verdict == "OK");
            // The engine reads red: a grey buffer of the red channel reads the same.
            for (const railnum::PixelFormat format : Formats) {
                // Five bytes of padding make the stride differ from the row length, so a reader
                // that ignored the stride would drift by five more bytes with each row.
                const TLaidOut laidOut = LayOut(LoadBmpFile(file), format, 5);
                ExpectSameRead(railnum::Recognize(base, laidOut.buffer, {1, std::nullopt, decoder.decoder}), tool);
            }
            // The first operand limits the count to reads that carry a decoding; the bool adds 0
            // or 1.
            decodedOtherwise += read.decoder && read.text != railnum::Recognize(base, file).text;
        }
    EXPECT_GT(decodedOtherwise, 0u);  // the decoder is compared where it reads otherwise than the peaks too
    EXPECT_EQ(railnum::Recognize(base, DataDir + "/cap001.bmp").text, "66730565");
    // Without an expected number the answer is absent, which differs from false.
    EXPECT_FALSE(railnum::Recognize(base, DataDir + "/cap001.bmp").matchesExpected.has_value());
    EXPECT_EQ(railnum::Recognize(base, DataDir + "/cap020.bmp").checkDigit, railnum::CheckDigit::Fails);
    EXPECT_EQ(railnum::Recognize(base, DataDir + "/cap009.bmp").checkDigit, railnum::CheckDigit::NotEightDigits);
}

TEST(ApiRecognize, TakesTheToolsThresholdsAndExpectedNumbersAndRefusesOthers)
{
    const railnum::Base base(DataDir + "/baza.dat");
    // Refusing 0 and 201 here while 1 and 200 are taken below pins both ends of the range.
    for (const int threshold : {0, 201, -5}) {
        SCOPED_TRACE(threshold);
        EXPECT_THROW(railnum::Recognize(base, DataDir + "/cap001.bmp", {threshold, std::nullopt}), railnum::Error);
    }
    for (const int threshold : {1, 60, 200}) {
        SCOPED_TRACE(threshold);
        ExpectSameRead(railnum::Recognize(base, DataDir + "/cap001.bmp", {threshold, std::nullopt}),
                       ToolRecognition(DataDir + "/cap001.bmp", TPicking::Peaks, threshold));
    }
    // An empty string is not the same as no expected number: it is refused along with letters, a
    // leading space and a sign.
    for (const char* expected : {"", "abc", "6673056a", " 66730565", "+1"}) {
        SCOPED_TRACE(expected);
        EXPECT_THROW(railnum::Recognize(base, DataDir + "/cap001.bmp", {1, expected}), railnum::Error);
    }
    // A single digit is a valid expected number although it is no whole wagon number; it simply
    // does not match.
    EXPECT_EQ(railnum::Recognize(base, DataDir + "/cap001.bmp", {1, "0"}).matchesExpected, false);
}

// Every test frame read by `read` from its file and from its pixels in each layout, as
// the tool's reader `tool` reads its pixels. Gives the tool's reads.
template <class Read, class ToolRead>
std::vector<TFrameRead> ExpectTestFramesReadAsTheTool(const Read& read, const ToolRead& tool)
{
    std::vector<TFrameRead> toolReads;
    for (const std::string& file : TestFrames()) {
        SCOPED_TRACE(file);
        const cv::Mat grey = LoadFrame(file);
        // The reference points into toolReads and would dangle if the vector grew, but nothing is
        // added to it again before the next frame.
        const TFrameRead& expected = toolReads.emplace_back(tool(grey));
        std::vector<railnum::FrameRead> reads = {read(file)};
        // The laid out copy is a temporary that lives to the end of the full expression, so its
        // pixels are there for the whole read.
        for (const railnum::PixelFormat format : Formats)
            reads.push_back(read(LayOut(PictureOfGrey(grey), format, 3).buffer));
        for (const railnum::FrameRead& frame : reads) {
            EXPECT_EQ(frame.found, expected.Found);
            // The number is given only when one was found, while the text below keeps the best
            // line's reading in either case.
            EXPECT_EQ(frame.number, expected.Found ? expected.Best.Text : "");
            EXPECT_EQ(frame.text, expected.Best.Text);
            EXPECT_EQ(frame.checkDigit, railnum::CheckDigitOf(expected.Best.Text));
            EXPECT_EQ(frame.confidence, expected.Best.Confidence);
            // A box depends on there being a candidate line, not on a number having been found.
            EXPECT_EQ(frame.box.has_value(), !expected.Candidates.empty());
            // Looks at both sides so that a mismatch, already reported by the line above, does not
            // go on to dereference an empty box.
            if (frame.box && !expected.Candidates.empty()) {
                EXPECT_EQ(Sides(*frame.box), Sides(expected.Best.Line.Box));
            }
            ExpectSameLines(frame.candidates, expected.Candidates);
            // Compares whole results with the read from the file, the first in the list, so a
            // field not named above cannot differ between layouts unnoticed.
            EXPECT_TRUE(frame == reads.front()) << "the file and its pixels in any layout read alike";
        }
    }
    return toolReads;
}

template <class Predicate>
std::size_t FramesWhere(const std::vector<TFrameRead>& reads, const Predicate& predicate)
{
    // The count comes back as a signed difference type; the cast lets the tests compare it with 0u
    // without mixing signs.
    return static_cast<std::size_t>(std::count_if(reads.begin(), reads.end(), predicate));
}

bool NumberFound(const TFrameRead& read)
{
    return read.Found;
}

bool SeveralLinesRead(const TFrameRead& read)
{
    return read.Candidates.size() > 1;
}

TEST(ApiReadFrame, ReadsEveryTestFrameAsTheTool)
{
    const std::vector<std::string> baseFiles = {DataDir + "/frames.dat"};
    const railnum::FrameBases bases(baseFiles);
    std::vector<TRecognizerWorkspace> toolBases;
    for (const std::string& file : baseFiles)
        toolBases.push_back(LoadCompleteBase(file));
    // The library's lambda is generic because the helper calls it with a file name and with a
    // pixel buffer, and each has to reach its own overload of ReadFrame.
    const std::vector<TFrameRead> tool =
        ExpectTestFramesReadAsTheTool([&](const auto& frame) { return railnum::ReadFrame(bases, frame); },
                                      [&](const cv::Mat& grey) { return ReadFrame(toolBases, grey); });
    // The comparison covers numbers found, not only frames of none, and frames of more
    // than one line read.
    EXPECT_GT(FramesWhere(tool, NumberFound), 0u);
    EXPECT_GT(FramesWhere(tool, SeveralLinesRead), 0u);
}

TEST(ApiLineModel, ReadsEveryTestFrameAsTheTool)
{
    const railnum::LineModel model(ModelFile);
    const TLineNet net(ModelFile);
    const std::vector<TFrameRead> tool =
        ExpectTestFramesReadAsTheTool([&](const auto& frame) { return railnum::ReadFrame(model, frame); },
                                      [&](const cv::Mat& grey) { return ReadFrame(net, grey); });
    // Lines the network read, whether the model finds their numbers or not.
    EXPECT_GT(FramesWhere(tool, SeveralLinesRead), 0u);
    // The threshold comes from a file beside the model, so this checks that both loaders take the
    // same value from it.
    EXPECT_EQ(model.threshold(), net.Threshold());
}

TEST(ApiLineModel, ReadsEveryTestFrameWithTheBasesAsTheTool)
{
    const railnum::FrameBases bases({DataDir + "/frames.dat"});
    const std::vector<TRecognizerWorkspace> toolBases = {LoadCompleteBase(DataDir + "/frames.dat")};
    const railnum::LineModel model(ModelFile);
    const TLineNet net(ModelFile);
    // This overload takes the bases and the model together; the tool's side is built from the same
    // two files, so a difference can come only from the reading.
    ExpectTestFramesReadAsTheTool([&](const auto& frame) { return railnum::ReadFrame(bases, model, frame); },
                                  [&](const cv::Mat& grey) { return ReadFrame(toolBases, net, grey); });
}

TEST(ApiLineModel, CopiesReadFromThreadsAtOnceAsTheModelAlone)
{
    const railnum::LineModel model(ModelFile);
    std::vector<railnum::FrameRead> alone;
    for (const std::string& file : TestFrames())
        alone.push_back(railnum::ReadFrame(model, file));
    // All four lists exist before the first thread starts and the outer vector is not resized
    // afterwards, so the references the threads hold stay valid. Each thread writes to its own
    // list only, which needs no lock.
    std::vector<std::vector<railnum::FrameRead>> byThread(4);
    std::vector<std::thread> threads;
    // The model is copied in this thread as the lambda is made; each thread then reads with the
    // copy it owns. TestFrames sorts its names, so the reads of each thread line up with those
    // made alone.
    for (std::vector<railnum::FrameRead>& reads : byThread)
        threads.emplace_back([&reads, copy = model] {
            for (const std::string& file : TestFrames())
                reads.push_back(railnum::ReadFrame(copy, file));
        });
    // Every thread has to be joined before the lists are compared, as they are still being written
    // until then; destroying a thread that was not joined would also end the program.
    for (std::thread& thread : threads)
        thread.join();
    for (const std::vector<railnum::FrameRead>& reads : byThread)
        EXPECT_TRUE(reads == alone);
}

TEST(ApiLineModel, TheDefaultIsTheToolsModel)
{
    EXPECT_EQ(railnum::DefaultLineModelName(), LineNetModelName);
}

// The message the frame reader's loader gives for the model.
std::string ToolModelRefusal(const std::string& file)
{
    try {
        const TLineNet net(file);
    } catch (const TLineNetError& error) {
        return error.what();
    }
    // The model was loaded. The empty message then fails the search for the expected fault.
    return "";
}

TEST(ApiLineModel, RefusesWhatTheToolRefusesWithItsMessage)
{
    const TTestFolder folder("railnum-api");
    const std::string model = ReadFile(ModelFile);
    // `bytes` as the model `name`.onnx, `threshold` in its threshold file.
    const auto withThreshold = [&](const std::string& name, const std::string& bytes, const std::string& threshold) {
        // The threshold file shares the model's name up to the extension. The model copied as
        // alone.onnx gets none, and its refusal has to name alone.threshold.
        folder.WriteBytes(name + ".threshold", threshold);
        return folder.WriteBytes(name + ".onnx", bytes);
    };
    struct Case {
        const char* name;
        std::string file;
        const char* fault;  // in the message
    };
    const Case cases[] = {
        {"missing", folder.Path("missing.onnx"), "missing.onnx"},
        {"folder", folder.Root().string(), "line model"},
        {"no threshold file", folder.WriteBytes("alone.onnx", model), "alone.threshold"},
        {"threshold a word", withThreshold("word", model, "high\n"), "word.threshold: not a number from 0 to 1"},
        {"threshold above 1", withThreshold("above", model, "1.5\n"), "above.threshold: not a number from 0 to 1"},
        {"no model", withThreshold("text", "not a model\n", "0.5\n"), "text.onnx: OpenCV cannot run it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = ToolModelRefusal(c.file);
        // The expected fault is looked for in the tool's message and the library's message is then
        // compared with the whole of it, so the two cannot agree on a wrong refusal.
        EXPECT_NE(message.find(c.fault), std::string::npos) << message;
        try {
            railnum::LineModel refused(c.file);
            // Reached only when the constructor did not throw.
            ADD_FAILURE() << "loaded";
        } catch (const railnum::Error& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

// Two results are equal when all their fields are: a change to any one field, down to
// a line among the candidates, makes them differ.
template <class Result>
void ExpectEveryFieldCounts(const Result& result, const std::vector<std::function<void(Result&)>>& changes)
{
    EXPECT_TRUE(result == Result(result));
    for (std::size_t k = 0; k < changes.size(); ++k) {
        SCOPED_TRACE("field " + std::to_string(k));
        // Each change starts from a fresh copy of the original, so that exactly one change is
        // tested at a time and an earlier one cannot hide a field the comparison leaves out.
        Result changed = result;
        changes[k](changed);
        EXPECT_FALSE(changed == result);
        // Checked apart from ==, so that the two operators have to agree.
        EXPECT_TRUE(changed != result);
    }
}

TEST(ApiResults, CompareEqualWhenEveryFieldIs)
{
    const railnum::Box box{1, 2, 3, 4};
    ExpectEveryFieldCounts<railnum::Box>(box, {[](auto& b) { ++b.x; }, [](auto& b) { ++b.y; },
                                              [](auto& b) { ++b.width; }, [](auto& b) { ++b.height; }});
    // The values follow the order in which the fields are declared. A field added to the struct
    // needs a change in the list below as well, or leaving it out of the comparison would go
    // unnoticed.
    railnum::LineRead line{"75646083", railnum::CheckDigit::Holds, 21, 2, box, 24.5, 13.1, 0.1, false, 8, 7.5};
    ExpectEveryFieldCounts<railnum::LineRead>(
        line, {[](auto& l) { l.text += "0"; }, [](auto& l) { l.checkDigit = railnum::CheckDigit::Fails; },
               [](auto& l) { ++l.confidence; }, [](auto& l) { ++l.votes; }, [](auto& l) { ++l.box.x; },
               [](auto& l) { l.digitHeight += 0.01; }, [](auto& l) { l.pitch += 0.01; },
               [](auto& l) { l.slant += 0.01; }, [](auto& l) { l.lightOnDark = true; }, [](auto& l) { ++l.marks; },
               [](auto& l) { l.score += 0.01; }});
    // Holds the same line twice: dropping one changes only the length of the list, and raising
    // marks in the last one changes only a nested field. Both have to make the frames differ.
    const railnum::FrameRead frame{true, "75646083", "75646083", railnum::CheckDigit::Holds, 21, box, {line, line}};
    ExpectEveryFieldCounts<railnum::FrameRead>(
        frame, {[](auto& f) { f.found = false; }, [](auto& f) { f.number.clear(); }, [](auto& f) { f.text += "0"; },
                [](auto& f) { f.checkDigit = railnum::CheckDigit::Fails; }, [](auto& f) { ++f.confidence; },
                [](auto& f) { f.box.reset(); }, [](auto& f) { f.candidates.pop_back(); },
                [](auto& f) { ++f.candidates.back().marks; }});

    const railnum::Position position{3, 75, 6, true};
    ExpectEveryFieldCounts<railnum::Position>(
        position, {[](auto& p) { ++p.position; }, [](auto& p) { ++p.confidence; }, [](auto& p) { ++p.symbol; },
                   [](auto& p) { p.accepted = false; }});
    const railnum::Decoding decoding{"66730565", "66730573", "66730565", 12.5, {1, 9, 17}};
    ExpectEveryFieldCounts<railnum::Decoding>(
        decoding, {[](auto& d) { d.best.clear(); }, [](auto& d) { d.runnerUp.clear(); },
                   [](auto& d) { d.unchecked.clear(); }, [](auto& d) { d.margin += 0.01; },
                   [](auto& d) { d.positions.back() = 18; }});
    // Several changes set fixed values, so the starting values have to differ from them:
    // matchesExpected is true against false, the second symbol is 6 against 0, and the margin is
    // 12.5 against 0. Starting from the same value would make the test fail.
    const railnum::Recognition recognition{"66730565", railnum::CheckDigit::Holds, true, {position, position},
                                           {"Символ = 6 - Точность,% 75"}, decoding};
    ExpectEveryFieldCounts<railnum::Recognition>(
        recognition, {[](auto& r) { r.text.clear(); }, [](auto& r) { r.checkDigit = railnum::CheckDigit::Fails; },
                      [](auto& r) { r.matchesExpected = false; }, [](auto& r) { r.positions[1].symbol = 0; },
                      [](auto& r) { r.protocol.clear(); }, [](auto& r) { r.decoder->margin = 0; },
                      [](auto& r) { r.decoder.reset(); }});

    const railnum::WagonCandidate candidate{"75646083", 41.5, 2};
    ExpectEveryFieldCounts<railnum::WagonCandidate>(
        candidate, {[](auto& c) { c.text.clear(); }, [](auto& c) { c.weight += 0.01; }, [](auto& c) { ++c.frames; }});
    const railnum::Wagon wagon{"75646083", 4, 2, 2, 100, {candidate}};
    ExpectEveryFieldCounts<railnum::Wagon>(
        wagon, {[](auto& w) { w.number.reset(); }, [](auto& w) { ++w.frames; }, [](auto& w) { ++w.framesRead; },
                [](auto& w) { ++w.framesAgreeing; }, [](auto& w) { ++w.confidence; },
                [](auto& w) { w.candidates[0].frames = 1; }});
    // Braces alone do not tell the type, so the template argument has to be named here.
    ExpectEveryFieldCounts<railnum::WagonSpan>({2, 5}, {[](auto& s) { ++s.first; }, [](auto& s) { ++s.last; }});
}

TEST(ApiWagon, FusesAndSplitsAsTheTool)
{
    // The vector's type is spelled out to choose the constructor that takes loaded bases rather
    // than file names.
    const railnum::FrameBases bases(std::vector<railnum::Base>{railnum::Base(DataDir + "/frames.dat")});
    std::vector<railnum::FrameRead> reads;
    std::vector<TWagonFrameRead> toolReads;
    const std::vector<TRecognizerWorkspace> toolBases = {LoadCompleteBase(DataDir + "/frames.dat")};
    for (const std::string& file : TestFrames()) {
        reads.push_back(railnum::ReadFrame(bases, file));
        // The tool's wagon code works on a reduced form of a frame's read, while the library takes
        // its own frame reads as they are; both lists keep the same frame order.
        toolReads.push_back(WagonFrameReadOf(ReadFrame(toolBases, LoadFrame(file))));
    }

    // Both sides get the same gap of 3, and the spans they give are indices into lists of equal
    // length, which is why they can be compared directly.
    const std::vector<TWagonSpan> toolSpans = SplitWagons(toolReads, 3);
    const std::vector<railnum::WagonSpan> spans = railnum::SplitWagons(reads, 3);
    ASSERT_EQ(spans.size(), toolSpans.size());
    for (std::size_t k = 0; k < spans.size(); ++k) {
        EXPECT_EQ(spans[k].first, toolSpans[k].First);
        EXPECT_EQ(spans[k].last, toolSpans[k].Last);
    }

    // The first wagon's four frames, two of which find its number.
    const std::vector<railnum::FrameRead> first(reads.begin(), reads.begin() + 4);
    // Taking four frames needs at least four files in the folder, and the first four names in
    // sorted order have to belong to one wagon.
    const TFusedWagon tool = FuseWagon(std::vector<TWagonFrameRead>(toolReads.begin(), toolReads.begin() + 4));
    const railnum::Wagon wagon = railnum::FuseWagon(first);
    EXPECT_EQ(wagon.number, std::optional<std::string>("75646083"));
    // The tool gives an empty string where the library gives no number; value_or brings the two to
    // one form.
    EXPECT_EQ(wagon.number.value_or(""), tool.Number);
    EXPECT_EQ(wagon.frames, tool.Frames);
    EXPECT_EQ(wagon.framesRead, tool.FramesRead);
    EXPECT_EQ(wagon.framesAgreeing, tool.FramesAgreeing);
    EXPECT_EQ(wagon.confidence, tool.Confidence);
    ASSERT_EQ(wagon.candidates.size(), tool.Candidates.size());
    for (std::size_t k = 0; k < wagon.candidates.size(); ++k) {
        EXPECT_EQ(wagon.candidates[k].text, tool.Candidates[k].Text);
        // Weights are compared exactly: the same reads in the same order are expected to give the
        // same floating-point sums.
        EXPECT_EQ(wagon.candidates[k].weight, tool.Candidates[k].Weight);
        EXPECT_EQ(wagon.candidates[k].frames, tool.Candidates[k].Frames);
    }
    // No frames at all is valid input: it gives a wagon without a number and no spans rather than
    // an error.
    EXPECT_FALSE(railnum::FuseWagon({}).number.has_value());
    EXPECT_TRUE(railnum::SplitWagons({}).empty());
}

TEST(ApiBase, RefusesWhatTheToolRefusesWithItsMessage)
{
    const TTestFolder folder("railnum-api");
    const std::string whole = ReadFile(DataDir + "/baza.dat");
    struct Case {
        const char* name;
        std::string file;
        const char* fault;  // in the message
    };
    // The sizes sit around the exact one: 6,008 bytes are a tenth of a base, one template of ten,
    // and the long file has a single byte too many, 60,081. For the folder only the start of the
    // message is looked for.
    const Case cases[] = {
        {"missing", folder.Path("missing.dat"), "missing.dat"},
        {"short", folder.WriteBytes("short.dat", whole.substr(0, 6008)), "6008 bytes, not a base of 60080 bytes"},
        {"long", folder.WriteBytes("long.dat", whole + "x"), "longer than a base of 60080 bytes"},
        {"empty", folder.WriteBytes("empty.dat", ""), "0 bytes"},
        {"folder", folder.Root().string(), "template base"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = ToolBaseRefusal(c.file);
        ASSERT_NE(message.find(c.fault), std::string::npos) << message;
        try {
            railnum::Base base(c.file);
            ADD_FAILURE() << "loaded";
        } catch (const railnum::Error& error) {
            EXPECT_EQ(error.what(), message);
        }
        // A whole base stands before the faulty one, so a set has to be refused for any bad member
        // and not just for its first.
        EXPECT_THROW(railnum::FrameBases(std::vector<std::string>{DataDir + "/frames.dat", c.file}), railnum::Error);
    }
    // An empty set is refused by both constructors, the one that takes file names and the one that
    // takes loaded bases.
    EXPECT_THROW(railnum::FrameBases(std::vector<std::string>{}), railnum::Error);
    EXPECT_THROW(railnum::FrameBases(std::vector<railnum::Base>{}), railnum::Error);
}

TEST(ApiFiles, RefusesPicturesAndFramesWithTheLoadersMessages)
{
    const railnum::Base base(DataDir + "/baza.dat");
    const railnum::FrameBases bases({DataDir + "/frames.dat"});
    const TTestFolder folder("railnum-api");
    const std::string missing = folder.Path("missing.bmp");
    const std::string notAFrame = folder.WriteBytes("text.png", "not a frame");
    // Gives the text of a railnum::Error, or "no error", which none of the expectations below
    // accepts. An exception of another type is not caught and fails the test.
    const auto message = [](auto&& read) {
        try {
            read();
        } catch (const railnum::Error& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    // The name appears twice: the library puts the file before the message, and the loader's own
    // message names it again.
    EXPECT_EQ(message([&] { railnum::Recognize(base, missing); }), missing + ": Cannot open file " + missing);
    EXPECT_EQ(message([&] { railnum::Recognize(base, notAFrame); }), notAFrame + ": Bitmap image is not valid");
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the message begins with the folder's path.
    EXPECT_EQ(message([&] { railnum::Recognize(base, folder.Root().string()); }).rfind(folder.Root().string() + ": ", 0), 0u);
    const railnum::LineModel model(ModelFile);
    // One entry for each way of reading a frame: with bases, with the model and with both. Each
    // has to name the file it could not load.
    const std::function<void(const std::string&)> frameReaders[] = {
        [&](const std::string& file) { railnum::ReadFrame(bases, file); },
        [&](const std::string& file) { railnum::ReadFrame(model, file); },
        [&](const std::string& file) { railnum::ReadFrame(bases, model, file); },
    };
    for (const auto& readFrame : frameReaders) {
        EXPECT_EQ(message([&] { readFrame(missing); }).rfind(missing + ": ", 0), 0u);
        EXPECT_EQ(message([&] { readFrame(notAFrame); }).rfind(notAFrame + ": ", 0), 0u);
    }
}

TEST(ApiPixelBuffer, RefusesBuffersThatDoNotHoldTheirPixels)
{
    const railnum::Base base(DataDir + "/baza.dat");
    const railnum::FrameBases bases({DataDir + "/frames.dat"});
    const railnum::LineModel model(ModelFile);
    const std::function<railnum::FrameRead(const railnum::PixelBuffer&)> frameReaders[] = {
        [&](const railnum::PixelBuffer& frame) { return railnum::ReadFrame(bases, frame); },
        [&](const railnum::PixelBuffer& frame) { return railnum::ReadFrame(model, frame); },
        [&](const railnum::PixelBuffer& frame) { return railnum::ReadFrame(bases, model, frame); },
    };
    std::vector<std::function<void(const railnum::PixelBuffer&)>> readers = {
        [&](const railnum::PixelBuffer& picture) { railnum::Recognize(base, picture); }};
    // The strip reader comes first and the three frame readers after it, so that each faulty
    // buffer below is tried on all four.
    readers.insert(readers.end(), std::begin(frameReaders), std::end(frameReaders));
    // Gives 3,456 bytes, while 63 by 18 pixels in RGB with a stride of 189 need 3,402. That layout
    // would fit, so most cases below fail by the one value they change.
    const std::vector<std::uint8_t> bytes(64 * 18 * 3, 128);
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    using railnum::PixelFormat;
    struct Case {
        const char* name;
        railnum::PixelBuffer buffer;
        const char* fault;  // in the message
    };
    // One byte short is 17 * 189 + 188 = 3,401, and 19 rows would need 3,591 of the 3,456 bytes.
    // With the huge stride, 17 strides do not fit a size_t, so the size needed cannot simply be
    // multiplied out. The buffer of 2^27 pixels is also far too short, yet the message has to name
    // the pixel count, so that limit has to be checked before the length.
    const Case cases[] = {
        {"left unset", {}, "no pixels"},
        {"no data", {nullptr, size, 63, 18, 189, PixelFormat::Rgb}, "no pixels"},
        {"no columns", {data, size, 0, 18, 189, PixelFormat::Rgb}, "at least one"},
        {"negative height", {data, size, 63, -1, 189, PixelFormat::Rgb}, "at least one"},
        {"stride under a row", {data, size, 63, 18, 188, PixelFormat::Rgb}, "less than a row"},
        {"grey stride under a row", {data, size, 63, 18, 62, PixelFormat::Grey}, "less than a row"},
        {"a byte short", {data, 17 * 189 + 188, 63, 18, 189, PixelFormat::Rgb}, "less than the 3402"},
        {"too tall for its size", {data, size, 63, 19, 189, PixelFormat::Rgb}, "less than"},
        {"stride past memory", {data, size, 63, 18, std::size_t(-1) / 4, PixelFormat::Rgb}, "past the end"},
        {"too many pixels", {data, size, 1 << 14, 1 << 13, std::size_t{1} << 14, PixelFormat::Grey}, "more than"},
        {"unknown format", {data, size, 63, 18, 189, static_cast<PixelFormat>(7)}, "pixel format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& read : readers) {
            try {
                read(c.buffer);
                ADD_FAILURE() << "read";
            } catch (const railnum::Error& error) {
                const std::string message = error.what();
                // Both the prefix and the fault are required: the first tells the caller that the
                // buffer was refused, the second that it was refused for the reason of this case.
                EXPECT_EQ(message.rfind("pixel buffer: ", 0), 0u) << message;
                EXPECT_NE(message.find(c.fault), std::string::npos) << message;
            }
        }
    }
    // A picture wider than the BMP loader takes, which a frame may be.
    const std::vector<std::uint8_t> wide(40000, 200);
    const railnum::PixelBuffer row{wide.data(), wide.size(), 40000, 1, 40000, PixelFormat::Grey};
    // The row is a valid buffer of 40,000 bytes, so the refusal comes from its width as a strip
    // picture. The frame readers below have to take the same row without an error and find no
    // number in its even grey.
    EXPECT_THROW(railnum::Recognize(base, row), railnum::Error);
    for (const auto& readFrame : frameReaders)
        EXPECT_FALSE(readFrame(row).found);
}

} // namespace
