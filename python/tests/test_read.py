"""railnum.read against `railnum read` on the generated test frames, from files and from
pixels in memory."""

import pickle
import subprocess

import numpy
import pytest

import railnum
from conftest import DATA, FRAME_FILES, TEMPLATES, TOOL, comparable, read_pnm, tool_json

def tool_reads(frames, base_options):
    return [comparable(read) for read in tool_json("read", *frames, *TEMPLATES, *base_options)]


def test_frame_files_read_as_the_tool_reads_them(frame_bases, base_options):
    reads = [railnum.read(frame, bases=frame_bases).to_dict() for frame in FRAME_FILES]
    assert reads == tool_reads(FRAME_FILES, base_options)


def test_pixels_in_memory_read_as_the_tool_reads_their_file(frame_bases, base_options, frame_ppms):
    reads = [railnum.read(read_pnm(ppm), bases=frame_bases).to_dict() for ppm in frame_ppms]
    assert reads == tool_reads(frame_ppms, base_options)


def test_bgr_pixels_read_as_rgb_ones(frame_bases, frame_ppms):
    rgb = read_pnm(frame_ppms[1])
    bgr = numpy.ascontiguousarray(rgb[..., ::-1])
    assert railnum.read(bgr, bases=frame_bases, channel_order="bgr") == railnum.read(rgb, bases=frame_bases)


def test_the_default_frame_bases_are_the_tools(base_files):
    """Loaded from the data folder, or refused for the same missing file the tool refuses."""
    try:
        defaults = railnum.default_frame_bases(str(DATA))
    except railnum.Error as refused:
        done = subprocess.run([TOOL, "read", *TEMPLATES, FRAME_FILES[0].resolve()], cwd=DATA, capture_output=True,
                              text=True)
        assert str(refused).endswith(done.stderr.splitlines()[0].removeprefix("railnum: "))
        return
    assert len(defaults) == len(base_files)
    frame = FRAME_FILES[1]
    tool = [comparable(read) for read in tool_json("read", *TEMPLATES, frame.resolve(), cwd=DATA)]
    assert [railnum.read(frame, reader="templates").to_dict()] == tool


def test_results_pickle(frame_bases):
    read = railnum.read(FRAME_FILES[1], bases=frame_bases)
    assert pickle.loads(pickle.dumps(read)) == read
    assert read.box.to_dict() == read.to_dict()["box"]
    assert [line.to_dict() for line in read.candidates] == read.to_dict()["candidates"]


def test_frame_bases_refuse_as_the_tool_does():
    with pytest.raises(railnum.Error, match="no template base"):
        railnum.FrameBases([])
    with pytest.raises(railnum.Error, match="labels.csv: 412 bytes"):
        railnum.FrameBases([DATA / "frames.dat", DATA / "labels.csv"])
    assert len(railnum.FrameBases([railnum.Base(DATA / "frames.dat"), DATA / "baza.dat"])) == 2


def test_a_file_that_is_no_frame_is_named(frame_bases):
    with pytest.raises(railnum.Error, match="labels.csv"):
        railnum.read(DATA / "labels.csv", bases=frame_bases)
