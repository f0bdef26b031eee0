"""The line reader's training code, imported from its folder as train.py imports it."""

import pathlib
import sys

TRAINING = pathlib.Path(__file__).resolve().parents[2] / "training" / "linenet"
sys.path.insert(0, str(TRAINING))
