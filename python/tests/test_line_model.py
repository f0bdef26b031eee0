"""railnum.LineModel and the readers read(), wagons() and fuse_wagon() choose between,
against `railnum read --reader` and `railnum wagons --reader` on the test frames."""

import re
import subprocess

import pytest

import railnum
from conftest import FRAME_FILES, FRAMES, MODEL, TOOL, comparable, read_pnm, tool_json

MODEL_OPTIONS = ("--model", MODEL)

# (what the call is given, the tool's options for the same reading): the reader told by
# what is given, or asked for with the data folder's defaults for the rest.
READINGS = [
    ("nothing", lambda bases, model: {}, lambda base_options: []),
    ("bases", lambda bases, model: {"bases": bases}, lambda base_options: ["--reader", "templates", *base_options]),
    ("a model", lambda bases, model: {"model": model}, lambda base_options: [*MODEL_OPTIONS]),
    ("bases and a model", lambda bases, model: {"bases": bases, "model": model},
     lambda base_options: ["--reader", "both", *base_options, *MODEL_OPTIONS]),
    ("reader net", lambda bases, model: {"reader": "net"}, lambda base_options: ["--reader", "net"]),
    ("reader templates", lambda bases, model: {"reader": "templates"}, lambda base_options: ["--reader", "templates"]),
    ("reader both", lambda bases, model: {"reader": "both"}, lambda base_options: ["--reader", "both"]),
    ("reader both, bases", lambda bases, model: {"reader": "both", "bases": bases},
     lambda base_options: ["--reader", "both", *base_options]),
    ("reader both, a model", lambda bases, model: {"reader": "both", "model": model},
     lambda base_options: ["--reader", "both", *MODEL_OPTIONS]),
]
READING_IDS = [reading[0] for reading in READINGS]


@pytest.mark.parametrize("given, options", [reading[1:] for reading in READINGS], ids=READING_IDS)
def test_frames_read_as_the_tool_reads_them(given, options, frame_bases, line_model, base_options):
    reads = [railnum.read(frame, **given(frame_bases, line_model)).to_dict() for frame in FRAME_FILES]
    assert reads == [comparable(read) for read in tool_json("read", *FRAME_FILES, *options(base_options))]


# The wagons choose their reader as read() does: the sequence is read with each reader once.
WAGON_READINGS = [reading for reading in READINGS if reading[0] in ("nothing", "bases and a model", "reader net")]


@pytest.mark.parametrize("given, options", [reading[1:] for reading in WAGON_READINGS],
                         ids=[reading[0] for reading in WAGON_READINGS])
def test_a_sequence_splits_and_fuses_as_the_tool_does(given, options, frame_bases, line_model, base_options):
    names = [str(frame) for frame in FRAME_FILES]
    tool = [{**wagon, "first": names.index(wagon["first"]["file"]), "last": names.index(wagon["last"]["file"])}
            for wagon in tool_json("wagons", FRAMES, *options(base_options))]
    assert [wagon.to_dict() for wagon in railnum.wagons(FRAME_FILES, **given(frame_bases, line_model))] == tool


def test_pixels_in_memory_read_as_their_file(line_model, frame_ppms):
    for ppm in frame_ppms:
        assert railnum.read(read_pnm(ppm), model=line_model) == railnum.read(ppm, model=line_model)


def test_a_wagon_fuses_the_frames_the_model_read(frame_bases, line_model):
    reads = [railnum.read(frame, bases=frame_bases, model=line_model) for frame in FRAME_FILES[:4]]
    assert railnum.fuse_wagon(FRAME_FILES[:4], bases=frame_bases, model=line_model) == railnum.fuse_wagon(reads)


def test_the_model_holds_its_threshold(line_model):
    assert line_model.threshold == float(MODEL.with_suffix(".threshold").read_text())
    assert railnum.default_line_model().threshold == line_model.threshold
    assert railnum.default_line_model_name() == MODEL.name


CALLS = {"read": lambda **given: railnum.read(FRAME_FILES[1], **given),
         "wagons": lambda **given: railnum.wagons(FRAME_FILES[:1], **given),
         "fuse_wagon": lambda **given: railnum.fuse_wagon(FRAME_FILES[:1], **given)}

# (what the call is given, the ValueError's message): what the reader asked for would
# leave unread.
REFUSED_READINGS = [
    (lambda bases, model: {"reader": "nets"}, "reader must be 'net', 'templates' or 'both', not 'nets'"),
    (lambda bases, model: {"reader": "Net"}, "reader must be 'net', 'templates' or 'both', not 'Net'"),
    (lambda bases, model: {"reader": "net", "bases": bases}, "reader='net' reads with no bases"),
    (lambda bases, model: {"reader": "templates", "model": model}, "reader='templates' reads with no model"),
]


@pytest.mark.parametrize("given, message", REFUSED_READINGS, ids=[case[1] for case in REFUSED_READINGS])
@pytest.mark.parametrize("call", CALLS.values(), ids=CALLS.keys())
def test_a_reader_that_would_leave_what_is_given_unread_is_refused(call, given, message, frame_bases, line_model):
    with pytest.raises(ValueError, match="^" + re.escape(message)) as refused:
        call(**given(frame_bases, line_model))
    assert not isinstance(refused.value, railnum.Error)


def test_a_model_is_given_as_a_loaded_model():
    with pytest.raises(TypeError):
        railnum.read(FRAME_FILES[1], model=str(MODEL))


def model_files(folder, name, model, threshold):
    """The model's bytes in name.onnx, the threshold's text in name.threshold unless None."""
    (folder / (name + ".onnx")).write_bytes(model)
    if threshold is not None:
        (folder / (name + ".threshold")).write_text(threshold)
    return folder / (name + ".onnx")


# (a name, the model it makes in a folder, the start of the message naming the folder)
REFUSED_MODELS = [
    ("missing", lambda folder: folder / "missing.onnx", "line model {}/missing.onnx: "),
    ("a folder", lambda folder: folder, "line model {}: "),
    ("no threshold", lambda folder: model_files(folder, "alone", MODEL.read_bytes(), None),
     "line model threshold {}/alone.threshold: "),
    ("threshold above 1", lambda folder: model_files(folder, "above", MODEL.read_bytes(), "1.5\n"),
     "line model threshold {}/above.threshold: not a number from 0 to 1"),
    ("threshold empty", lambda folder: model_files(folder, "empty", MODEL.read_bytes(), ""),
     "line model threshold {}/empty.threshold: not a number from 0 to 1"),
    ("no model", lambda folder: model_files(folder, "text", b"not a model\n", "0.5\n"),
     "line model {}/text.onnx: OpenCV cannot run it"),
]


@pytest.mark.parametrize("make, message", [case[1:] for case in REFUSED_MODELS],
                         ids=[case[0] for case in REFUSED_MODELS])
def test_a_model_is_refused_with_the_tools_message(make, message, tmp_path):
    model = make(tmp_path)
    with pytest.raises(railnum.Error) as refused:
        railnum.LineModel(model)
    assert str(refused.value).startswith(message.format(tmp_path))
    done = subprocess.run([TOOL, "read", "--model", model, FRAME_FILES[1]], capture_output=True, text=True)
    assert done.returncode != 0
    assert done.stderr.splitlines()[0] == "railnum: " + str(refused.value)


def test_a_data_folder_without_the_model_is_named(tmp_path):
    model = tmp_path / railnum.default_line_model_name()
    with pytest.raises(railnum.Error, match="^line model " + re.escape(str(model))):
        railnum.default_line_model(tmp_path)
