"""decode.read_number reads the shared lines as DecodeCtcNumber does (tests/CtcNumberTest.cpp)."""

import pathlib

import numpy as np
import pytest

import decode

READINGS = pathlib.Path(__file__).with_name("ctc_readings.txt")
CLASSES = 11
TOLERANCE = 0.002


def logits_of(columns, peak):
    """The (CLASSES, columns) logits the tokens describe (ctc_readings.txt)."""
    tokens = columns.split()
    logits = np.zeros((CLASSES, len(tokens)), np.float32)
    for t, token in enumerate(tokens):
        for alternative in token.split("/"):
            name, _, score = alternative.partition("@")
            logits[0 if name == "-" else 1 + int(name), t] = float(score) if score else peak
    return logits


def readings():
    cases = []
    for line in READINGS.read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            name, columns, peak, number, confidence = (field.strip() for field in line.split(" | "))
            cases.append(pytest.param(columns, float(peak), "" if number == "-" else number, float(confidence),
                                      id=name))
    return cases


@pytest.mark.parametrize("columns, peak, number, confidence", readings())
def test_reads_the_shared_lines_as_the_tool(columns, peak, number, confidence):
    text, share = decode.read_number(logits_of(columns, peak))
    assert text == number
    assert share == pytest.approx(confidence, abs=TOLERANCE)
