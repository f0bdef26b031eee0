"""railnum.wagons and railnum.fuse_wagon against `railnum wagons` on the test frames."""

import subprocess
import sys

import pytest

import railnum
from conftest import FRAME_FILES, FRAMES, TEMPLATES, tool_json


def as_indices(wagon, frames):
    """The tool's wagon with first and last as indices into the frames, as the module gives them."""
    names = [str(frame) for frame in frames]
    return {**wagon, "first": names.index(wagon["first"]["file"]), "last": names.index(wagon["last"]["file"])}


def test_a_sequence_splits_and_fuses_as_the_tool_does(frame_bases, base_options):
    tool = [as_indices(wagon, FRAME_FILES) for wagon in tool_json("wagons", FRAMES, *TEMPLATES, *base_options)]
    assert [wagon.to_dict() for wagon in railnum.wagons(FRAME_FILES, bases=frame_bases)] == tool


def test_a_folder_a_wagon_fuses_as_the_tool_does(frame_bases, base_options, tmp_path):
    wagons = sorted({frame.name.split("_")[0] for frame in FRAME_FILES})
    for wagon in wagons:
        (tmp_path / wagon).mkdir()
        for frame in FRAME_FILES:
            if frame.name.startswith(wagon):
                (tmp_path / wagon / frame.name).symlink_to(frame)
    tool = tool_json("wagons", tmp_path, *TEMPLATES, *base_options)
    fused = []
    for wagon in wagons:
        frames = sorted((tmp_path / wagon).iterdir())
        fused.append(railnum.fuse_wagon(frames, bases=frame_bases).to_dict())
    assert fused == [{**wagon, "first": 0, "last": 3} for wagon in tool]


def test_frames_already_read_fuse_as_their_files(frame_bases):
    reads = [railnum.read(frame, bases=frame_bases) for frame in FRAME_FILES]
    assert railnum.wagons(reads) == railnum.wagons(FRAME_FILES, bases=frame_bases)
    mixed = reads[:8] + FRAME_FILES[8:]
    assert railnum.fuse_wagon(mixed, bases=frame_bases) == railnum.fuse_wagon(FRAME_FILES, bases=frame_bases)


def test_no_frames_make_no_wagon():
    assert railnum.wagons([]) == []
    assert railnum.fuse_wagon([]).to_dict()["number"] is None


# A long sequence handed to a call; a second thread sends SIGINT once the main thread has
# read a few frames' bytes, so that it comes while the call reads. On KeyboardInterrupt,
# prints the bytes the main thread read in the call, then the sequence's.
INTERRUPTED_CHILD = """
import os, pathlib, signal, sys, threading, time
import railnum

call, repeats = sys.argv[1], int(sys.argv[2])
frames = [pathlib.Path(frame) for frame in sys.argv[3:]] * repeats
sequence_bytes = sum(frame.stat().st_size for frame in frames)
bases = railnum.FrameBases([railnum.data_dir() + "/baza.dat"])
io = f"/proc/self/task/{threading.get_native_id()}/io"

def bytes_read():
    with open(io) as counts:
        return int(counts.read().split()[1])  # rchar

def interrupt(start):
    while bytes_read() - start < 3 * sequence_bytes // len(frames):
        time.sleep(0.001)
    os.kill(os.getpid(), signal.SIGINT)

start = bytes_read()
threading.Thread(target=interrupt, args=(start,), daemon=True).start()
try:
    getattr(railnum, call)(frames, bases=bases)
except KeyboardInterrupt:
    print(bytes_read() - start, sequence_bytes)
"""


@pytest.mark.parametrize("call", ["wagons", "fuse_wagon"])
def test_ctrl_c_stops_a_sequence_at_the_next_frame(call):
    """1,700 frames, stopped within a tenth of them: at the next frame, not at the end."""
    done = subprocess.run([sys.executable, "-c", INTERRUPTED_CHILD, call, "100", *FRAME_FILES], capture_output=True,
                          text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout, "the call ended without KeyboardInterrupt"
    read, sequence = map(int, done.stdout.split())
    assert read < sequence // 10
