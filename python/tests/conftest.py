"""What the module's tests share: the built tool run as a user runs it, the shipped data,
the generated test frames, and frames as numpy arrays."""

import json
import os
import pathlib
import subprocess

import numpy
import pytest

import railnum

DATA = pathlib.Path(os.environ["RAILNUM_DATA_DIR"])
FRAMES = pathlib.Path(os.environ["RAILNUM_TEST_FRAMES"])
TOOL = os.environ["RAILNUM_TOOL"]
MAKE_SCENES = os.environ["RAILNUM_MAKE_SCENES"]
EXAMPLES = pathlib.Path(os.environ["RAILNUM_EXAMPLES"])

CAPTURES = sorted(DATA.glob("cap*.bmp"))
FRAME_FILES = sorted(p for p in FRAMES.iterdir() if p.suffix in (".png", ".jpg"))
MODEL = DATA / railnum.default_line_model_name()

# The tool's reader for frames the module reads with bases alone: the tool reads with its
# model unless told otherwise.
TEMPLATES = ("--reader", "templates")


def run_tool(*arguments, cwd=None):
    """The tool's standard output; a failure raises with its messages."""
    done = subprocess.run([TOOL, *map(str, arguments)], cwd=cwd, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


def tool_json(*arguments, cwd=None):
    """The tool's --format json output: one object a line."""
    return [json.loads(line) for line in run_tool(*arguments, "--format", "json", cwd=cwd).splitlines()]


# What only the tool's output holds: the file a result is of, and the time its reading
# took, which differs from run to run.
TOOL_ONLY = ("file", "elapsed_ms")


def comparable(tool_result):
    """A JSON object of the tool without the fields only the tool's output holds."""
    return {field: value for field, value in tool_result.items() if field not in TOOL_ONLY}


def read_pnm(path):
    """A binary PGM (H x W) or PPM (H x W x 3) of 8-bit samples as a numpy array."""
    content = pathlib.Path(path).read_bytes()
    magic, width, height, maxval = content.split(maxsplit=4)[:4]
    assert magic in (b"P5", b"P6") and maxval == b"255"
    width, height = int(width), int(height)
    shape = (height, width) if magic == b"P5" else (height, width, 3)
    pixels = numpy.frombuffer(content, numpy.uint8, count=numpy.prod(shape), offset=len(content) - numpy.prod(shape))
    return pixels.reshape(shape)


@pytest.fixture(scope="session")
def base_files():
    """The default frame bases, in the tool's order."""
    return [DATA / name for name in railnum.default_frame_base_names()]


@pytest.fixture(scope="session")
def frame_bases(base_files):
    return railnum.FrameBases(base_files)


@pytest.fixture(scope="session")
def line_model():
    return railnum.LineModel(MODEL)


@pytest.fixture(scope="session")
def base_options(base_files):
    """The default frame bases named to the tool, as --base options."""
    return [option for path in base_files for option in ("--base", path)]


@pytest.fixture(scope="session")
def frame_ppms(tmp_path_factory):
    """The test frames converted by ImageMagick to PPM, which both the tool and read_pnm read."""
    folder = tmp_path_factory.mktemp("ppm")
    ppms = [folder / (frame.stem + ".ppm") for frame in FRAME_FILES]
    subprocess.run(["convert", *[str(f) for f in FRAME_FILES], "-set", "filename:f", "%t",
                    str(folder / "%[filename:f].ppm")], check=True)
    return ppms
