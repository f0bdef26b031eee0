// The module railnum: the library's calls for Python, every one of them reading with the
// GIL released, so that threads read frames side by side.

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <railnum/railnum.h>

#include "PixelArray.h"
#include "Results.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

constexpr const char* ModuleDoc = R"(Wagon numbers read from strip captures and camera frames.

A picture is a file name (str, bytes or os.PathLike) or a numpy array of uint8: H x W
(grey), H x W x 1 (grey) or H x W x 3 (colour, RGB unless channel_order="bgr", as
OpenCV gives them). Rows of contiguous pixels are read in place at any row stride (a
crop such as frame[10:200, 40:300] costs no copy); any other layout (Fortran order, a
column step, negative or broadcast strides) is copied first. Any other dtype (int16,
float32, bool, ...) raises TypeError, any other shape (1-D, 4 channels, ...) ValueError,
a file name with a NUL ValueError. Whatever the library refuses (an empty array or one
larger than the call takes, a file that cannot be read, a template base that is not
60,080 bytes, a line model that cannot be run, a threshold outside 1..200, an expected
number not of digits) raises railnum.Error, an OSError and a ValueError at once, whose
message is the command-line tool's; the size of an array is checked before it is copied.

Frames are read as `railnum read` reads them: by the learned line reader's model unless
bases are given (or reader="templates" or "both" asked for), each loaded from data_dir()
when not given.

Bases, models and results may be shared between threads; results pickle, so they come
back from worker processes (multiprocessing, Dask).)";

// The picture of one call: a file, pixels, or (for the wagons) a frame already read.
using Picture = std::variant<std::string, PixelArray, railnum::FrameRead>;

railnum::PixelFormat ColourOrder(const std::string& channelOrder)
{
    if (channelOrder == "rgb")
        return railnum::PixelFormat::Rgb;
    if (channelOrder == "bgr")
        return railnum::PixelFormat::Bgr;
    throw py::value_error("channel_order must be 'rgb' or 'bgr', not '" + channelOrder + "'");
}

bool IsFileName(const py::handle& object)
{
    return py::isinstance<py::str>(object) || py::isinstance<py::bytes>(object) || py::hasattr(object, "__fspath__");
}

// The file name as the file system's bytes, as os.fsencode gives them. A NUL would end
// the name early: ValueError, as open() gives.
std::string FileName(const py::handle& object)
{
    const py::module_ os = py::module_::import("os");
    const py::bytes encoded = os.attr("fsencode")(object);
    std::string name = encoded;
    if (name.find('\0') != std::string::npos)
        throw py::value_error("embedded null byte in the file name " +
                              std::string(py::repr(os.attr("fsdecode")(encoded))));
    return name;
}

Picture PictureOf(const py::handle& object, railnum::PixelFormat colourOrder, const railnum::PixelLimits& limits,
                  bool takesFrameReads)
{
    if (IsFileName(object))
        return FileName(object);
    if (py::isinstance<py::array>(object))
        return PixelArrayOf(py::reinterpret_borrow<py::array>(object), colourOrder, limits);
    if (takesFrameReads && py::isinstance<railnum::FrameRead>(object))
        return object.cast<railnum::FrameRead>();
    throw py::type_error(std::string("a picture is a file name or a numpy array") +
                         (takesFrameReads ? " (or a FrameRead)" : "") + ", not " +
                         std::string(py::str(object.get_type().attr("__name__"))));
}

// The folder of the shipped data: $RAILNUM_DATA_DIR, else share/railnum of the
// installation the module lies in; a str as os.fsdecode gives names.
py::str DataDir()
{
    const py::module_ os = py::module_::import("os");
    const py::str fromEnvironment = os.attr("environ").attr("get")("RAILNUM_DATA_DIR", "");
    if (py::len(fromEnvironment) > 0)
        return fromEnvironment;
    const py::object path = os.attr("path");
    const py::object moduleDir = path.attr("dirname")(py::module_::import("railnum").attr("__file__"));
    return path.attr("normpath")(path.attr("join")(moduleDir, RAILNUM_DATA_FROM_MODULE));
}

railnum::Base LoadBase(const std::string& fileName)
{
    py::gil_scoped_release released;
    return railnum::Base(fileName);
}

// The default bases and model, loaded once per data folder (data_dir() for None) and
// kept in the module.
template <class Loaded, class Load>
Loaded CachedDefault(const char* kind, const py::object& folder, Load load)
{
    const py::dict cache = py::module_::import("railnum").attr("_defaults");
    const std::string dir = FileName(folder.is_none() ? DataDir() : folder);
    const py::tuple key = py::make_tuple(kind, py::bytes(dir));
    if (!cache.contains(key))
        cache[key] = py::cast(load(dir));
    return cache[key].template cast<Loaded>();
}

railnum::Base DefaultBase(const py::object& folder)
{
    return CachedDefault<railnum::Base>("strip", folder, [](const std::string& dir) { return LoadBase(dir + "/baza.dat"); });
}

railnum::FrameBases LoadFrameBases(const std::vector<std::string>& fileNames)
{
    py::gil_scoped_release released;
    return railnum::FrameBases(fileNames);
}

railnum::FrameBases DefaultFrameBases(const py::object& folder)
{
    return CachedDefault<railnum::FrameBases>("frames", folder, [](const std::string& dir) {
        std::vector<std::string> fileNames;
        for (const std::string& name : railnum::DefaultFrameBaseNames())
            fileNames.push_back(dir + "/" + name);
        return LoadFrameBases(fileNames);
    });
}

railnum::FrameBases FrameBasesOf(const py::iterable& items)
{
    std::vector<railnum::Base> bases;
    for (const py::handle item : items)
        bases.push_back(py::isinstance<railnum::Base>(item) ? item.cast<railnum::Base>() : LoadBase(FileName(item)));
    return railnum::FrameBases(bases);
}

railnum::LineModel LoadLineModel(const std::string& fileName)
{
    py::gil_scoped_release released;
    return railnum::LineModel(fileName);
}

railnum::LineModel DefaultLineModel(const py::object& folder)
{
    return CachedDefault<railnum::LineModel>("model", folder, [](const std::string& dir) {
        return LoadLineModel(dir + "/" + railnum::DefaultLineModelName());
    });
}

// What reads the lines of digits found in a frame, as `railnum read --reader` names it.
enum class LineReader { Net, Templates, Both };

// The reader asked for; without one, the reader of what is given: bases and a model
// both, bases the templates, else the model, as `railnum read` reads by default. Bases
// or a model the reader asked for would leave unread are refused rather than ignored.
LineReader LineReaderOf(const std::optional<std::string>& reader, bool basesGiven, bool modelGiven)
{
    if (!reader)
        return basesGiven ? (modelGiven ? LineReader::Both : LineReader::Templates) : LineReader::Net;
    if (*reader == "net") {
        if (basesGiven)
            throw py::value_error("reader='net' reads with no bases: give reader='both' to read with them too");
        return LineReader::Net;
    }
    if (*reader == "templates") {
        if (modelGiven)
            throw py::value_error("reader='templates' reads with no model: give reader='both' to read with it too");
        return LineReader::Templates;
    }
    if (*reader == "both")
        return LineReader::Both;
    throw py::value_error("reader must be 'net', 'templates' or 'both', not '" + *reader + "'");
}

// The bases and the model one call reads its frames with: those given, and the data
// folder's defaults for what else its reader needs, loaded when the first frame is read.
class FrameReading {
public:
    FrameReading(const std::optional<std::string>& reader, std::optional<railnum::FrameBases> bases,
                 std::optional<railnum::LineModel> model)
        : reader_(LineReaderOf(reader, bases.has_value(), model.has_value())),
          bases_(std::move(bases)),
          model_(std::move(model))
    {
    }

    // With the GIL held.
    void LoadDefaults()
    {
        if (reader_ != LineReader::Net && !bases_)
            bases_ = DefaultFrameBases(py::none());
        if (reader_ != LineReader::Templates && !model_)
            model_ = DefaultLineModel(py::none());
    }

    // A file or pixels, once the defaults are loaded.
    template <class Frame>
    railnum::FrameRead Read(const Frame& frame) const
    {
        if (reader_ == LineReader::Net)
            return railnum::ReadFrame(*model_, frame);
        if (reader_ == LineReader::Templates)
            return railnum::ReadFrame(*bases_, frame);
        return railnum::ReadFrame(*bases_, *model_, frame);
    }

private:
    LineReader reader_;
    std::optional<railnum::FrameBases> bases_;
    std::optional<railnum::LineModel> model_;
};

// A picture read, or the frame it already is.
railnum::FrameRead ReadPicture(const FrameReading& reading, const Picture& picture)
{
    if (const auto* file = std::get_if<std::string>(&picture))
        return reading.Read(*file);
    if (const auto* pixels = std::get_if<PixelArray>(&picture))
        return reading.Read(pixels->Buffer);
    return std::get<railnum::FrameRead>(picture);
}

railnum::Decoder DecoderOf(const std::string& decoder)
{
    if (decoder == "pick")
        return railnum::Decoder::Pick;
    if (decoder == "best")
        return railnum::Decoder::Best;
    throw py::value_error("decoder must be 'pick' or 'best', not '" + decoder + "'");
}

railnum::Recognition RecognizeOne(const py::object& picture, const std::optional<railnum::Base>& base, int threshold,
                                  std::optional<std::string> expected, const std::string& decoder,
                                  const std::string& channelOrder)
{
    const railnum::Base strips = base ? *base : DefaultBase(py::none());
    const Picture input = PictureOf(picture, ColourOrder(channelOrder), railnum::StripPixelLimits, false);
    const railnum::RecognizeOptions options{threshold, std::move(expected), DecoderOf(decoder)};
    py::gil_scoped_release released;
    if (const auto* file = std::get_if<std::string>(&input))
        return railnum::Recognize(strips, *file, options);
    return railnum::Recognize(strips, std::get<PixelArray>(input).Buffer, options);
}

railnum::FrameRead ReadOne(const py::object& frame, const std::optional<std::string>& reader,
                           const std::optional<railnum::FrameBases>& bases,
                           const std::optional<railnum::LineModel>& model, const std::string& channelOrder)
{
    FrameReading reading(reader, bases, model);
    reading.LoadDefaults();
    const Picture input = PictureOf(frame, ColourOrder(channelOrder), railnum::FramePixelLimits, false);
    py::gil_scoped_release released;
    return ReadPicture(reading, input);
}

// Every frame read, in order, one at a time with the GIL released: between frames the
// GIL is taken back to look for signals, so that Ctrl-C stops a long sequence at the next
// frame, and at most one frame's copy of an array is held.
std::vector<railnum::FrameRead> ReadSequence(const py::iterable& frames, FrameReading reading,
                                             const std::string& channelOrder)
{
    const railnum::PixelFormat colourOrder = ColourOrder(channelOrder);
    std::vector<railnum::FrameRead> reads;
    for (const py::handle frame : frames) {
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
        const Picture input = PictureOf(frame, colourOrder, railnum::FramePixelLimits, true);
        // Frames already read need no reader: the defaults are not loaded for them alone.
        if (!std::holds_alternative<railnum::FrameRead>(input))
            reading.LoadDefaults();
        py::gil_scoped_release released;
        reads.push_back(ReadPicture(reading, input));
    }
    return reads;
}

WagonResult FuseOne(const py::iterable& frames, const std::optional<std::string>& reader,
                    const std::optional<railnum::FrameBases>& bases, const std::optional<railnum::LineModel>& model,
                    const std::string& channelOrder)
{
    const std::vector<railnum::FrameRead> reads =
        ReadSequence(frames, FrameReading(reader, bases, model), channelOrder);
    return {railnum::FuseWagon(reads), 0, reads.empty() ? 0 : reads.size() - 1};
}

std::vector<WagonResult> SplitAndFuse(const py::iterable& frames, const std::optional<std::string>& reader,
                                      const std::optional<railnum::FrameBases>& bases,
                                      const std::optional<railnum::LineModel>& model, std::size_t gap,
                                      const std::string& channelOrder)
{
    const std::vector<railnum::FrameRead> reads =
        ReadSequence(frames, FrameReading(reader, bases, model), channelOrder);
    std::vector<WagonResult> wagons;
    for (const railnum::WagonSpan& span : railnum::SplitWagons(reads, gap)) {
        const std::vector<railnum::FrameRead> wagon(reads.begin() + span.first, reads.begin() + span.last + 1);
        wagons.push_back({railnum::FuseWagon(wagon), span.first, span.last});
    }
    return wagons;
}

// A base or a model holds what its file held, which no pickle carries: refused at every
// protocol (protocols 0 and 1 would otherwise build the object bare, and abort). Each
// worker process loads `what` itself.
auto PicklingRefused(const char* what)
{
    return [what](const py::object& loaded) -> py::tuple {
        const py::handle kind = loaded.get_type();
        throw py::type_error("cannot pickle '" + std::string(py::str(kind.attr("__module__"))) + "." +
                             std::string(py::str(kind.attr("__name__"))) + "' object: load " + what +
                             " in each process");
    };
}

void RegisterError(py::module_& module)
{
    // Both an OSError (a file that cannot be read) and a ValueError (a base, a picture or
    // an argument refused): the library's one kind of failure does not tell them apart.
    const py::tuple kinds = py::make_tuple(py::handle(PyExc_OSError), py::handle(PyExc_ValueError));
    static PyObject* const error = PyErr_NewException("railnum.Error", kinds.ptr(), nullptr);
    module.attr("Error") = py::handle(error);
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown)
                std::rethrow_exception(thrown);
        } catch (const railnum::Error& failure) {
            // A file name in the message is the file system's bytes, UTF-8 or not: decoded
            // as os.fsdecode decodes names, so that the message names any file.
            if (PyObject* const message = PyUnicode_DecodeFSDefault(failure.what())) {
                PyErr_SetObject(error, message);
                Py_DECREF(message);
            }
        }
    });
}

} // namespace

PYBIND11_MODULE(railnum, module)
{
    module.doc() = ModuleDoc;
    module.attr("_defaults") = py::dict();
    RegisterError(module);
    BindResults(module);

    py::class_<railnum::Base>(module, "Base", "A template base of ten digit templates, loaded from a file of exactly "
                                              "60,080 bytes; immutable, shared by threads.")
        .def(py::init([](const py::object& fileName) { return LoadBase(FileName(fileName)); }), "file_name"_a,
             "Loads the base; railnum.Error when the file cannot be read, is no regular file or is not 60,080 bytes.")
        .def("__reduce__", PicklingRefused("the bases"));

    py::class_<railnum::FrameBases>(module, "FrameBases",
                                    "The bases frames are read with: a line is read with each, then with the one that "
                                    "fits it best; immutable, shared by threads.")
        .def(py::init(&FrameBasesOf), "bases"_a,
             "From base files (names) or Base objects, in order; railnum.Error for the first refused and for none.")
        .def("__len__", &railnum::FrameBases::size)
        .def("__reduce__", PicklingRefused("the bases"));

    py::class_<railnum::LineModel>(module, "LineModel",
                                   "The learned line reader's model: an ONNX file, its threshold in the file of the "
                                   "same name ending in .threshold; immutable, shared by threads.")
        .def(py::init([](const py::object& fileName) { return LoadLineModel(FileName(fileName)); }), "file_name"_a,
             "Loads the model and its threshold; railnum.Error when either cannot be read or is no regular file, "
             "for a model that cannot be run and for a threshold that is no number from 0 to 1.")
        .def_property_readonly("threshold", &railnum::LineModel::threshold,
                               "The confidence, 0 to 1, from which the model's reading is taken as the number.")
        .def("__reduce__", PicklingRefused("the model"));

    module.def("data_dir", &DataDir,
               "The folder of the shipped data: $RAILNUM_DATA_DIR, else share/railnum of the installation.");
    module.def("default_frame_base_names", &railnum::DefaultFrameBaseNames,
               "The files `railnum read` reads frames with when given no base, the base of every face first.");
    module.def("default_base", &DefaultBase, "data_dir"_a = py::none(),
               "baza.dat of the data folder (data_dir() by default), the strips' base; loaded once.");
    module.def("default_frame_bases", &DefaultFrameBases, "data_dir"_a = py::none(),
               "The default_frame_base_names() of the data folder (data_dir() by default); loaded once.");
    module.def("default_line_model_name", &railnum::DefaultLineModelName,
               "The model `railnum read` reads frames with when given none.");
    module.def("default_line_model", &DefaultLineModel, "data_dir"_a = py::none(),
               "The default_line_model_name() of the data folder (data_dir() by default); loaded once.");

    module.def("recognize", &RecognizeOne, "picture"_a, py::kw_only(), "base"_a = py::none(), "threshold"_a = railnum::RecognizeOptions().threshold,
               "expected"_a = py::none(), "decoder"_a = "pick", "channel_order"_a = "rgb",
               R"(A strip picture (63 x 18) read as `railnum recognize` reads it: a BMP file or an
array (see the module's help for the arrays taken). base: default_base() when None;
threshold 1..200; expected: the number, of the digits 0..9, the verdict compares with
(verdict None without); decoder: 'pick', each digit at a confidence peak above the
threshold, as the window does, or 'best', the eight digits whose check digit holds that
fit the whole scan best (as --decoder).)");
    module.def("read", &ReadOne, "frame"_a, py::kw_only(), "reader"_a = py::none(), "bases"_a = py::none(),
               "model"_a = py::none(), "channel_order"_a = "rgb",
               R"(A camera frame read as `railnum read` reads it: a PNG, JPEG, PGM/PPM or BMP file, or
an array of uint8, H x W (grey) or H x W x 3 (RGB, or BGR with channel_order="bgr" as
OpenCV gives them). Rows of contiguous pixels are read in place; other layouts (Fortran
order, column steps, negative strides) are copied first. Another dtype raises TypeError,
another shape ValueError, an empty array or one of more than 2^26 pixels railnum.Error.
reader: 'net' (the line model), 'templates' (the bases) or 'both' (the model's number
when it is sure of one, else the templates'), as --reader; None: both with bases and a
model given, the templates with bases alone, else the model. bases (FrameBases) and
model (LineModel): default_frame_bases() and default_line_model() when the reader needs
them and they are not given; ValueError for bases given to reader='net' and a model to
reader='templates'.)");
    module.def("fuse_wagon", &FuseOne, "frames"_a, py::kw_only(), "reader"_a = py::none(), "bases"_a = py::none(),
               "model"_a = py::none(), "channel_order"_a = "rgb",
               "One wagon's frames (files, arrays or FrameRead results, as read() takes them, with its reader, bases "
               "and model) fused into its Wagon.");
    module.def("wagons", &SplitAndFuse, "frames"_a, py::kw_only(), "reader"_a = py::none(), "bases"_a = py::none(),
               "model"_a = py::none(), "gap"_a = railnum::DefaultWagonGap, "channel_order"_a = "rgb",
               R"(A sequence of frames (files, arrays or FrameRead results, read as read() reads them)
split into the wagons that pass, as `railnum wagons --gap` splits it, each fused into a
Wagon whose first and last are indices into the frames.)");
}
