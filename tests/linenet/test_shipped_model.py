"""The shipped model reads generated lines of a seed it was neither trained nor
calibrated on, through OpenCV as the tool runs it: most of them right, few wrong. The
bounds are far below what the model measures (docs/linenet.md); a model that does not
fit its threshold, or its input, falls through them."""

import pathlib

import cv2
import numpy as np

import decode
import train
from network import normalised

DATA = pathlib.Path(__file__).resolve().parents[2] / "data"
SEED = 31  # apart from the training (1) and calibration (2) seeds
LINES = 300


def test_the_shipped_model_reads_most_generated_lines_and_few_wrong():
    threshold = float((DATA / train.THRESHOLD_NAME).read_text())
    assert 0 < threshold < 1
    pictures, truths = train.generate(SEED, LINES, 2, wagon_numbers=True)
    net = cv2.dnn.readNetFromONNX(str(DATA / train.MODEL_NAME))
    net.setInput(normalised(pictures).numpy())
    results = [decode.read_number(columns) for columns in net.forward().squeeze(2)]
    exact, wrong, _ = train.tally(results, truths, threshold)
    assert exact >= 0.5 * LINES, (exact, wrong)
    assert wrong <= 0.02 * LINES, (exact, wrong)
