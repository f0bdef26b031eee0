#include "Railnum.h"

#include <ostream>

#include <CLI/CLI.hpp>

#include "ExitCode.h"
#include "Recognize.h"

namespace {

constexpr const char* ExitStatusHelp =
    "Exit status:\n"
    "  0  every picture was read\n"
    "  1  usage error, or the template base is missing, unreadable or not 60080 bytes\n"
    "  2  some pictures could not be read (each is reported; the others were read)\n";

} // namespace

int RunRailnum(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    CLI::App app("Reads the digits of railway wagon numbers from small BMP pictures by template matching.",
                 "railnum");
    app.set_version_flag("--version", "railnum " RAILNUM_VERSION);
    app.footer(ExitStatusHelp);
    app.require_subcommand(1);

    TRecognizeOptions recognize;
    CLI::App* recognizeCommand =
        app.add_subcommand("recognize", "Recognise each picture and print its text and verdict, one line per file");
    recognizeCommand->add_option("--base", recognize.BaseFile, "Template base file (60080 bytes)")
        ->capture_default_str();
    recognizeCommand->add_option("--threshold", recognize.Threshold, "Confidence threshold in per cent, 1 to 200")
        ->check(CLI::Range(1, 200))
        ->capture_default_str();
    recognizeCommand->add_option("--expect", recognize.Expected, "Number the verdict compares the text with")
        ->capture_default_str();
    recognizeCommand->add_flag("--json", recognize.Json,
                               "One JSON object per file: file, text, verdict, elapsed_ms, protocol, positions");
    recognizeCommand->add_option("FILE", recognize.Files, "BMP pictures")->required();
    recognizeCommand->footer(ExitStatusHelp);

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

    if (recognizeCommand->parsed())
        return RunRecognize(recognize, out, err);
    return ExitFailure;
}
