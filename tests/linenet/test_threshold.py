"""The threshold chosen on the calibration lines lets at most the share of wrong numbers
asked for through, counted as the tool counts (a number whose confidence is above the
threshold is taken), and no more right ones are left out than that needs."""

import pytest

import train

RIGHT = "66730565"
WRONG = "66810565"


@pytest.mark.parametrize("confidences, max_wrong, right_taken", [
    pytest.param([(0.9, RIGHT), (0.8, WRONG), (0.7, RIGHT)], 0.0, 1, id="a wrong one below a right one"),
    pytest.param([(0.9, RIGHT), (0.8, WRONG), (0.7, WRONG), (0.6, RIGHT)], 0.25, 1, id="one wrong allowed of four"),
    pytest.param([(0.9, RIGHT), (0.9, WRONG), (0.5, RIGHT)], 0.0, 0, id="a wrong one as sure as a right one"),
    pytest.param([(1.0, WRONG), (0.6, RIGHT)], 0.0, 0, id="a wrong one as sure as can be"),
    pytest.param([(0.4, RIGHT), (0.3, RIGHT), (0.0, "")], 0.0, 2, id="none wrong, one read as no number"),
])
def test_takes_no_more_wrong_numbers_than_allowed(confidences, max_wrong, right_taken):
    results = [(text, confidence) for confidence, text in confidences]
    truths = [RIGHT] * len(results)
    threshold = train.choose_threshold(results, truths, max_wrong)
    assert 0 <= threshold <= 1
    exact, wrong, _ = train.tally(results, truths, threshold)
    assert wrong <= max_wrong * len(truths), f"threshold {threshold}"
    assert exact == right_taken, f"threshold {threshold}"
