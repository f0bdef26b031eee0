#include "Results.h"

#include <string>
#include <utility>
#include <vector>

#include <pybind11/stl.h>

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// The check digit as the tool's JSON gives it: true (holds), false (fails), None (not
// eight digits).
py::object CheckDigitValue(railnum::CheckDigit check)
{
    switch (check) {
    case railnum::CheckDigit::Holds: return py::bool_(true);
    case railnum::CheckDigit::Fails: return py::bool_(false);
    case railnum::CheckDigit::NotEightDigits: break;
    }
    return py::none();
}

py::object TextOrNone(bool present, const std::string& text)
{
    return present ? py::object(py::str(text)) : py::object(py::none());
}

py::dict BoxDict(const railnum::Box& box)
{
    return py::dict("x"_a = box.x, "y"_a = box.y, "width"_a = box.width, "height"_a = box.height);
}

py::dict PositionDict(const railnum::Position& position)
{
    return py::dict("position"_a = position.position, "confidence"_a = position.confidence,
                    "symbol"_a = position.symbol, "accepted"_a = position.accepted);
}

py::dict DecodingDict(const railnum::Decoding& decoding)
{
    return py::dict("best"_a = decoding.best, "runner_up"_a = decoding.runnerUp, "unchecked"_a = decoding.unchecked,
                    "margin"_a = decoding.margin, "positions"_a = decoding.positions);
}

py::object VerdictOf(const railnum::Recognition& recognition)
{
    if (!recognition.matchesExpected)
        return py::none();
    return py::str(*recognition.matchesExpected ? "OK" : "ERROR");
}

py::dict RecognitionDict(const railnum::Recognition& recognition)
{
    py::list positions;
    for (const railnum::Position& position : recognition.positions)
        positions.append(PositionDict(position));
    py::dict dict("text"_a = recognition.text, "verdict"_a = VerdictOf(recognition),
                  "check_digit"_a = CheckDigitValue(recognition.checkDigit), "positions"_a = positions,
                  "protocol"_a = recognition.protocol);
    // As the tool's JSON: the key only when the decoder told the digits.
    if (recognition.decoder)
        dict["decoder"] = DecodingDict(*recognition.decoder);
    return dict;
}

py::dict LineReadDict(const railnum::LineRead& line)
{
    return py::dict("text"_a = line.text, "check_digit"_a = CheckDigitValue(line.checkDigit),
                    "confidence"_a = line.confidence, "votes"_a = line.votes, "box"_a = BoxDict(line.box),
                    "digit_height"_a = line.digitHeight, "pitch"_a = line.pitch, "slant"_a = line.slant,
                    "light_on_dark"_a = line.lightOnDark, "marks"_a = line.marks, "score"_a = line.score);
}

py::dict FrameReadDict(const railnum::FrameRead& read)
{
    py::list candidates;
    for (const railnum::LineRead& line : read.candidates)
        candidates.append(LineReadDict(line));
    return py::dict("found"_a = read.found, "number"_a = TextOrNone(read.found, read.number), "text"_a = read.text,
                    "check_digit"_a = CheckDigitValue(read.checkDigit), "confidence"_a = read.confidence,
                    "box"_a = read.box ? py::object(BoxDict(*read.box)) : py::object(py::none()),
                    "candidates"_a = candidates);
}

py::dict CandidateDict(const railnum::WagonCandidate& candidate)
{
    return py::dict("text"_a = candidate.text, "weight"_a = candidate.weight, "frames"_a = candidate.frames);
}

py::dict WagonDict(const WagonResult& result)
{
    const railnum::Wagon& wagon = result.Wagon;
    py::list candidates;
    for (const railnum::WagonCandidate& candidate : wagon.candidates)
        candidates.append(CandidateDict(candidate));
    return py::dict("number"_a = TextOrNone(wagon.number.has_value(), wagon.number.value_or("")),
                    "frames"_a = wagon.frames, "frames_read"_a = wagon.framesRead,
                    "frames_agreeing"_a = wagon.framesAgreeing, "confidence"_a = wagon.confidence,
                    "first"_a = result.First, "last"_a = result.Last, "candidates"_a = candidates);
}

// to_dict(), equality by it, and a repr naming every field; pickled as the tuple of
// its members that State gives and Restore takes back. Every protocol pickles it as 2
// and up do, a new object given the state: protocols 0 and 1 would otherwise build the
// object bare, and abort.
template <class Result, class ToDict, class State, class Restore>
void DefineRecord(py::class_<Result>& result, const char* name, ToDict toDict, State state, Restore restore)
{
    result.def("to_dict", toDict, "The result as the tool's JSON gives it: a dict of plain values.")
        .def("__eq__",
             [toDict](const Result& self, const py::object& other) {
                 return py::isinstance<Result>(other) && toDict(self).equal(toDict(other.cast<const Result&>()));
             })
        .def("__repr__",
             [toDict, name](const Result& self) {
                 std::string text = std::string(name) + "(";
                 const char* separator = "";
                 for (const auto& [key, value] : toDict(self)) {
                     text += separator + std::string(py::str(key)) + "=" + std::string(py::repr(value));
                     separator = ", ";
                 }
                 return text + ")";
             })
        .def(py::pickle(state, restore))
        .def("__reduce__", [](const py::object& self) {
            return py::make_tuple(py::module_::import("copyreg").attr("__newobj__"), py::make_tuple(self.get_type()),
                                  self.attr("__getstate__")());
        });
}

} // namespace

void BindResults(py::module_& module)
{
    py::class_<railnum::Box> box(module, "Box", "The box of a line of digits in a frame, in pixels; it may reach past "
                                                "the frame's edges.");
    box.def_readonly("x", &railnum::Box::x)
        .def_readonly("y", &railnum::Box::y)
        .def_readonly("width", &railnum::Box::width)
        .def_readonly("height", &railnum::Box::height);
    DefineRecord(
        box, "Box", BoxDict, [](const railnum::Box& b) { return py::make_tuple(b.x, b.y, b.width, b.height); },
        [](const py::tuple& t) { return railnum::Box{t[0].cast<int>(), t[1].cast<int>(), t[2].cast<int>(), t[3].cast<int>()}; });

    py::class_<railnum::Position> position(module, "Position", "One window position of a strip's scan.");
    position.def_readonly("position", &railnum::Position::position, "The picture column where the window starts.")
        .def_readonly("confidence", &railnum::Position::confidence,
                      "Per cent by which the nearest template beats the runner-up.")
        .def_readonly("symbol", &railnum::Position::symbol, "The nearest template's digit.")
        .def_readonly("accepted", &railnum::Position::accepted, "Whether the peak picking took the digit.");
    DefineRecord(
        position, "Position", PositionDict,
        [](const railnum::Position& p) { return py::make_tuple(p.position, p.confidence, p.symbol, p.accepted); },
        [](const py::tuple& t) {
            return railnum::Position{t[0].cast<int>(), t[1].cast<int>(), t[2].cast<int>(), t[3].cast<bool>()};
        });

    py::class_<railnum::Decoding> decoding(module, "Decoding",
                                           "What decoder='best' read; a text is eight digits, or '' for none.");
    decoding.def_readonly("best", &railnum::Decoding::best, "The fittest reading whose check digit holds.")
        .def_readonly("runner_up", &railnum::Decoding::runnerUp,
                      "The fittest of another text whose check digit holds.")
        .def_readonly("unchecked", &railnum::Decoding::unchecked,
                      "The fittest reading, its check digit holding or not.")
        .def_readonly("margin", &railnum::Decoding::margin,
                      "Per cent, to two decimals, by which the runner-up fits worse than best (1000 with none).")
        .def_readonly("positions", &railnum::Decoding::positions,
                      "The window position of each digit of best; [] without best.");
    DefineRecord(
        decoding, "Decoding", DecodingDict,
        [](const railnum::Decoding& d) { return py::make_tuple(d.best, d.runnerUp, d.unchecked, d.margin, d.positions); },
        [](const py::tuple& t) {
            return railnum::Decoding{t[0].cast<std::string>(), t[1].cast<std::string>(), t[2].cast<std::string>(),
                                     t[3].cast<double>(), t[4].cast<std::vector<int>>()};
        });

    py::class_<railnum::Recognition> recognition(module, "Recognition",
                                                 "A strip as `railnum recognize --format json` reports it.");
    recognition.def_readonly("text", &railnum::Recognition::text, "The accepted digits, leftmost first.")
        .def_property_readonly("verdict", VerdictOf, "'OK' or 'ERROR' against the number expected; None without one.")
        .def_property_readonly(
            "check_digit", [](const railnum::Recognition& r) { return CheckDigitValue(r.checkDigit); },
            "True (holds), False (fails, most likely a misread) or None (not eight digits).")
        .def_readonly("positions", &railnum::Recognition::positions,
                      "Every scanned position, leftmost first, with the peak picking's decisions (with "
                      "decoder='best' too).")
        .def_readonly("protocol", &railnum::Recognition::protocol,
                      "The window's protocol, one line a digit: 'Символ = 6 - Точность,% 75'.")
        .def_readonly("decoder", &railnum::Recognition::decoder,
                      "What decoder='best' read, a Decoding; None with decoder='pick'.");
    DefineRecord(
        recognition, "Recognition", RecognitionDict,
        [](const railnum::Recognition& r) {
            return py::make_tuple(r.text, static_cast<int>(r.checkDigit), r.matchesExpected, r.positions, r.protocol,
                                  r.decoder);
        },
        [](const py::tuple& t) {
            return railnum::Recognition{t[0].cast<std::string>(),
                                        static_cast<railnum::CheckDigit>(t[1].cast<int>()),
                                        t[2].cast<std::optional<bool>>(),
                                        t[3].cast<std::vector<railnum::Position>>(),
                                        t[4].cast<std::vector<std::string>>(),
                                        t[5].cast<std::optional<railnum::Decoding>>()};
        });

    py::class_<railnum::LineRead> line(module, "LineRead",
                                       "A line of digits found in a frame and read, as `railnum read --format json` "
                                       "gives it among the candidates.");
    line.def_readonly("text", &railnum::LineRead::text,
                      "The eight digits that fit its strips best, or those the scan picked.")
        .def_property_readonly(
            "check_digit", [](const railnum::LineRead& l) { return CheckDigitValue(l.checkDigit); },
            "The text's check digit: True, False or None (not eight digits).")
        .def_readonly("confidence", &railnum::LineRead::confidence, "The text's per-cent margin.")
        .def_readonly("votes", &railnum::LineRead::votes,
                      "Strips of the line, cut a little differently, that read the text.")
        .def_readonly("box", &railnum::LineRead::box, "The line's Box.")
        .def_readonly("digit_height", &railnum::LineRead::digitHeight, "Pixels, to two decimals.")
        .def_readonly("pitch", &railnum::LineRead::pitch,
                      "Pixels from one digit's centre to the next, to two decimals.")
        .def_readonly("slant", &railnum::LineRead::slant,
                      "Horizontal pixels per pixel of height, positive leaning right, to two decimals.")
        .def_readonly("light_on_dark", &railnum::LineRead::lightOnDark, "Light paint on a darker body.")
        .def_readonly("marks", &railnum::LineRead::marks, "Digit positions from the first mark to the last.")
        .def_readonly("score", &railnum::LineRead::score,
                      "How digit-like the line is; eight steady marks score above 7.");
    DefineRecord(
        line, "LineRead", LineReadDict,
        [](const railnum::LineRead& l) {
            return py::make_tuple(l.text, static_cast<int>(l.checkDigit), l.confidence, l.votes, l.box, l.digitHeight,
                                  l.pitch, l.slant, l.lightOnDark, l.marks, l.score);
        },
        [](const py::tuple& t) {
            return railnum::LineRead{t[0].cast<std::string>(),
                                     static_cast<railnum::CheckDigit>(t[1].cast<int>()),
                                     t[2].cast<int>(),
                                     t[3].cast<int>(),
                                     t[4].cast<railnum::Box>(),
                                     t[5].cast<double>(),
                                     t[6].cast<double>(),
                                     t[7].cast<double>(),
                                     t[8].cast<bool>(),
                                     t[9].cast<int>(),
                                     t[10].cast<double>()};
        });

    py::class_<railnum::FrameRead> frame(module, "FrameRead", "A frame as `railnum read --format json` reports it.");
    frame.def_readonly("found", &railnum::FrameRead::found, "Whether the reader is sure of a number.")
        .def_property_readonly(
            "number", [](const railnum::FrameRead& r) { return TextOrNone(r.found, r.number); },
            "The number found, or None.")
        .def_readonly("text", &railnum::FrameRead::text,
                      "What the likeliest line read as, found or not; '' when no line was found.")
        .def_property_readonly(
            "check_digit", [](const railnum::FrameRead& r) { return CheckDigitValue(r.checkDigit); },
            "The text's check digit: True, False or None (not eight digits).")
        .def_readonly("confidence", &railnum::FrameRead::confidence, "The text's per-cent margin.")
        .def_readonly("box", &railnum::FrameRead::box, "The likeliest line's Box, or None when no line was found.")
        .def_readonly("candidates", &railnum::FrameRead::candidates,
                      "Every line read (LineRead), in the order the search ranks them; the reading stops at "
                      "the line whose number is found.");
    DefineRecord(
        frame, "FrameRead", FrameReadDict,
        [](const railnum::FrameRead& r) {
            return py::make_tuple(r.found, r.number, r.text, static_cast<int>(r.checkDigit), r.confidence, r.box,
                                  r.candidates);
        },
        [](const py::tuple& t) {
            return railnum::FrameRead{t[0].cast<bool>(),
                                      t[1].cast<std::string>(),
                                      t[2].cast<std::string>(),
                                      static_cast<railnum::CheckDigit>(t[3].cast<int>()),
                                      t[4].cast<int>(),
                                      t[5].cast<std::optional<railnum::Box>>(),
                                      t[6].cast<std::vector<railnum::LineRead>>()};
        });

    py::class_<railnum::WagonCandidate> candidate(module, "WagonCandidate", "A text a wagon's frames voted for.");
    candidate.def_readonly("text", &railnum::WagonCandidate::text)
        .def_readonly("weight", &railnum::WagonCandidate::weight,
                      "The votes of the frames that read it; 0 for a text that is no wagon number.")
        .def_readonly("frames", &railnum::WagonCandidate::frames, "Frames that read it.");
    DefineRecord(
        candidate, "WagonCandidate", CandidateDict,
        [](const railnum::WagonCandidate& c) { return py::make_tuple(c.text, c.weight, c.frames); },
        [](const py::tuple& t) {
            return railnum::WagonCandidate{t[0].cast<std::string>(), t[1].cast<double>(), t[2].cast<int>()};
        });

    py::class_<WagonResult> wagon(module, "Wagon", "A wagon as `railnum wagons --format json` reports it; first and "
                                                   "last are indices into the frames given.");
    wagon.def_property_readonly(
             "number", [](const WagonResult& w) { return TextOrNone(w.Wagon.number.has_value(), w.Wagon.number.value_or("")); },
             "The number its frames agree on, or None.")
        .def_property_readonly("frames", [](const WagonResult& w) { return w.Wagon.frames; })
        .def_property_readonly("frames_read", [](const WagonResult& w) { return w.Wagon.framesRead; },
                               "Frames whose number the reader found.")
        .def_property_readonly("frames_agreeing", [](const WagonResult& w) { return w.Wagon.framesAgreeing; },
                               "Frames that read exactly the number (or, with none, the likeliest text).")
        .def_property_readonly("confidence", [](const WagonResult& w) { return w.Wagon.confidence; },
                               "Per cent of the votes its least sure digit had; 0 with no number.")
        .def_readonly("first", &WagonResult::First, "Index of its first frame among those given.")
        .def_readonly("last", &WagonResult::Last, "Index of its last frame among those given.")
        .def_property_readonly("candidates", [](const WagonResult& w) { return w.Wagon.candidates; },
                               "The likeliest texts first, three at most.");
    DefineRecord(
        wagon, "Wagon", WagonDict,
        [](const WagonResult& w) {
            return py::make_tuple(w.Wagon.number, w.Wagon.frames, w.Wagon.framesRead, w.Wagon.framesAgreeing,
                                  w.Wagon.confidence, w.Wagon.candidates, w.First, w.Last);
        },
        [](const py::tuple& t) {
            railnum::Wagon fused{t[0].cast<std::optional<std::string>>(), t[1].cast<int>(), t[2].cast<int>(),
                                 t[3].cast<int>(), t[4].cast<int>(),
                                 t[5].cast<std::vector<railnum::WagonCandidate>>()};
            return WagonResult{std::move(fused), t[6].cast<std::size_t>(), t[7].cast<std::size_t>()};
        });
}
