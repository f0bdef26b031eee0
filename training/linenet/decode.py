"""Reading a network's columns as a wagon number: a prefix beam search over the CTC
output, then the best eight digits whose check digit holds, with the share of the
probability the search kept that it has (the confidence)."""

import numpy as np

from lines import NUMBER_DIGITS, check_digit

BEAM = 32
UNLIKELY = 1e-4  # a digit this unlikely in a column starts no reading there
LONGEST = NUMBER_DIGITS + 2  # longer readings are kept as one, for their probability


def softmax(logits):
    """(CLASSES, COLUMNS) logits to probabilities per column."""
    shifted = logits - logits.max(axis=0, keepdims=True)
    odds = np.exp(shifted)
    return odds / odds.sum(axis=0, keepdims=True)


def beam_readings(probabilities):
    """Texts with their probabilities, the likeliest BEAM of them."""
    beams = {"": (1.0, 0.0)}  # text: (ending in a blank, ending in its last digit)
    for column in probabilities.T:
        blank = column[0]
        likely = [d for d in range(10) if column[1 + d] >= UNLIKELY]
        grown = {}
        for text, (ends_blank, ends_digit) in beams.items():
            total = ends_blank + ends_digit
            b, d = grown.get(text, (0.0, 0.0))
            b += total * blank
            if text:
                d += ends_digit * column[1 + int(text[-1])]
            grown[text] = (b, d)
            if len(text) >= LONGEST:
                continue
            for digit in likely:
                p = column[1 + digit]
                longer = text + str(digit)
                b2, d2 = grown.get(longer, (0.0, 0.0))
                # The same digit again needs a blank between.
                d2 += (ends_blank if text and text[-1] == str(digit) else total) * p
                grown[longer] = (b2, d2)
        kept = sorted(grown.items(), key=lambda item: -(item[1][0] + item[1][1]))[:BEAM]
        beams = dict(kept)
    return sorted(((text, b + d) for text, (b, d) in beams.items()), key=lambda item: -item[1])


def has_check_digit(text):
    return len(text) == NUMBER_DIGITS and check_digit([int(c) for c in text[:7]]) == int(text[7])


def read_number(logits):
    """(text, confidence): the best eight digits whose check digit holds ('' if none
    was kept) and their share of the probability of every reading kept."""
    readings = beam_readings(softmax(np.asarray(logits, np.float64)))
    total = sum(p for _, p in readings)
    for text, p in readings:
        if has_check_digit(text):
            return text, p / total if total > 0 else 0.0
    return "", 0.0
