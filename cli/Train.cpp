#include "Train.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "BmpFile.h"
#include "CaptureRenderer.h"
#include "ExitCode.h"
#include "Messages.h"
#include "OutputFile.h"
#include "PictureInput.h"
#include "RegularFile.h"
#include "TemplateBase.h"
#include "Trainer.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* LabelsFileName = "labels.csv";

// Far more than the rows of any set of captures; a larger labels.csv is refused.
constexpr std::size_t MaxLabelsBytes = std::size_t{1} << 26;

// A labels.csv that exists but cannot be read.
class TLabelsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// labels.csv beside the pictures: a header, then "file,number" rows. None when the
// folder has no such file; a FIFO or a device in its place is refused, not waited on.
std::map<std::string, std::string> ReadLabels(const fs::path& folder)
{
    const std::string fileName = (folder / LabelsFileName).string();
    const TRegularFile file = OpenRegularFile(fileName);
    if (!file.Fault.empty()) {
        std::error_code missing;
        if (!fs::exists(fs::symlink_status(fileName, missing)))
            return {};
        throw TLabelsError(fileName + ": " + file.Fault);
    }
    std::vector<unsigned char> bytes;
    const TReadOutcome outcome = ReadUpTo(file.Descriptor.Get(), bytes, MaxLabelsBytes + 1);
    if (outcome.Error != 0)
        throw TLabelsError(fileName + ": " + std::strerror(outcome.Error));
    if (bytes.size() > MaxLabelsBytes)
        throw TLabelsError(fileName + ": longer than " + std::to_string(MaxLabelsBytes) + " bytes");

    std::map<std::string, std::string> labels;
    std::istringstream text(std::string(bytes.begin(), bytes.end()));
    std::string line;
    std::getline(text, line);  // header
    while (std::getline(text, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t comma = line.find(',');
        if (comma != std::string::npos)
            labels[line.substr(0, comma)] = line.substr(comma + 1);
    }
    return labels;
}

bool AllDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string Rate(const TTrainingScore& score, std::size_t pictures)
{
    std::ostringstream text;
    text << score.Exact << " of " << pictures << " exact";
    if (pictures > 0)
        text << " (" << (100 * score.Exact + pictures / 2) / pictures << " %)";
    return text.str();
}

} // namespace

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
    if (!faults.empty() || !fs::is_directory(options.Folder, notFolder)) {
        Report(err, faults.empty() ? options.Folder + ": not a folder" : faults.front());
        return ExitBadInput;
    }
    // Training may take hours: a base that could not be written is found out first. The
    // base it starts from may be replaced, since it is read whole before the write.
    try {
        std::vector<std::string> inputs = files;
        inputs.push_back((fs::path(options.Folder) / LabelsFileName).string());
        RefuseOutputOverInputs(options.Out, inputs);
        CheckOutputFileWritable(options.Out);
    } catch (const TOutputFileError& error) {
        Report(err, error.what());
        return ExitFailure;
    }

    std::map<std::string, std::string> labels;
    try {
        labels = ReadLabels(options.Folder);
    } catch (const TLabelsError& error) {
        Report(err, error.what());
        return ExitBadInput;
    }
    std::vector<TLabelledPicture> training;
    std::vector<TLabelledPicture> heldOut;
    int status = ExitSuccess;
    const auto every = static_cast<std::size_t>(options.HeldOutEvery);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string name = fs::path(files[i]).filename().string();
        const auto labelled = labels.find(name);
        const std::string label = labelled != labels.end() ? labelled->second : LabelFromFileName(name);
        if (!AllDigits(label)) {
            Report(err, files[i] + ": no label (labels.csv has none, and the name does not begin with it)");
            status = ExitBadInput;
            continue;
        }
        try {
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

    TRecognizerWorkspace start;
    try {
        if (options.Initial.empty()) {
            TDigitFont font(DefaultFontFile);
            for (int digit = 0; digit < SymbolCount; ++digit)
                start->Templates[digit] = RenderTemplate(font, static_cast<char>('0' + digit));
        } else {
            start = LoadCompleteBase(options.Initial);
        }
    } catch (const std::exception& error) {
        Report(err, error.what());
        return ExitFailure;
    }

    const unsigned jobs = options.Jobs == 0 ? std::max(1u, std::thread::hardware_concurrency()) : options.Jobs;
    const std::size_t trainingCount = training.size();
    const TTrainingScore heldOutBefore = EvaluateTemplates(start->Templates, heldOut, options.Threshold, jobs);
    TTemplateTrainer trainer(std::move(training), start->Templates, options.Threshold, jobs);
    out << "training on " << trainingCount << " pictures, " << heldOut.size() << " held out\n";
    out << "start: training " << Rate(trainer.Score(), trainingCount) << ", held out "
        << Rate(heldOutBefore, heldOut.size()) << '\n';
    for (int step : options.Steps) {
        const int kept = trainer.RunPass(step);
        out << "step " << step << ": " << kept << " changes kept, training " << Rate(trainer.Score(), trainingCount)
            << '\n';
    }

    try {
        WriteOutputFile(options.Out, EncodeSymbolBase(trainer.Templates()));
    } catch (const TOutputFileError& error) {
        Report(err, error.what());
        return ExitFailure;
    }
    const TTrainingScore heldOutAfter = EvaluateTemplates(trainer.Templates(), heldOut, options.Threshold, jobs);
    out << "wrote " << EscapeControls(options.Out) << "; held out " << Rate(heldOutAfter, heldOut.size()) << '\n';
    return status;
}
