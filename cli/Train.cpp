/*
 * Trains a template base from a folder of labelled BMP pictures and tells of the progress line by
 * line. RunTrain lists the folder, makes sure the output can be written, pairs each picture with a
 * label from labels.csv or from its file name, and splits the pictures into a training and a
 * held-out set. RunTraining does the work and calls back into TTrainLines. A picture that cannot
 * be used is reported and skipped, but it still shows in the exit code.
 */
#include "cli/Train.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ExitCode.h"
#include "PictureInput.h"
#include "cli/Messages.h"
#include "engine/WagonNumber.h"
#include "platform/BmpFile.h"
#include "platform/LabelsFile.h"
#include "platform/OutputFile.h"
#include "strip/TemplateBase.h"
#include "training/TrainingRun.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* LabelsFileName = "labels.csv";

// labels.csv beside the pictures (LabelsFile.h). None when the folder has no such file;
// a FIFO or a device in its place is refused, not waited on.
TLabels ReadLabels(const fs::path& folder)
{
    const fs::path fileName = folder / LabelsFileName;
    std::error_code missing;
    // The link itself is examined, not its target, so a dangling link counts as present and goes
    // on to TLabels instead of passing for a folder without labels.
    if (!fs::exists(fs::symlink_status(fileName, missing)))
        return {};
    return TLabels(fileName.string());
}

std::string Rate(const TTrainingScore& score, std::size_t pictures)
{
    std::ostringstream text;
    text << score.Exact << " of " << pictures << " exact";
    // Whole percent, rounded to nearest by adding half the divisor: 2 of 3 gives (200 + 1) / 3 =
    // 67. With no pictures the percentage is left out, which also avoids dividing by zero.
    if (pictures > 0)
        text << " (" << (100 * score.Exact + pictures / 2) / pictures << " %)";
    return text.str();
}

// The lines `railnum train` prints as the training goes.
class TTrainLines final : public TTrainingReport {
public:
    TTrainLines(std::ostream& out, std::size_t training, std::size_t heldOut, std::string baseFile)
        : out_(out), training_(training), heldOut_(heldOut), baseFile_(std::move(baseFile))
    {
    }

    void Started(const TTrainingScore& training, const TTrainingScore& heldOut) override
    {
        out_ << "training on " << training_ << " pictures, " << heldOut_ << " held out\n";
        out_ << "start: training " << Rate(training, training_) << ", held out " << Rate(heldOut, heldOut_) << '\n';
    }
    void PassDone(int step, int kept, const TTrainingScore& training) override
    {
        out_ << "step " << step << ": " << kept << " changes kept, training " << Rate(training, training_) << '\n';
    }
    void Finished(const TTrainingScore& heldOut) override
    {
        out_ << "wrote " << EscapeControls(baseFile_) << "; held out " << Rate(heldOut, heldOut_) << '\n';
    }

private:
    std::ostream& out_;
    std::size_t training_;
    std::size_t heldOut_;
    std::string baseFile_;
};

} // namespace

// Takes the leading ASCII digits of the name without its folder: "12345678_2.bmp" gives
// "12345678", "wagon.bmp" an empty string. The length is not checked.
std::string LabelFromFileName(const std::string& fileName)
{
    const std::string name = fs::path(fileName).filename().string();
    std::size_t end = 0;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9')
        ++end;
    return name.substr(0, end);
}

int RunTrain(const TTrainOptions& options, std::ostream& out, std::ostream& err)
{
    std::vector<std::string> faults;
    const std::vector<std::string> files = ExpandInputs({options.Folder}, faults);
    std::error_code notFolder;
    // A single file can be expanded without a fault, hence the separate test for a folder. When
    // there are faults, only the first is reported.
    if (!faults.empty() || !fs::is_directory(options.Folder, notFolder)) {
        Report(err, faults.empty() ? options.Folder + ": not a folder" : faults.front());
        return ExitBadInput;
    }
    // Training may take hours: a base that could not be written is found out first. The
    // base it starts from may be replaced, since it is read whole before the write.
    try {
        std::vector<std::string> inputs = files;
        // labels.csv is an input as well, though it is not among the listed pictures, so it is
        // added to keep the new base from replacing it.
        inputs.push_back((fs::path(options.Folder) / LabelsFileName).string());
        RefuseOutputOverInputs(options.Out, inputs);
        CheckOutputFileWritable(options.Out);
    } catch (const TOutputFileError& error) {
        Report(err, error.what());
        return ExitFailure;
    }

    TLabels labels;
    try {
        labels = ReadLabels(options.Folder);
    } catch (const TLabelsError& error) {
        Report(err, error.what());
        return ExitBadInput;
    }
    std::vector<TLabelledPicture> training;
    std::vector<TLabelledPicture> heldOut;
    int status = ExitSuccess;
    // 0 holds nothing out. With 5, indexes 4, 9, 14 and so on are held out; with 1, all of them,
    // which leaves nothing to train on and ends in the error below.
    const auto every = static_cast<std::size_t>(options.HeldOutEvery);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string name = fs::path(files[i]).filename().string();
        const std::optional<std::string_view> labelled = labels.Find(name);
        // An entry in labels.csv wins over the digits in the name.
        const std::string label = labelled ? std::string(*labelled) : LabelFromFileName(name);
        if (!IsDecimalDigits(label)) {
            Report(err, files[i] + ": no label (labels.csv has none, and the name does not begin with it)");
            // The run goes on with the other pictures; this status is returned at the end even
            // when the training succeeds.
            status = ExitBadInput;
            continue;
        }
        try {
            // The split goes by the index in the file list, skipped files included, so one
            // unusable picture does not move the others between the sets. The test for 0 comes
            // first because it guards the remainder.
            TLabelledPicture picture{LoadBmpFile(files[i]), label, {}};
            (every > 0 && i % every == every - 1 ? heldOut : training)
                .push_back(std::move(picture));
        } catch (const TPictureError& error) {
            Report(err, files[i] + ": " + error.what());
            status = ExitBadInput;
        }
    }
    if (training.empty()) {
        Report(err, options.Folder + ": no labelled picture to train on");
        return ExitBadInput;
    }

    TTrainingRequest request;
    if (!options.Initial.empty()) {
        try {
            request.Initial = LoadCompleteBase(options.Initial);
        } catch (const std::exception& error) {
            Report(err, error.what());
            return ExitFailure;
        }
    }
    request.Steps = options.Steps;
    request.Threshold = options.Threshold;
    // 0 jobs means one per hardware thread; hardware_concurrency may itself return 0 when the
    // number is unknown, hence the minimum of 1.
    request.Threads = options.Jobs == 0 ? std::max(1u, std::thread::hardware_concurrency()) : options.Jobs;
    request.Out = options.Out;
    // Must be built before the call below, while `training` still has its size: the vector is
    // moved away there.
    TTrainLines lines(out, training.size(), heldOut.size(), options.Out);
    try {
        RunTraining(request, std::move(training), heldOut, lines);
    } catch (const TFontError& error) {
        Report(err, error.what());
        return ExitFailure;
    } catch (const TOutputFileError& error) {
        Report(err, error.what());
        return ExitFailure;
    }
    // Not simply success: it is ExitBadInput when a picture was skipped, although the base has
    // been written.
    return status;
}
