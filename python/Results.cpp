/*
 * Describes the library's result structs to Python, one function a struct, each handing a name, a
 * doc text and a list of fields to BindRecord. A field ties a Python name to a C++ member. Where
 * the two sides differ in form, it also carries a pair of converters, one for each direction,
 * which have to stay each other's inverse. BindResults is the sole entry point and runs the other
 * functions on the module it is given.
 */
#include "Results.h"

#include <optional>
#include <string>

#include "ResultFields.h"

namespace py = pybind11;

namespace {

// The check digit as the tool's JSON gives it: true (holds), false (fails), None (not
// eight digits).
py::object CheckDigitValue(railnum::CheckDigit check)
{
    switch (check) {
    case railnum::CheckDigit::Holds: return py::bool_(true);
    case railnum::CheckDigit::Fails: return py::bool_(false);
    // Leaves the switch for the shared return of None. With no default label, a compiler that
    // checks switches over enums can warn when an enumerator is added and not handled here.
    case railnum::CheckDigit::NotEightDigits: break;
    }
    return py::none();
}

// The inverse of CheckDigitValue: None, True and False go back to the three enumerators.
railnum::CheckDigit CheckDigitOfValue(const py::handle& value)
{
    // None has to be tested before the cast: pybind11 converts None to false, so without this line
    // a text that is not eight digits would come back as Fails.
    if (value.is_none())
        return railnum::CheckDigit::NotEightDigits;
    return value.cast<bool>() ? railnum::CheckDigit::Holds : railnum::CheckDigit::Fails;
}

// Result is deduced from the member pointer, so Recognition, LineRead and FrameRead share one
// field name and one pair of converters, and differ only in the doc text.
template <class Result>
TField<Result> CheckDigitMember(railnum::CheckDigit Result::*member, const char* doc)
{
    return ShownMember("check_digit", member, CheckDigitValue, CheckDigitOfValue, doc);
}

// Both VerdictValue and MatchesExpectedOf use these two constants, so a changed spelling stays
// readable in both directions. Python callers that compare against the text would still notice.
const char* const VerdictMatches = "OK";
const char* const VerdictDiffers = "ERROR";

// The tool's verdict against the number expected: None without one.
py::object VerdictValue(const std::optional<bool>& matchesExpected)
{
    // Asks whether the optional holds a value, not what the value is: one that holds false passes
    // this test and becomes 'ERROR', while an empty one becomes None.
    if (!matchesExpected)
        return py::none();
    return py::str(*matchesExpected ? VerdictMatches : VerdictDiffers);
}

// The inverse of VerdictValue, strict about its input: None gives an empty optional, the two
// verdict texts give true or false, and other values throw.
std::optional<bool> MatchesExpectedOf(const py::handle& verdict)
{
    if (verdict.is_none())
        return std::nullopt;
    const std::string text = verdict.cast<std::string>();
    // Without this test the comparison below would take unknown text for a mismatch: 'ok' in lower
    // case would silently come back as false, as if it were 'ERROR'.
    if (text != VerdictMatches && text != VerdictDiffers)
        throw py::cast_error("no verdict: " + text);
    return text == VerdictMatches;
}

void BindBox(py::module_& module)
{
    using railnum::Box;
    BindRecord<Box>(module, "Box",
                    "The box of a line of digits in a frame, in pixels, within the frame.",
                    {Member("x", &Box::x), Member("y", &Box::y), Member("width", &Box::width),
                     Member("height", &Box::height)});
}

void BindPosition(py::module_& module)
{
    using railnum::Position;
    BindRecord<Position>(
        module, "Position", "One window position of a strip's scan.",
        {Member("position", &Position::position, "The picture column where the window starts."),
         Member("confidence", &Position::confidence, "Per cent by which the nearest template beats the runner-up."),
         Member("symbol", &Position::symbol, "The nearest template's digit."),
         Member("accepted", &Position::accepted, "Whether the peak picking took the digit.")});
}

void BindDecoding(py::module_& module)
{
    using railnum::Decoding;
    // By the doc texts, absence takes three forms here: '' for a text, [] for the positions and
    // 1000 for the margin. A caller that tests these for None will miss it, and 1000 should not be
    // averaged with measured margins.
    BindRecord<Decoding>(
        module, "Decoding", "What decoder='best' read; a text is eight digits, or '' for none.",
        {Member("best", &Decoding::best, "The fittest reading whose check digit holds."),
         Member("runner_up", &Decoding::runnerUp, "The fittest of another text whose check digit holds."),
         Member("unchecked", &Decoding::unchecked, "The fittest reading, its check digit holding or not."),
         Member("margin", &Decoding::margin,
                "Per cent, to two decimals, by which the runner-up fits worse than best (1000 with none)."),
         Member("positions", &Decoding::positions, "The window position of each digit of best; [] without best.")});
}

void BindRecognition(py::module_& module)
{
    using railnum::Recognition;
    // Only decoder is wrapped in OmitWhenNone; verdict and check_digit are plain fields whose
    // value may be None. The verdict passes through its converters: a matchesExpected of false
    // goes out as 'ERROR' and comes back as false.
    BindRecord<Recognition>(
        module, "Recognition", "A strip as `railnum recognize --format json` reports it.",
        {Member("text", &Recognition::text, "The accepted digits, leftmost first."),
         ShownMember("verdict", &Recognition::matchesExpected, VerdictValue, MatchesExpectedOf,
                     "'OK' or 'ERROR' against the number expected; None without one."),
         CheckDigitMember(&Recognition::checkDigit,
                          "True (holds), False (fails, most likely a misread) or None (not eight digits)."),
         Member("positions", &Recognition::positions,
                "Every scanned position, leftmost first, with the peak picking's decisions (with decoder='best' "
                "too)."),
         Member("protocol", &Recognition::protocol,
                "The window's protocol, one line a digit: 'Символ = 6 - Точность,% 75'."),
         // As the tool's JSON: the key only when the decoder told the digits.
         OmitWhenNone(Member("decoder", &Recognition::decoder,
                             "What decoder='best' read, a Decoding; None with decoder='pick'."))});
}

void BindLineRead(py::module_& module)
{
    using railnum::LineRead;
    // The quoted names are the Python side's and the member pointers the C++ side's, so
    // digitHeight can be renamed in C++ without touching digit_height, whereas changing the quoted
    // name changes what Python callers see.
    BindRecord<LineRead>(
        module, "LineRead",
        "A line of digits found in a frame and read, as `railnum read --format json` gives it among the candidates.",
        {Member("text", &LineRead::text, "The eight digits that fit its strips best, or those the scan picked."),
         CheckDigitMember(&LineRead::checkDigit, "The text's check digit: True, False or None (not eight digits)."),
         Member("confidence", &LineRead::confidence, "The text's per-cent margin."),
         Member("votes", &LineRead::votes, "Strips of the line, cut a little differently, that read the text."),
         Member("box", &LineRead::box, "The line's Box."),
         Member("digit_height", &LineRead::digitHeight, "Pixels, to two decimals."),
         Member("pitch", &LineRead::pitch, "Pixels from one digit's centre to the next, to two decimals."),
         Member("slant", &LineRead::slant,
                "Horizontal pixels per pixel of height, positive leaning right, to two decimals."),
         Member("light_on_dark", &LineRead::lightOnDark, "Light paint on a darker body."),
         Member("marks", &LineRead::marks, "Digit positions from the first mark to the last."),
         Member("score", &LineRead::score, "How digit-like the line is; eight steady marks score above 7.")});
}

void BindFrameRead(py::module_& module)
{
    using railnum::FrameRead;
    // Built by hand because its value depends on two members: the number is shown only if found is
    // set, and is None otherwise, even if read.number holds text. Both branches are wrapped in
    // py::object since the conditional operator needs one common type for str and None.
    const TField<FrameRead> number{
        "number", "The number found, or None.",
        [](const FrameRead& read) { return read.found ? py::object(py::str(read.number)) : py::object(py::none()); },
        [](FrameRead& read, const py::handle& value) {
            // None is stored as an empty string, as casting None to std::string would throw. The
            // found flag is left alone here and comes back through its own field, so a number
            // restored without it still shows as None.
            read.number = value.is_none() ? std::string() : value.cast<std::string>();
        }};
    BindRecord<FrameRead>(
        module, "FrameRead", "A frame as `railnum read --format json` reports it.",
        {Member("found", &FrameRead::found, "Whether the reader is sure of a number."), number,
         Member("text", &FrameRead::text,
                "What the likeliest line read as, found or not; '' when no line was found."),
         CheckDigitMember(&FrameRead::checkDigit, "The text's check digit: True, False or None (not eight digits)."),
         Member("confidence", &FrameRead::confidence, "The text's per-cent margin."),
         Member("box", &FrameRead::box, "The likeliest line's Box, or None when no line was found."),
         Member("candidates", &FrameRead::candidates,
                "Every line read (LineRead), in the order the search ranks them; the reading stops at the line "
                "whose number is found.")});
}

void BindWagonCandidate(py::module_& module)
{
    using railnum::WagonCandidate;
    // Weight and frames are separate counts: a text that is no wagon number can have been read by
    // several frames and still weigh 0.
    BindRecord<WagonCandidate>(
        module, "WagonCandidate", "A text a wagon's frames voted for.",
        {Member("text", &WagonCandidate::text),
         Member("weight", &WagonCandidate::weight,
                "The votes of the frames that read it; 0 for a text that is no wagon number."),
         Member("frames", &WagonCandidate::frames, "Frames that read it.")});
}

void BindWagon(py::module_& module)
{
    using railnum::Wagon;
    // The Python class Wagon stands for WagonResult, not for railnum::Wagon. Most fields go
    // through two member pointers, first to the nested Wagon and then to its member, so Python
    // sees them flat beside first and last. Both indices are inclusive: first 3 and last 7 span
    // five of the frames given.
    BindRecord<WagonResult>(
        module, "Wagon",
        "A wagon as `railnum wagons --format json` reports it; first and last are indices into the frames given.",
        {Member("number", &WagonResult::Wagon, &Wagon::number, "The number its frames agree on, or None."),
         Member("frames", &WagonResult::Wagon, &Wagon::frames),
         Member("frames_read", &WagonResult::Wagon, &Wagon::framesRead, "Frames whose number the reader found."),
         Member("frames_agreeing", &WagonResult::Wagon, &Wagon::framesAgreeing,
                "Frames that read exactly the number (or, with none, the likeliest text)."),
         Member("confidence", &WagonResult::Wagon, &Wagon::confidence,
                "Per cent of the votes its least sure digit had; 0 with no number."),
         Member("first", &WagonResult::First, "Index of its first frame among those given."),
         Member("last", &WagonResult::Last, "Index of its last frame among those given."),
         Member("candidates", &WagonResult::Wagon, &Wagon::candidates, "The likeliest texts first, three at most.")});
}

} // namespace

// Records held inside others are bound before their holders, such as Box before LineRead and
// LineRead before FrameRead. pybind11 can convert a bound class's object to Python only once that
// class is registered, so a new nested record needs its own call here, best placed ahead of its
// holder.
void BindResults(py::module_& module)
{
    BindBox(module);
    BindPosition(module);
    BindDecoding(module);
    BindRecognition(module);
    BindLineRead(module);
    BindFrameRead(module);
    BindWagonCandidate(module);
    BindWagon(module);
}
