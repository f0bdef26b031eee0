"""railnum.wagons and railnum.fuse_wagon against `railnum wagons` on the test frames."""

import railnum
from conftest import FRAME_FILES, FRAMES, tool_json


def as_indices(wagon, frames):
    """The tool's wagon with first and last as indices into the frames, as the module gives them."""
    names = [str(frame) for frame in frames]
    return {**wagon, "first": names.index(wagon["first"]["file"]), "last": names.index(wagon["last"]["file"])}


def test_a_sequence_splits_and_fuses_as_the_tool_does(frame_bases, base_options):
    tool = [as_indices(wagon, FRAME_FILES) for wagon in tool_json("wagons", FRAMES, *base_options)]
    assert [wagon.to_dict() for wagon in railnum.wagons(FRAME_FILES, bases=frame_bases)] == tool


def test_a_folder_a_wagon_fuses_as_the_tool_does(frame_bases, base_options, tmp_path):
    wagons = sorted({frame.name.split("_")[0] for frame in FRAME_FILES})
    for wagon in wagons:
        (tmp_path / wagon).mkdir()
        for frame in FRAME_FILES:
            if frame.name.startswith(wagon):
                (tmp_path / wagon / frame.name).symlink_to(frame)
    tool = tool_json("wagons", tmp_path, *base_options)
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
