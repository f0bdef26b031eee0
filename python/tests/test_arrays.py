"""Arrays of every dtype and layout: read as the same pixels in C order, or refused with a
clear error."""

import re
import subprocess
import sys

import numpy
import pytest

import railnum
from conftest import read_pnm


@pytest.fixture(scope="module")
def rgb(frame_ppms):
    """w0004_f02, 352 x 288, whose number is found."""
    return numpy.ascontiguousarray(read_pnm(frame_ppms[13]))


def grey_of(rgb):
    return (rgb @ numpy.array([0.299, 0.587, 0.114])).round().astype(numpy.uint8)


# (name, the array given, the C-order pixels it must read as)
READ_AS = [
    ("uint8 C order", lambda a: a, lambda a: a),
    ("uint8 Fortran order", numpy.asfortranarray, lambda a: a),
    ("crop, read in place at its row stride", lambda a: a[7:-9, 11:-5], lambda a: a[7:-9, 11:-5].copy()),
    ("column step", lambda a: a[:, ::2], lambda a: a[:, ::2].copy()),
    ("rows upside down", lambda a: a[::-1], lambda a: a[::-1].copy()),
    ("read-only", lambda a: numpy.frombuffer(a.tobytes(), numpy.uint8).reshape(a.shape), lambda a: a),
    ("grey H x W", grey_of, grey_of),
    ("grey H x W x 1", lambda a: grey_of(a)[..., None], grey_of),
    ("grey transposed", lambda a: grey_of(a).T, lambda a: grey_of(a).T.copy()),
    ("one row broadcast", lambda a: numpy.broadcast_to(a[100], a.shape), lambda a: numpy.broadcast_to(a[100], a.shape).copy()),
]


@pytest.mark.parametrize("given, expected", [case[1:] for case in READ_AS], ids=[case[0] for case in READ_AS])
def test_a_layout_reads_as_its_pixels_in_c_order(given, expected, rgb, frame_bases):
    assert railnum.read(given(rgb), bases=frame_bases) == railnum.read(expected(rgb), bases=frame_bases)


# (name, the array given, the error, what its message says)
REFUSED = [
    ("int16", lambda a: a.astype(numpy.int16), TypeError, "uint8 array, not int16"),
    ("float32", lambda a: a.astype(numpy.float32), TypeError, "not float32"),
    ("bool", lambda a: a > 127, TypeError, "not bool"),
    ("4 channels", lambda a: numpy.dstack([a, a[..., :1]]), ValueError, r"alpha channel"),
    ("2 channels", lambda a: a[..., :2], ValueError, r"not of shape \(288, 352, 2\)"),
    ("1-D", lambda a: a.ravel(), ValueError, r"H x W \(grey\) or H x W x 3"),
    ("4-D", lambda a: a[None], ValueError, r"not of shape \(1, 288, 352, 3\)"),
    ("0-D", lambda a: numpy.uint8(7), TypeError, "file name or a numpy array"),
    ("empty", lambda a: a[:0], railnum.Error, "0 pixels: a picture needs at least one row"),
    ("no columns", lambda a: a[:, :0], railnum.Error, "needs at least one row and one column"),
    ("a list", lambda a: a.tolist(), TypeError, "not list"),
]


@pytest.mark.parametrize("given, error, message", [case[1:] for case in REFUSED], ids=[case[0] for case in REFUSED])
def test_an_array_is_refused_with_a_clear_error(given, error, message, rgb, frame_bases):
    with pytest.raises(error, match=message):
        railnum.read(given(rgb), bases=frame_bases)


def test_an_unknown_channel_order_is_refused(rgb, frame_bases):
    with pytest.raises(ValueError, match="'rgb' or 'bgr', not 'rgba'"):
        railnum.read(rgb, bases=frame_bases, channel_order="rgba")


def test_the_reference_frame_has_a_number(rgb, frame_bases):
    assert railnum.read(rgb, bases=frame_bases).found


# A broadcast array of any shape over 16 bytes, handed to a call; prints the error's type
# and message and the peak RSS in KiB.
OVERSIZED_CHILD = """
import resource, sys
import numpy
import railnum

call, height, width = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
pixels = numpy.lib.stride_tricks.as_strided(numpy.zeros(16, numpy.uint8), (height, width), (0, 0))
bases = railnum.FrameBases([railnum.data_dir() + "/baza.dat"])
calls = {"read": lambda: railnum.read(pixels, bases=bases), "wagons": lambda: railnum.wagons([pixels], bases=bases),
         "recognize": lambda: railnum.recognize(pixels)}
try:
    calls[call]()
    print("read")
except Exception as refused:
    print(type(refused).__name__ + ": " + str(refused))
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""

# (call, height, width, the message of the railnum.Error)
OVERSIZED = [
    ("read", 100_000, 100_000, r"pixels of shape \(100000, 100000\): more than 67108864 pixels in all"),
    ("read", 200_000, 200_000, r"pixels of shape \(200000, 200000\): more than 67108864 pixels in all"),
    ("wagons", 100_000, 100_000, r"pixels of shape \(100000, 100000\): more than 67108864 pixels in all"),
    ("recognize", 100_000, 100_000, r"pixels of shape \(100000, 100000\): more than 32768 on a side"),
    ("recognize", 20_000, 20_000, r"pixels of shape \(20000, 20000\): more than 67108864 pixels in all"),
]


@pytest.mark.parametrize("call, height, width, message", OVERSIZED)
def test_an_oversized_broadcast_array_is_refused_before_it_is_copied(call, height, width, message):
    done = subprocess.run([sys.executable, "-c", OVERSIZED_CHILD, call, str(height), str(width)], capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    outcome, peak_kib = done.stdout.splitlines()
    assert int(peak_kib) < 300 * 1024
    assert re.fullmatch("Error: " + message, outcome)
