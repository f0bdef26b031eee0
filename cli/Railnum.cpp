/*
 * Parses the command line and runs the one command it names. Each Add...Command function adds a
 * subcommand to the parser and returns it with a closure that runs it on the parsed options;
 * RunCommand builds them all, parses, and calls the closure of the subcommand that was given. The
 * commands on camera frames run through function pointers where the caller supplies them, and
 * otherwise the process is replaced by railnum-frames. Both entry points end in Finished, which
 * flushes the output and turns a failed write into a failing status.
 */
#include "cli/Railnum.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include <CLI/CLI.hpp>

#include "DescriptorOutput.h"
#include "ExitCode.h"
#include "cli/BaseCommands.h"
#include "cli/FramesCommands.h"
#include "cli/Messages.h"
#include "cli/Read.h"
#include "cli/Recognize.h"
#include "cli/Trace.h"
#include "cli/Train.h"
#include "cli/Wagons.h"
#include "engine/WagonNumber.h"
#include "reader/DigitHeights.h"
#include "strip/TemplateBase.h"

namespace {

const std::string SharedFooter =
    "Exit status:\n"
    "  0  success\n"
    "  1  usage error, or nothing could be done (a template base missing, unreadable or\n"
    "     not " + std::to_string(SymbolBaseSize) + " bytes; an output that cannot be written, standard output included)\n"
    "  2  bad input: some pictures or folders could not be read (each is reported, the\n"
    "     others were read), or base info found a damaged base\n"
    "\n"
    "Without --base the default template bases are taken from the first data folder\n"
    "that holds them: the one $RAILNUM_DATA_DIR names, then share/railnum of the\n"
    "installation (../share/railnum from the tool's folder), then, for a tool run from\n"
    "the build tree it was built in, the data folder of its source tree. A name given\n"
    "with --base is used as given.\n"
    "\n"
    "File names in text output and in messages have control characters escaped: \\\\,\n"
    "\\t, \\n, \\r, and \\xHH for any other control character or byte that is not UTF-8.\n";

// Upper bound of --jobs, checked while parsing, before a command starts any threads.
constexpr long MaxJobs = 1024;

constexpr const char* MoreInformation = "Run with --help for more information.";

// A whole number written in decimal, within [least, most].
CLI::Validator WholeNumberIn(long least, long most)
{
    // Serves both as the validator's description and in its message, and is copied into the
    // lambda, which outlives this call.
    const std::string range = std::to_string(least) + ".." + std::to_string(most);
    return CLI::Validator(
        [least, most, range](std::string& text) -> std::string {
            // The sign is set aside for the digit test only; strtol below gets the whole text.
            const bool sign = !text.empty() && (text[0] == '-' || text[0] == '+');
            const std::string digits = text.substr(sign ? 1 : 0);
            if (!IsDecimalDigits(digits))
                return text + " is not a whole number";
            // strtol reports overflow only through errno and never clears it, so it is zeroed
            // first. A number of 30 digits comes back clamped to the largest long, and ERANGE is
            // what tells it from a true value. With bounds 1 and 1024, "2000" gives "2000 is
            // outside 1..1024".
            errno = 0;
            const long value = std::strtol(text.c_str(), nullptr, 10);
            if (errno == ERANGE || value < least || value > most)
                return text + " is outside " + range;
            return {};
        },
        range);
}

// Checks the text but leaves it as text, so that leading zeros of a wagon number are kept.
CLI::Validator DigitsOnly()
{
    return CLI::Validator(
        [](std::string& text) -> std::string {
            if (!IsDecimalDigits(text))
                return text + " is not a number of decimal digits";
            return {};
        },
        "DIGITS");
}

// One of the names of a choice (a format, a reader), in any case.
template <class TChoice>
CLI::Validator ChoiceName(const std::map<std::string, TChoice>& choices, const std::string& kind, const std::string& list)
{
    // The choices are captured by value, because the parser keeps the validator after this
    // function has returned.
    return CLI::Validator(
        [choices, kind, list](std::string& text) -> std::string {
            std::string name = text;
            // The cast to unsigned char is needed: tolower is undefined for a negative char, which
            // a byte of a UTF-8 name can be.
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (choices.count(name) == 0)
                return text + " is not " + kind + ": give " + list;
            // Writes the lower-case name back, so that "JSON" is stored as "json" and a later at()
            // on the same map finds it. This works only when the validator is added with
            // transform, since check discards changes to the text.
            text = name;
            return {};
        },
        "");
}

CLI::Validator FormatName(const std::map<std::string, TOutputFormat>& formats, const std::string& list)
{
    return ChoiceName(formats, "a format", list);
}

// The parser keeps a reference to `base` and writes to it during parsing, so the string must live
// until then. It stays empty without the option, which the loaders take as a wish for the default.
void AddBaseOption(CLI::App& command, std::string& base)
{
    command.add_option("--base", base,
                       "Template base file (" + std::to_string(SymbolBaseSize) + " bytes); by default " + StripBaseName +
                           " of the data folder");
}

// Being a vector, the target gathers the files of each --base in the order given. An empty vector
// later means the default bases, and also takes part in choosing the line reader.
void AddFrameBasesOption(CLI::App& command, std::vector<std::string>& bases)
{
    command
        .add_option("--base", bases,
                     "Template base files (" + std::to_string(SymbolBaseSize) +
                         " bytes each; give it again for more): a line of digits is read with "
                     "each, then with the one that fits it best; by default frames.dat and frames-*.dat of the "
                     "data folder");
}

void AddDigitHeightsOptions(CLI::App& command, TDigitHeights& heights)
{
    // No default is stored: the height stays unset without the option, so that a height given can
    // be told from one left to the reader. Each check sees one option alone; DigitHeightsFault
    // compares the two.
    command.add_option("--min-height", heights.Min,
                       "Least digit height looked for, pixels (default: " + std::to_string(LeastDigitHeight) +
                           "); a track-side camera's digits are " + std::to_string(CameraMinDigitHeight) + " to " +
                           std::to_string(CameraMaxDigitHeight))
        ->check(WholeNumberIn(LeastDigitHeight, GreatestDigitHeight))
        ->type_name("N");
    command.add_option("--max-height", heights.Max,
                       "Greatest digit height looked for, pixels (default: the picture's height)")
        ->check(WholeNumberIn(LeastDigitHeight, GreatestDigitHeight))
        ->type_name("N");
}

// The keys are in lower case, as ChoiceName looks them up.
const std::map<std::string, TLineReader> LineReaders = {
    {"net", TLineReader::Net}, {"templates", TLineReader::Templates}, {"both", TLineReader::Both}};

// Neither option stores a default. An empty reader name is how ChooseLineReader knows that the
// choice is left to it, and an empty model name counts there as no model named.
void AddLineReaderOptions(CLI::App& command, std::string& reader, std::string& model)
{
    command
        .add_option("--reader", reader,
                    "What reads the lines of digits found: net (the learned line reader), templates (the exact "
                    "engine's), or both (the net's number when it is sure of one, else the templates'); by default "
                    "net, or templates when --base is given (both with --model too)")
        ->transform(ChoiceName(LineReaders, "a line reader", "net, templates or both"))
        ->type_name("net|templates|both");
    command
        .add_option("--model", model,
                    std::string("The line reader's model (ONNX, its threshold in the .threshold file beside it); by "
                                "default ") +
                        LineNetModelName + " of the data folder")
        ->type_name("FILE");
}

// The line reader of --reader; without it, the one that reads what is named: the
// templates for bases alone, both for bases and a model, else the network. Bases named
// for the network alone would go unread: that is refused, with the reason returned.
std::optional<std::string> ChooseLineReader(const std::string& reader, const std::vector<std::string>& bases,
                                            TLineReaderOptions& lines)
{
    if (reader.empty()) {
        // The choice follows from what is named: --base alone gives the templates, --base with
        // --model gives both, and --model alone or nothing at all gives the network.
        lines.Reader = bases.empty() ? TLineReader::Net
                                     : (lines.ModelFile.empty() ? TLineReader::Templates : TLineReader::Both);
        return std::nullopt;
    }
    // The transform on --reader has let through only keys of this map, in lower case, so at()
    // finds the name.
    lines.Reader = LineReaders.at(reader);
    if (lines.Reader == TLineReader::Net && !bases.empty())
        return "--base is not read by --reader net: give --reader templates or both";
    // The mirror of the case above: a model named for the templates alone would have no reader.
    // With "both", bases and a model may each be named or left out.
    if (lines.Reader == TLineReader::Templates && !lines.ModelFile.empty())
        return "--model is not read by --reader templates: give --reader net or both";
    return std::nullopt;
}

// Why the heights cannot be searched for, if they cannot. Given one alone, the reader
// takes its own for the other, and searches the one given alone should they cross.
std::optional<std::string> DigitHeightsFault(const TDigitHeights& heights)
{
    // Equal heights are allowed and search for one height only: 40 and 40 pass, 60 and 40 are
    // refused.
    if (heights.Min && heights.Max && *heights.Min > *heights.Max)
        return "--min-height " + std::to_string(*heights.Min) + " is above --max-height " + std::to_string(*heights.Max);
    return std::nullopt;
}

// Without the option `jobs` keeps the value its options structure starts with.
void AddJobsOption(CLI::App& command, unsigned& jobs)
{
    command.add_option("--jobs", jobs, "Worker threads (default: every core)")
        ->check(WholeNumberIn(1, MaxJobs))
        ->type_name("N");
}

// The value already in `threshold` is shown in the help as the default, so it must be set before
// this call.
void AddThresholdOption(CLI::App& command, std::int32_t& threshold)
{
    command.add_option("--threshold", threshold, "Confidence threshold in per cent")
        ->check(WholeNumberIn(ThresholdMin, ThresholdMax))
        ->type_name("N")
        ->capture_default_str();
}

// The app owns the subcommand; the pointer returned is good for as long as the app lives. The
// footer is set on each command, so that the exit statuses and folder rules also stand in the help
// of a single command.
CLI::App* AddCommand(CLI::App& app, const char* name, const char* description)
{
    CLI::App* command = app.add_subcommand(name, description);
    command->footer(SharedFooter);
    return command;
}

// Edits (insert, delete, replace, swap two neighbours) that turn one word into another.
std::size_t EditDistance(const std::string& a, const std::string& b)
{
    // d[i][j] is the distance between the first i characters of a and the first j of b. Row 0 and
    // column 0 stand for an empty word, hence the extra row and column.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    // Reaching an empty word takes i deletions; the loop after it counts the insertions from one.
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The three ways to get here are a deletion, an insertion, and a replacement, which
            // costs nothing when the characters are equal because the comparison adds 0 or 1.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // Two neighbours swapped count as one edit: "raed" is 1 from "read", where replacing
            // both letters would make it 2. The test on i and j keeps the indices two back within
            // the table.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// "unknown command WORD", with the nearest of the level's commands when one is close.
std::string UnknownCommand(const CLI::App& level, const std::string& prefix, const std::string& word)
{
    // Words up to two edits away are offered. The search starts from a best of 3, so a farther
    // word leaves `nearest` empty and the message gives no suggestion.
    constexpr std::size_t CloseEnough = 2;
    std::string nearest;
    std::size_t best = CloseEnough + 1;
    // The empty filter makes the parser list all the subcommands added; called without an argument
    // it would list those parsed, and nothing has been parsed yet.
    for (const CLI::App* command : level.get_subcommands({})) {
        const std::size_t distance = EditDistance(word, command->get_name());
        // Strictly less, so the command added first wins when two are equally near.
        if (distance < best)
            best = distance, nearest = command->get_name();
    }
    std::string message = "unknown command " + prefix + word;
    if (!nearest.empty())
        message += " (did you mean " + prefix + nearest + "?)";
    return message;
}

// The first word of argv that names no command where a command is expected, or null.
std::optional<std::string> FindUnknownCommand(const CLI::App& app, int argc, const char* const* argv)
{
    // Goes down one level for each word that names a command. For "base rendr" the first word
    // leads to the commands of base, the second matches none of them, and the message becomes
    // "unknown command base rendr (did you mean base render?)".
    const CLI::App* level = &app;
    std::string prefix;
    // Stops at the first option, since a word after it may be that option's value and not a
    // command.
    for (int k = 1; k < argc && argv[k][0] != '-'; ++k) {
        const auto commands = level->get_subcommands({});
        // A command without subcommands takes the remaining words as its arguments, so there is
        // nothing more to check.
        if (commands.empty())
            return std::nullopt;
        const auto named = std::find_if(commands.begin(), commands.end(),
                                        [&](const CLI::App* command) { return command->get_name() == argv[k]; });
        if (named == commands.end())
            return UnknownCommand(*level, prefix, argv[k]);
        level = *named;
        // Holds the commands passed so far, each followed by a space, ready to stand before the
        // word in the message.
        prefix += std::string(argv[k]) + " ";
    }
    return std::nullopt;
}

// The program beside railnum that runs the commands on camera frames.
constexpr const char* FramesProgramName = "railnum-frames";
// These names are used both for the early test in RunRailnum and for the subcommands given to the
// parser. They are shared constants so that the two cannot drift apart.
constexpr const char* ReadCommandName = "read";
constexpr const char* WagonsCommandName = "wagons";
constexpr const char* WatchCommandName = "watch";
constexpr const char* ServeCommandName = "serve";

// Replaces this process by railnum-frames beside the running program, given the same
// arguments, for `command`; returns only when it cannot be run.
int HandOverToFrames(int argc, const char* const* argv, std::ostream& err, const char* command)
{
    // The link names the running program itself, whatever argv[0] says and whatever the current
    // folder is. The error code keeps a failure from throwing.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string program = (self.parent_path() / FramesProgramName).string();
    if (!error) {
        // The first argument becomes the path of the program started; the user's arguments follow
        // unchanged. The casts only fit execv's signature, which takes pointers to plain char but
        // does not write through them.
        std::vector<char*> args{const_cast<char*>(program.c_str())};
        for (int k = 1; k < argc; ++k)
            args.push_back(const_cast<char*>(argv[k]));
        // execv finds the end of the list by this null pointer.
        args.push_back(nullptr);
        ::execv(program.c_str(), args.data());
        // Reached only when execv failed, for on success it does not return. errno is taken at
        // once, before another call can change it.
        error.assign(errno, std::generic_category());
    }
    // Serves both failures, of reading the link and of starting the program; `error` holds the
    // reason of whichever happened.
    Report(err, "cannot run " + program + ", which reads camera frames for railnum " + command + ": " +
                    error.message());
    return ExitFailure;
}

// Declared ahead because the two entry points below call it, while its definition needs the
// command builders that follow them.
int RunCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
               const TFramesCommands& frames);

// The status, unless the output could not be written.
int Finished(int status, std::ostream& out, std::ostream& err)
{
    // Buffered output may fail only now, on a full disk for instance. A stream that failed earlier
    // stays failed, so lost writes from the middle of a run are caught here too, and the failure
    // replaces the command's own status, even a success.
    if (!out.flush()) {
        Report(err, "cannot write the output: " + WriteFailureReason(out));
        return ExitFailure;
    }
    return status;
}

} // namespace

int RunRailnum(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    // Before anything is parsed, so that railnum-frames answers the commands' --help
    // and reports their faults.
    for (const char* command : {ReadCommandName, WagonsCommandName, WatchCommandName, ServeCommandName})
        if (argc > 1 && std::strcmp(argv[1], command) == 0)
            return HandOverToFrames(argc, argv, err, command);
    // No frame commands are passed, yet RunCommand adds them all to the parser, so the general
    // --help lists them here as well.
    return Finished(RunCommand(argc, argv, out, err, {}), out, err);
}

// Nothing is handed over ahead of parsing here: the command line is parsed in this process, and
// the frame commands are called through the pointers in `commands`.
int RunRailnumWithFrames(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                         const TFramesCommands& commands)
{
    return Finished(RunCommand(argc, argv, out, err, commands), out, err);
}

namespace {

// The keys are in lower case, as FormatName leaves the text, so the lookups with at() after
// parsing find them.
const std::map<std::string, TOutputFormat> Formats = {
    {"text", TOutputFormat::Text}, {"json", TOutputFormat::Json}, {"csv", TOutputFormat::Csv}};

// What the commands run with: the streams, and how the commands on camera frames are
// run, in this process or handed over to railnum-frames.
struct TCommandContext {
    // Kept beside the streams because handing a command over needs the arguments as they were
    // given, not as they were parsed.
    int argc;
    const char* const* argv;
    std::ostream& out;
    std::ostream& err;
    TFramesCommands frames;  // those null are handed over
};

// A command added to the parser: its subcommand, and what runs it once it is parsed.
struct TCommand {
    // Owned by the app, and asked after parsing whether its command was the one given.
    const CLI::App* Subcommand;
    // To be called only after a successful parse, as it reads options that the parser has filled
    // in. Returns the exit status.
    std::function<int()> Run;
};

// A progress bar only on the terminal the tool itself writes its messages to.
bool ProgressShown(const TCommandContext& context)
{
    // The address is compared, so a caller that passes a stream of its own gets no bar, even when
    // the process's standard error is a terminal.
    return &context.err == &std::cerr && isatty(STDERR_FILENO);
}

TCommand AddRecognizeCommand(CLI::App& app, const TCommandContext& context)
{
    struct TParsed {
        TRecognizeOptions Options;
        std::string Format = "text";
        bool Json = false;
        std::string Picking = "pick";
    };
    // Shared, because the parser writes into these fields after this function has returned. The
    // closure below holds a copy of the pointer and so keeps them alive until the command has run.
    const auto parsed = std::make_shared<TParsed>();
    TRecognizeOptions& recognize = parsed->Options;
    CLI::App* command = AddCommand(
        app, "recognize", "Recognise pictures and folders of pictures: text, verdict and check digit per file");
    AddBaseOption(*command, recognize.BaseFile);
    AddThresholdOption(*command, recognize.Threshold);
    command->add_option("--expect", recognize.Expected, "Number the verdict compares the text with")
        ->check(DigitsOnly())
        ->capture_default_str();
    command
        ->add_option("--format", parsed->Format,
                     std::string("text: file, text, verdict, check:ok|fail|- per line; json: one object per line "
                                 "with the protocol and every position; csv: a header, then ") +
                         RecognizeCsvHeader)
        ->transform(FormatName(Formats, "text, json or csv"))
        ->type_name("text|json|csv")
        ->capture_default_str();
    // A flag of its own rather than a second way to set Format: when it is given it wins over
    // --format, in whichever order the two stand.
    command->add_flag("--json", parsed->Json, "The same as --format json");
    // IsMember with ignore_case writes back the spelling of its own list, so "BEST" is stored as
    // "best" and the map in the closure finds it. The empty description keeps the list out of the
    // help, where type_name already shows it.
    command
        ->add_option("--decoder", parsed->Picking,
                     "How the digits are told from the scan: pick, each at a confidence peak above the threshold "
                     "(as the window does); best, the eight digits whose check digit holds that fit the whole "
                     "scan best")
        ->transform(CLI::IsMember({"pick", "best"}, CLI::ignore_case).description(""))
        ->type_name("pick|best")
        ->capture_default_str();
    AddJobsOption(*command, recognize.Jobs);
    command
        ->add_option("FILE", recognize.Inputs,
                     "BMP pictures, or folders of them (their .bmp files, sorted by name); - reads a picture from "
                     "standard input")
        ->required();
    return {command, [parsed, command, &context] {
                const std::map<std::string, TPicking> pickings = {{"pick", TPicking::Peaks},
                                                                  {"best", TPicking::Decoder}};
                // The names are turned into values here and not while parsing, since only now are
                // both --json and --format known.
                TRecognizeOptions& recognize = parsed->Options;
                recognize.Format = parsed->Json ? TOutputFormat::Json : Formats.at(parsed->Format);
                recognize.Picking = pickings.at(parsed->Picking);
                // Asks whether the option was on the command line. The text alone would not tell,
                // as the user may give the same number that is the default.
                recognize.ExpectGiven = command->count("--expect") > 0;
                recognize.Progress = ProgressShown(context);
                return RunRecognize(recognize, context.out, context.err);
            }};
}

// What the commands on camera frames parse: their options, and the name of the line
// reader, which becomes options once parsed.
template <class TOptions>
struct TParsedReadingCommand {
    // Filled in by the parser, apart from the line reader, which RunReadingCommand works out from
    // Reader.
    TOptions Options;
    std::string Reader;  // empty: chosen by what is named
};

// read's and wagons', with the name of the format too.
template <class TOptions>
struct TParsedFramesCommand : TParsedReadingCommand<TOptions> {
    // Kept as a name until parsing is done, when RunFramesCommand looks it up in Formats.
    std::string Format = "text";
};

// The options the commands on camera frames share: the bases, the digit heights and
// the line reader.
template <class TOptions>
void AddFrameReadingOptions(CLI::App& command, TParsedReadingCommand<TOptions>& parsed)
{
    // The options are bound by reference to fields of `parsed`, which must therefore stay in place
    // until the command has run; its callers hold it by a shared pointer.
    AddFrameBasesOption(command, parsed.Options.BaseFiles);
    AddDigitHeightsOptions(command, parsed.Options.Heights);
    AddLineReaderOptions(command, parsed.Reader, parsed.Options.Lines.ModelFile);
}

// Runs a command on camera frames once parsed: in this process when the context has the
// command, else handed over to railnum-frames; digit heights that cross, and a line
// reader that cannot be, are refused first.
template <class TOptions>
int RunReadingCommand(TParsedReadingCommand<TOptions>& parsed, const TCommandContext& context,
                      int (*run)(const TOptions&, std::ostream&, std::ostream&), const char* name)
{
    // These faults lie between two options, and a validator sees only one, so they are looked for
    // after parsing. That also puts them ahead of any hand-over, so they are reported once, by
    // this process.
    TOptions& options = parsed.Options;
    if (const std::optional<std::string> fault = DigitHeightsFault(options.Heights)) {
        Report(context.err, *fault);
        return ExitFailure;
    }
    // Besides finding a fault, this call sets options.Lines.Reader, so it must come before the
    // command is run.
    if (const std::optional<std::string> fault = ChooseLineReader(parsed.Reader, options.BaseFiles, options.Lines)) {
        Report(context.err, *fault);
        return ExitFailure;
    }
    // On a hand-over nothing of the parsed options is passed on: railnum-frames gets the original
    // arguments and parses them itself.
    return run != nullptr ? run(options, context.out, context.err)
                          : HandOverToFrames(context.argc, context.argv, context.err, name);
}

// read or wagons: RunReadingCommand with the format and the progress bar.
template <class TOptions>
int RunFramesCommand(TParsedFramesCommand<TOptions>& parsed, const TCommandContext& context,
                     int (*run)(const TOptions&, std::ostream&, std::ostream&), const char* name)
{
    // Both fields must be set before RunReadingCommand, which may run the command at once. The
    // lookup succeeds because the transform on --format admits only names of this map.
    parsed.Options.Format = Formats.at(parsed.Format);
    parsed.Options.Progress = ProgressShown(context);
    return RunReadingCommand(parsed, context, run, name);
}

TCommand AddReadCommand(CLI::App& app, const TCommandContext& context)
{
    // Shared with the closure for the same reason as in AddRecognizeCommand: the parser fills it
    // in after this function has returned.
    const auto parsed = std::make_shared<TParsedFramesCommand<TReadOptions>>();
    TReadOptions& read = parsed->Options;
    CLI::App* command = AddCommand(
        app, ReadCommandName,
        "Find the wagon number in camera frames (PNG, JPEG, PGM/PPM, BMP): per frame the number, its box, check "
        "digit and confidence");
    AddFrameReadingOptions(*command, *parsed);
    command
        ->add_option("--format", parsed->Format,
                     "text: file, the number found or none, read:TEXT (what the likeliest line read as, found or "
                     "not), check:ok|fail|-, confidence:N, box:X,Y,WxH (and the verdict with --labels) per line; csv: a header, then " +
                         std::string(ReadCsvHeader) + "; json: one object per line with every line of digits read")
        ->transform(FormatName(Formats, "text, csv or json"))
        ->type_name("text|csv|json")
        ->capture_default_str();
    command
        ->add_option("--strips", read.StripsFolder,
                     "Folder to write each frame's strip to, as the templates read it, as <frame file name>.strip.bmp")
        ->type_name("DIR");
    // Left empty without the option. The file is not opened here; that is left to the command.
    command
        ->add_option("--labels", read.LabelsFile,
                     "CSV of file,number rows (a header line optional; a frame matches by its name as given or its "
                     "base name): a verdict per frame, exact, wrong, none or no label, and their counts")
        ->type_name("FILE");
    AddJobsOption(*command, read.Jobs);
    command
        ->add_option("FILE", read.Inputs,
                     "Frame files (told by their bytes), or folders of them (their .png, .jpg, .jpeg, .pgm, .ppm and "
                     ".bmp files, sorted by name); - reads a frame from standard input")
        ->required();
    // The function pointer decides where read runs: when it is null, RunReadingCommand hands the
    // command over.
    return {command, [parsed, &context] {
                return RunFramesCommand(*parsed, context, context.frames.Read, ReadCommandName);
            }};
}

TCommand AddWagonsCommand(CLI::App& app, const TCommandContext& context)
{
    const auto parsed = std::make_shared<TParsedFramesCommand<TWagonsOptions>>();
    TWagonsOptions& wagons = parsed->Options;
    CLI::App* command = AddCommand(
        app, WagonsCommandName,
        "One number per wagon passing the camera, fused from its frames: a folder per wagon, or a folder of "
        "frames, frame files or a video in which wagons follow one another");
    AddFrameReadingOptions(*command, *parsed);
    command
        ->add_option("--format", parsed->Format,
                     "text: the number or none, frames:N, read:N (frames that found a number), agreeing:N "
                     "(frames that read the wagon's), confidence:N, first:FRAME, last:FRAME (FILE, or VIDEO#N) and, "
                     "when unread, candidates:TEXT=WEIGHT,... per wagon; csv: a header, then " +
                         std::string(WagonsCsvHeader) + "; json: one object per wagon")
        ->transform(FormatName(Formats, "text, csv or json"))
        ->type_name("text|csv|json")
        ->capture_default_str();
    // Zero is accepted here, while --quiet of watch starts at 1.
    command
        ->add_option("--gap", wagons.Gap,
                     "In a sequence, frames with no number found after which another number starts a new wagon")
        ->check(WholeNumberIn(0, MaxWagonGap))
        ->type_name("N")
        ->capture_default_str();
    AddJobsOption(*command, wagons.Jobs);
    // Inputs keep the order of the command line, which matters when they are frames that follow
    // one another.
    command
        ->add_option("INPUT", wagons.Inputs,
                     "A folder of folders (a wagon each), a folder of frame files (sorted by name), frame files "
                     "(.png, .jpg, .jpeg, .pgm, .ppm, .bmp) one after another, or a video (any other file)")
        ->required();
    return {command, [parsed, &context] {
                return RunFramesCommand(*parsed, context, context.frames.Wagons, WagonsCommandName);
            }};
}

TCommand AddWatchCommand(CLI::App& app, const TCommandContext& context)
{
    // The plain reading structure, without a format name, since watch writes to a log and has no
    // --format.
    const auto parsed = std::make_shared<TParsedReadingCommand<TWatchCommandOptions>>();
    TWatchCommandOptions& watch = parsed->Options;
    CLI::App* command = AddCommand(
        app, WatchCommandName,
        "Log the wagons passing a camera as they pass: their numbers, candidates, confidence, first and last frames "
        "and a crop of the number; until a video file ends, or SIGINT or SIGTERM for a folder, a stream or a camera");
    AddFrameReadingOptions(*command, *parsed);
    // Required, so parsing fails without it, and the command can count on a name.
    command->add_option("--db", watch.Log, "The log: a SQLite file (made when missing), or a PostgreSQL URI "
                                           "(postgresql://...) that watchers and services on many machines share")
        ->required()
        ->type_name("FILE|URI");
    command
        ->add_option("--gap", watch.Gap,
                     "Frames with no number found after which another number starts a new wagon")
        ->check(WholeNumberIn(0, MaxWagonGap))
        ->type_name("N")
        ->capture_default_str();
    command
        ->add_option("--quiet", watch.Quiet,
                     "Frames with no number after which the wagon in progress has passed and is logged")
        ->check(WholeNumberIn(1, MaxQuietFrames))
        ->type_name("N")
        ->capture_default_str();
    AddJobsOption(*command, watch.Jobs);
    // A single text and not a list: one watch follows one source.
    command
        ->add_option("SOURCE", watch.Source,
                     "A video file (read to its end), a folder frame files are added to (taken in the order of "
                     "their names), a stream URL (rtsp://, http://, ...) or a V4L2 camera device (/dev/video0)")
        ->required();
    // Goes straight to RunReadingCommand, as there is no format to look up and no progress bar to
    // decide on.
    return {command, [parsed, &context] {
                return RunReadingCommand(*parsed, context, context.frames.Watch, WatchCommandName);
            }};
}

TCommand AddServeCommand(CLI::App& app, const TCommandContext& context)
{
    const auto parsed = std::make_shared<TParsedReadingCommand<TServeCommandOptions>>();
    TServeCommandOptions& serve = parsed->Options;
    CLI::App* command = AddCommand(
        app, ServeCommandName,
        "Serve the wagon log over HTTP: JSON, CSV, Server-Sent Events, frames posted to be read, operators' "
        "corrections, and a live page at /; until SIGINT or SIGTERM");
    // serve takes the same bases, heights and line reader as the other frame commands, because
    // frames posted to it are read too. It has no --jobs option.
    AddFrameReadingOptions(*command, *parsed);
    command->add_option("--db", serve.Log, "The log: a SQLite file, or a PostgreSQL URI (postgresql://...)")
        ->required()
        ->type_name("FILE|URI");
    command->add_option("--listen", serve.Listen, "Address and port to listen on; loopback unless told otherwise")
        ->type_name("HOST:PORT")
        ->capture_default_str();
    // The option stores the name of the file, not the token in it.
    command
        ->add_option("--token-file", serve.TokenFile,
                     std::string("File holding the token operators give to correct a wagon's number; without it "
                                 "the token is ") +
                         TokenVariable + " of the environment, and without either corrections are refused")
        ->type_name("FILE");
    return {command, [parsed, &context] {
                return RunReadingCommand(*parsed, context, context.frames.Serve, ServeCommandName);
            }};
}

TCommand AddTraceCommand(CLI::App& app, const TCommandContext& context)
{
    // The options stand alone here, with no structure around them, since no name has to be turned
    // into a value after parsing.
    const auto trace = std::make_shared<TTraceOptions>();
    CLI::App* command =
        AddCommand(app, "trace", "Show the whole scan of one picture: every position and why it was taken or not");
    AddBaseOption(*command, trace->BaseFile);
    AddThresholdOption(*command, trace->Threshold);
    command->add_flag("--json", trace->Json, "JSON instead of a table");
    command->add_option("--plot", trace->PlotFile, "Also draw the scan as an SVG picture (a name ending in .svg)");
    // One picture only, unlike recognize, which takes a list.
    command->add_option("FILE", trace->File, "BMP picture; - reads it from standard input")->required();
    return {command, [trace, &context] { return RunTrace(*trace, context.out, context.err); }};
}

// base info and base render.
TCommand AddBaseCommand(CLI::App& app, const TCommandContext& context)
{
    // Both nested commands share one structure; a run fills in the part of the one given.
    struct TParsed {
        std::string InfoFile;
        TBaseRenderOptions Render;
    };
    const auto parsed = std::make_shared<TParsed>();
    CLI::App* command = AddCommand(app, "base", "Look into a template base file");
    // Exactly one nested command must be given, and the choice in the closure rests on it: when it
    // is not info, it is render.
    command->require_subcommand(1);
    CLI::App* info = AddCommand(*command, "info", "Widths, heights and damage of the ten records");
    info->add_option("FILE", parsed->InfoFile, "Template base file")->required();
    CLI::App* render = AddCommand(*command, "render", "Draw the ten templates side by side, enlarged");
    render->add_option("FILE", parsed->Render.File, "Template base file")->required();
    render->add_option("--out", parsed->Render.Out, "Picture to write: .png or .svg")->required();
    // The scale is at least 1, so a template pixel never shrinks to nothing.
    render->add_option("--scale", parsed->Render.Scale, "Pixels per template pixel")
        ->check(WholeNumberIn(1, MaxRenderScale))
        ->type_name("N")
        ->capture_default_str();
    // `info` is captured to ask which nested command was parsed. RunCommand sees only the outer
    // one, which counts as parsed in both cases.
    return {command, [parsed, info, &context] {
                return info->parsed() ? RunBaseInfo(parsed->InfoFile, context.out, context.err)
                                      : RunBaseRender(parsed->Render, context.out, context.err);
            }};
}

TCommand AddTrainCommand(CLI::App& app, const TCommandContext& context)
{
    const auto train = std::make_shared<TTrainOptions>();
    CLI::App* command = AddCommand(
        app, "train",
        "Train a template base on labelled captures. A picture's label is labels.csv's number for it "
        "(rows file,number after a header) or else the digits its file name begins with (66730565_2.bmp)");
    command->add_option("--out", train->Out, "Base file to write")->required();
    // Stays empty without the option, which leaves the start to the built-in digits named in the
    // help.
    command->add_option("--init", train->Initial,
                        "Base to start from (default: the digits as Liberation Sans Narrow Bold draws them)");
    // The delimiter lets one argument carry several steps, so "--steps 8,4,2" gives three values
    // in that order.
    command->add_option("--steps", train->Steps, "Intensity steps, one pass each")
        ->delimiter(',')
        ->capture_default_str();
    AddThresholdOption(*command, train->Threshold);
    // 0 is within the range because it has a meaning of its own, holding nothing out.
    command->add_option("--held-out-every", train->HeldOutEvery,
                        "Every n-th picture by name is held out of training and only evaluated (0: none)")
        ->check(WholeNumberIn(0, 1000))
        ->type_name("N")
        ->capture_default_str();
    AddJobsOption(*command, train->Jobs);
    command->add_option("FOLDER", train->Folder, "Folder of labelled BMP captures")->required();
    return {command, [train, &context] { return RunTrain(*train, context.out, context.err); }};
}

int RunCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
               const TFramesCommands& frames)
{
    CLI::App app("Reads railway wagon numbers by template matching: from 63 x 18 BMP strips (recognize), or found "
                 "in camera frames of any format (read), one per wagon passing the camera (wagons), logged as "
                 "they pass (watch) and served over HTTP with a live page (serve).",
                 "railnum");
    // The parser's message can quote what the user typed, so it is escaped like any other message.
    // The line breaks are added after escaping, or they would be escaped as well.
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return "railnum: " + EscapeControls(error.what()) + "\n" + MoreInformation + "\n";
    });
    // The two literals are joined by the compiler, so RAILNUM_VERSION must itself be a string
    // literal.
    app.set_version_flag("--version", "railnum " RAILNUM_VERSION);
    app.footer(SharedFooter);
    // Exactly one command, so the loop at the end finds at most one that was parsed.
    app.require_subcommand(1);

    // The closures in `commands` hold a reference to this object, so it is declared before them
    // and must not be a temporary. Braced initialisers are evaluated from left to right, which is
    // what fixes the order of the subcommands.
    const TCommandContext context{argc, argv, out, err, frames};
    // In the order --help lists them.
    const std::vector<TCommand> commands = {
        AddRecognizeCommand(app, context), AddReadCommand(app, context),  AddWagonsCommand(app, context),
        AddWatchCommand(app, context),     AddServeCommand(app, context),  AddTraceCommand(app, context),
        AddBaseCommand(app, context),      AddTrainCommand(app, context),
    };

    // The parser would only say that a command is required.
    if (const std::optional<std::string> unknown = FindUnknownCommand(app, argc, argv)) {
        // Written in the same form as the parser's own failures: the fault, then the pointer to
        // --help.
        Report(err, *unknown);
        err << MoreInformation << '\n';
        return ExitFailure;
    }
    try {
        // Throws for --help and --version as well, not only for faults; the app's exit prints the
        // right text and returns 0 for those two.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error, out, err);  // prints the help, the version or the fault
        // The parser's own codes are many and some exceed 1. They are all brought down to
        // ExitFailure, so that a usage error is not taken for ExitBadInput.
        return code == 0 ? ExitSuccess : ExitFailure;
    }
    for (const TCommand& command : commands)
        if (command.Subcommand->parsed())
            return command.Run();
    // A fallback for when no command was parsed, which require_subcommand has ruled out above.
    return ExitFailure;
}

} // namespace
