#include "Railnum.h"

#include <unistd.h>

#include <iostream>
#include <map>
#include <ostream>

#include <CLI/CLI.hpp>

#include "BaseCommands.h"
#include "ExitCode.h"
#include "Recognize.h"
#include "Trace.h"
#include "Train.h"

namespace {

constexpr const char* ExitStatusHelp =
    "Exit status:\n"
    "  0  success\n"
    "  1  usage error, or nothing could be done (a template base missing, unreadable or\n"
    "     not 60080 bytes; an output that cannot be written)\n"
    "  2  bad input: some pictures or folders could not be read (each is reported, the\n"
    "     others were read), or base info found a damaged base\n";

void AddBaseOption(CLI::App& command, std::string& base)
{
    command.add_option("--base", base, "Template base file (60080 bytes)")->capture_default_str();
}

void AddThresholdOption(CLI::App& command, std::int32_t& threshold)
{
    command.add_option("--threshold", threshold, "Confidence threshold in per cent, 1 to 200")
        ->check(CLI::Range(1, 200))
        ->capture_default_str();
}

CLI::App* AddCommand(CLI::App& app, const char* name, const char* description)
{
    CLI::App* command = app.add_subcommand(name, description);
    command->footer(ExitStatusHelp);
    return command;
}

} // namespace

int RunRailnum(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    CLI::App app("Reads the digits of railway wagon numbers from small BMP pictures by template matching.",
                 "railnum");
    app.set_version_flag("--version", "railnum " RAILNUM_VERSION);
    app.footer(ExitStatusHelp);
    app.require_subcommand(1);

    TRecognizeOptions recognize;
    bool json = false;
    CLI::App* recognizeCommand = AddCommand(
        app, "recognize", "Recognise pictures and folders of pictures: text, verdict and check digit per file");
    AddBaseOption(*recognizeCommand, recognize.BaseFile);
    AddThresholdOption(*recognizeCommand, recognize.Threshold);
    recognizeCommand->add_option("--expect", recognize.Expected, "Number the verdict compares the text with")
        ->capture_default_str();
    const std::map<std::string, TOutputFormat> formats = {
        {"text", TOutputFormat::Text}, {"json", TOutputFormat::Json}, {"csv", TOutputFormat::Csv}};
    recognizeCommand
        ->add_option("--format", recognize.Format,
                     "text: file, text, verdict, check:ok|fail|- per line; json: one object per line with the "
                     "protocol and every position; csv: a header, then file,text,verdict,check_digit,elapsed_ms,error")
        ->transform(CLI::CheckedTransformer(formats, CLI::ignore_case));
    recognizeCommand->add_flag("--json", json, "The same as --format json");
    recognizeCommand->add_option("--jobs", recognize.Jobs, "Worker threads (default: every core)")
        ->check(CLI::Range(1u, 1024u));
    recognizeCommand->add_option("FILE", recognize.Inputs, "BMP pictures, or folders of them (sorted by name)")
        ->required();

    TTraceOptions trace;
    CLI::App* traceCommand =
        AddCommand(app, "trace", "Show the whole scan of one picture: every position and why it was taken or not");
    AddBaseOption(*traceCommand, trace.BaseFile);
    AddThresholdOption(*traceCommand, trace.Threshold);
    traceCommand->add_flag("--json", trace.Json, "JSON instead of a table");
    traceCommand->add_option("--plot", trace.PlotFile, "Also draw the scan as an SVG picture");
    traceCommand->add_option("FILE", trace.File, "BMP picture")->required();

    CLI::App* baseCommand = AddCommand(app, "base", "Look into a template base file");
    baseCommand->require_subcommand(1);
    std::string infoFile;
    CLI::App* infoCommand = AddCommand(*baseCommand, "info", "Widths, heights and damage of the ten records");
    infoCommand->add_option("FILE", infoFile, "Template base file")->required();
    TBaseRenderOptions render;
    CLI::App* renderCommand = AddCommand(*baseCommand, "render", "Draw the ten templates side by side, enlarged");
    renderCommand->add_option("FILE", render.File, "Template base file")->required();
    renderCommand->add_option("--out", render.Out, "Picture to write: .png or .svg")->required();
    renderCommand->add_option("--scale", render.Scale, "Pixels per template pixel")
        ->check(CLI::Range(1, 32))
        ->capture_default_str();

    TTrainOptions train;
    CLI::App* trainCommand = AddCommand(
        app, "train",
        "Train a template base on labelled captures. A picture's label is labels.csv's number for it "
        "(rows file,number after a header) or else the digits its file name begins with (66730565_2.bmp)");
    trainCommand->add_option("--out", train.Out, "Base file to write")->required();
    trainCommand->add_option("--init", train.Initial,
                             "Base to start from (default: the digits as Liberation Sans Narrow Bold draws them)");
    trainCommand->add_option("--steps", train.Steps, "Intensity steps, one pass each")
        ->delimiter(',')
        ->capture_default_str();
    AddThresholdOption(*trainCommand, train.Threshold);
    trainCommand->add_option("--held-out-every", train.HeldOutEvery,
                             "Every n-th picture by name is held out of training and only evaluated (0: none)")
        ->check(CLI::Range(0, 1000))
        ->capture_default_str();
    trainCommand->add_option("--jobs", train.Jobs, "Worker threads (default: every core)")->check(CLI::Range(1u, 1024u));
    trainCommand->add_option("FOLDER", train.Folder, "Folder of labelled BMP captures")->required();

    // CLI11 would only say that a command is required.
    if (argc > 1 && argv[1][0] != '-') {
        try {
            app.get_subcommand(argv[1]);
        } catch (const CLI::OptionNotFound&) {
            err << "railnum: unknown command " << argv[1] << "\nRun with --help for more information.\n";
            return ExitFailure;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error, out, err);  // prints the help, the version or the fault
        return code == 0 ? ExitSuccess : ExitFailure;
    }

    if (recognizeCommand->parsed()) {
        if (json)
            recognize.Format = TOutputFormat::Json;
        recognize.ExpectGiven = recognizeCommand->count("--expect") > 0;
        recognize.Progress = &err == &std::cerr && isatty(STDERR_FILENO);
        return RunRecognize(recognize, out, err);
    }
    if (traceCommand->parsed())
        return RunTrace(trace, out, err);
    if (infoCommand->parsed())
        return RunBaseInfo(infoFile, out, err);
    if (renderCommand->parsed())
        return RunBaseRender(render, out, err);
    if (trainCommand->parsed())
        return RunTrain(train, out, err);
    return ExitFailure;
}
