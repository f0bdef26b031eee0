"""Results pickled at every protocol come back equal; the bases and the line model, which
hold no state a pickle could carry, are refused with a TypeError, and so is a state this
module did not make. Each protocol runs in a child process, so that an abort fails the
test instead of killing the test runner."""

import json
import pickle
import subprocess
import sys

import pytest

import railnum

from conftest import DATA, FRAME_FILES

# Every kind of result, with its nested ones; prints what pickling at protocol argv[1]
# made of each: "equal", "differs" or the exception's type and message.
CHILD = """
import json, pathlib, pickle, sys
import railnum

protocol = int(sys.argv[1])
data = pathlib.Path(sys.argv[2])
base = railnum.Base(data / "baza.dat")
bases = railnum.FrameBases([data / name for name in railnum.default_frame_base_names()])
model = railnum.LineModel(data / railnum.default_line_model_name())
recognition = railnum.recognize(data / "cap001.bmp", base=base, expected="66730565", decoder="best")
frame = railnum.read(sys.argv[3], bases=bases)
wagon = railnum.fuse_wagon([frame, frame])
objects = {"Recognition": recognition, "Decoding": recognition.decoder, "Position": recognition.positions[0],
           "FrameRead": frame, "Box": frame.box, "LineRead": frame.candidates[0], "Wagon": wagon,
           "WagonCandidate": wagon.candidates[0], "Base": base, "FrameBases": bases, "LineModel": model}
outcomes = {}
for name, original in objects.items():
    try:
        restored = pickle.loads(pickle.dumps(original, protocol))
        same = type(restored) is type(original) and restored == original
        outcomes[name] = "equal" if same else "differs"
    except Exception as refused:
        outcomes[name] = type(refused).__name__ + ": " + str(refused)
print(json.dumps(outcomes))
"""

RESULTS = ("Recognition", "Decoding", "Position", "FrameRead", "Box", "LineRead", "Wagon", "WagonCandidate")


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_results_round_trip_and_bases_and_models_are_refused_at_every_protocol(protocol):
    done = subprocess.run([sys.executable, "-c", CHILD, str(protocol), DATA, FRAME_FILES[1]], capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    outcomes = json.loads(done.stdout)
    assert {name: outcomes.pop(name) for name in RESULTS} == {name: "equal" for name in RESULTS}
    refused = {"Base": "the bases", "FrameBases": "the bases", "LineModel": "the model"}
    assert outcomes == {name: f"TypeError: cannot pickle 'railnum.{name}' object: load {what} in each process"
                        for name, what in refused.items()}


# A spoilt state names the class and the field, never taken in part or left to an
# unclear RuntimeError.
def states():
    frame = railnum.read(FRAME_FILES[1])
    recognition = railnum.recognize(DATA / "cap001.bmp", expected="66730565", decoder="best")
    return {"Box": frame.box.__getstate__(), "FrameRead": frame.__getstate__(),
            "Recognition": recognition.__getstate__()}


CASES = [
    ("Box", lambda state: state[:-1], "Box state: 4 values expected, 3 given"),
    ("Box", lambda state: state + (0,), "Box state: 4 values expected, 5 given"),
    ("Box", lambda state: ("a",) + state[1:], "Box state: x cannot be 'a'"),
    ("FrameRead", lambda state: state[:5] + ("box",) + state[6:], "FrameRead state: box cannot be 'box'"),
    ("Recognition", lambda state: state[:1] + ("MAYBE",) + state[2:], "Recognition state: verdict cannot be 'MAYBE'"),
]


@pytest.mark.parametrize("kind, spoil, message", CASES, ids=[case[2] for case in CASES])
def test_a_spoilt_state_is_refused(kind, spoil, message):
    cls = getattr(railnum, kind)
    with pytest.raises(TypeError, match="^" + message.replace("(", r"\(") + "$"):
        cls.__new__(cls).__setstate__(spoil(states()[kind]))
