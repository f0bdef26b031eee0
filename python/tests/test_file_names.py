"""File names as str, bytes or os.PathLike, taken as the file system's bytes by every call
that takes one: names that are not UTF-8 are named in messages as os.fsdecode shows
them, and a NUL, which would end a name early, is refused as open() refuses it."""

import os
import pathlib

import pytest

import railnum
from conftest import CAPTURES, DATA, FRAME_FILES, MODEL

# (call, a call taking one name, a name it reads) with the bases given where it takes
# them; the folders are data folders.
CALLS = [
    ("read", lambda name: railnum.read(name, bases=railnum.FrameBases([DATA / "baza.dat"])), FRAME_FILES[1]),
    ("wagons", lambda name: railnum.wagons([name], bases=railnum.FrameBases([DATA / "baza.dat"])), FRAME_FILES[1]),
    ("fuse_wagon", lambda name: railnum.fuse_wagon([name], bases=railnum.FrameBases([DATA / "baza.dat"])),
     FRAME_FILES[1]),
    ("recognize", lambda name: railnum.recognize(name, base=railnum.Base(DATA / "baza.dat")), CAPTURES[0]),
    ("Base", railnum.Base, DATA / "baza.dat"),
    ("FrameBases", lambda name: railnum.FrameBases([name]), DATA / "baza.dat"),
    ("default_base", railnum.default_base, DATA),
    ("default_frame_bases", railnum.default_frame_bases, DATA),
    ("LineModel", railnum.LineModel, MODEL),
    ("default_line_model", railnum.default_line_model, DATA),
]
FORMS = {"str": os.fsdecode, "bytes": os.fsencode, "os.PathLike": lambda name: pathlib.Path(os.fsdecode(name))}


@pytest.mark.parametrize("form", FORMS.values(), ids=FORMS.keys())
@pytest.mark.parametrize("call, name", [case[1:] for case in CALLS], ids=[case[0] for case in CALLS])
def test_a_name_that_is_not_utf8_is_named_in_the_message(call, name, form, tmp_path):
    """An empty file, or an empty folder, named z\\xff."""
    unreadable = os.fsencode(tmp_path) + b"/z\xff"
    if name.is_dir():
        os.mkdir(unreadable)
    else:
        open(unreadable, "wb").close()
    with pytest.raises(railnum.Error) as refused:
        call(form(unreadable))
    assert os.fsdecode(unreadable) in str(refused.value)


@pytest.mark.parametrize("form", FORMS.values(), ids=FORMS.keys())
@pytest.mark.parametrize("call, name", [case[1:] for case in CALLS], ids=[case[0] for case in CALLS])
def test_a_name_with_a_nul_is_refused(call, name, form):
    call(form(name))
    with pytest.raises(ValueError, match="embedded null byte"):
        call(form(os.fsencode(name) + b"\x00junk"))
