"""railnum.recognize and railnum.Base against `railnum recognize` on the shipped captures."""

import pickle
import re
import struct
import subprocess

import numpy
import pytest

import railnum
from conftest import CAPTURES, DATA, TOOL, comparable, tool_json

EXPECTED = "66730565"
DECODERS = ("pick", "best")


def read_bmp(path):
    """An uncompressed 24-bit BMP as an H x W x 3 RGB array, top row first."""
    content = path.read_bytes()
    offset, = struct.unpack_from("<I", content, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", content, 18)
    assert bits == 24
    row = (width * 3 + 3) // 4 * 4
    rows = numpy.frombuffer(content, numpy.uint8, row * abs(height), offset).reshape(abs(height), row)
    pixels = rows[:, :width * 3].reshape(abs(height), width, 3)[..., ::-1]
    return pixels[::-1] if height > 0 else pixels


@pytest.fixture(scope="module")
def base():
    return railnum.Base(DATA / "baza.dat")


@pytest.fixture(scope="module")
def tool_reads():
    """By decoder, then file: the tool's JSON objects as the module's to_dict() can give them."""
    reads = {}
    for decoder in DECODERS:
        lines = tool_json("recognize", "--base", DATA / "baza.dat", "--expect", EXPECTED, "--decoder", decoder, *CAPTURES)
        reads[decoder] = {read["file"]: comparable(read) for read in lines}
    return reads


@pytest.mark.parametrize("decoder", DECODERS)
@pytest.mark.parametrize("capture", CAPTURES, ids=lambda p: p.name)
def test_a_capture_reads_as_the_tool_reads_it(capture, decoder, base, tool_reads):
    read = railnum.recognize(capture, base=base, expected=EXPECTED, decoder=decoder)
    assert read.to_dict() == tool_reads[decoder][str(capture)]


def test_the_decoder_tells_another_number_than_the_peaks(base):
    """cap009's peaks give six digits, the decoder eight; the scan's positions are the same."""
    picked = railnum.recognize(DATA / "cap009.bmp", base=base)
    decoded = railnum.recognize(DATA / "cap009.bmp", base=base, decoder="best")
    assert picked.decoder is None and "decoder" not in picked.to_dict()
    assert len(picked.protocol) == len(picked.text) == 6
    assert decoded.text == decoded.decoder.best and len(decoded.protocol) == 8
    assert decoded.decoder.to_dict() == decoded.to_dict()["decoder"]
    assert decoded.positions == picked.positions


@pytest.mark.parametrize("decoder", DECODERS)
@pytest.mark.parametrize("capture", CAPTURES[:5], ids=lambda p: p.name)
def test_pixels_in_memory_read_as_the_file(capture, decoder, base):
    rgb = read_bmp(capture)
    from_file = railnum.recognize(capture, base=base, decoder=decoder)
    assert railnum.recognize(rgb, base=base, decoder=decoder) == from_file
    bgr = numpy.ascontiguousarray(rgb[..., ::-1])
    assert railnum.recognize(bgr, base=base, decoder=decoder, channel_order="bgr") == from_file


@pytest.mark.parametrize("decoder", DECODERS)
def test_results_pickle(decoder, base):
    read = railnum.recognize(CAPTURES[0], base=base, expected=EXPECTED, decoder=decoder)
    assert pickle.loads(pickle.dumps(read)) == read


def test_the_default_base_is_the_shipped_one(base):
    assert railnum.recognize(CAPTURES[0]) == railnum.recognize(CAPTURES[0], base=base)


def test_without_an_expected_number_there_is_no_verdict(base):
    read = railnum.recognize(CAPTURES[0], base=base)
    assert read.verdict is None and read.text == EXPECTED and read.check_digit is True


def tool_message(*arguments):
    done = subprocess.run([TOOL, *map(str, arguments)], capture_output=True, text=True)
    assert done.returncode != 0
    return done.stderr.splitlines()[0].removeprefix("railnum: ")


@pytest.mark.parametrize("base_file", ["missing.dat", "labels.csv", "."])
def test_a_base_is_refused_with_the_tools_message(base_file):
    path = DATA / base_file
    with pytest.raises(railnum.Error) as refused:
        railnum.Base(path)
    assert isinstance(refused.value, OSError) and isinstance(refused.value, ValueError)
    assert str(refused.value) == tool_message("recognize", "--base", path, CAPTURES[0])


@pytest.mark.parametrize("expected", ["abc", "", "6673056a", " 66730565", "+1", "\uff16\uff16"])
def test_an_expected_number_the_tool_refuses_is_refused(expected, base):
    """The tool takes any number of decimal digits 0..9, and nothing else."""
    assert tool_message("recognize", "--expect", expected, CAPTURES[0]).endswith(" is not a number of decimal digits")
    with pytest.raises(railnum.Error, match=re.escape(f"expected '{expected}' is not a number of decimal digits")):
        railnum.recognize(CAPTURES[0], base=base, expected=expected)


@pytest.mark.parametrize("expected, verdict", [(EXPECTED, "OK"), ("0", "ERROR"), ("0" + EXPECTED, "ERROR")])
def test_any_number_of_decimal_digits_is_an_expected_number(expected, verdict, base):
    assert railnum.recognize(CAPTURES[0], base=base, expected=expected).verdict == verdict


def test_a_decoder_other_than_pick_or_best_is_refused(base):
    with pytest.raises(ValueError, match="decoder must be 'pick' or 'best', not 'viterbi'"):
        railnum.recognize(CAPTURES[0], base=base, decoder="viterbi")


@pytest.mark.parametrize("threshold", [0, 201])
def test_a_threshold_outside_its_range_is_refused(threshold, base):
    with pytest.raises(railnum.Error, match=f"threshold {threshold} is not in 1..200"):
        railnum.recognize(CAPTURES[0], base=base, threshold=threshold)


def test_a_picture_that_cannot_be_loaded_is_named(base):
    with pytest.raises(railnum.Error, match="missing.bmp"):
        railnum.recognize(DATA / "missing.bmp", base=base)
