"""The examples of docs/python.md, run as written on generated frames, against `railnum read
--format csv` on the same frames."""

import csv
import io
import pathlib
import re
import subprocess
import sys

import pytest

from conftest import EXAMPLES, MAKE_SCENES, TEMPLATES, run_tool

PYTHON_PAGE = pathlib.Path(__file__).parents[2] / "docs" / "python.md"
COLUMNS = ("file", "number", "text", "check_digit", "confidence")


@pytest.fixture(scope="module")
def scenes(tmp_path_factory):
    """25 wagons of 12 frames, 320 x 240."""
    folder = tmp_path_factory.mktemp("scenes")
    subprocess.run([MAKE_SCENES, "--seed", "9001", "--wagons", "25", "--size", "320x240", "--out", folder],
                   check=True, capture_output=True)
    return folder


def tool_rows(folder, base_options):
    frames = sorted(str(p.resolve()) for p in folder.iterdir() if p.suffix in (".png", ".jpg"))
    rows = csv.DictReader(io.StringIO(run_tool("read", *frames, *TEMPLATES, *base_options, "--format", "csv")))
    return [tuple(row[column] for column in COLUMNS) for row in rows]


@pytest.mark.parametrize("example", ["read_folder_pool.py", "read_folder_dask.py"])
def test_an_example_reads_as_the_tool(example, scenes, base_options, base_files):
    done = subprocess.run([sys.executable, EXAMPLES / example, scenes, *base_options], capture_output=True,
                          text=True, check=True)
    rows = [tuple(line.split(",")) for line in done.stdout.splitlines()]
    assert len(rows) == 300
    assert rows == tool_rows(scenes, base_options)


def test_the_python_page_shows_the_examples_as_they_are():
    shown = re.findall(r"```python\n(.*?)```", PYTHON_PAGE.read_text(), re.DOTALL)
    for example in ("read_folder_pool.py", "read_folder_dask.py"):
        assert (EXAMPLES / example).read_text() in shown
