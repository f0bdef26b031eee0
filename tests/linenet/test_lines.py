"""The line generator: the same lines for a seed, of the network's input, labelled with digits."""

import re

import cv2
import numpy as np
import torch

import lines
import train
from network import CLASSES, COLUMNS, LineNet, normalised

COUNT = 12


def test_a_seed_gives_the_same_lines_and_another_seed_others():
    pictures, texts = lines.make_lines(np.random.default_rng(7), COUNT)
    again, texts_again = lines.make_lines(np.random.default_rng(7), COUNT)
    others, other_texts = lines.make_lines(np.random.default_rng(8), COUNT)
    assert np.array_equal(pictures, again) and texts == texts_again
    assert not np.array_equal(pictures, others) and texts != other_texts


def test_lines_are_the_same_whatever_the_number_of_jobs(monkeypatch):
    monkeypatch.setattr(train, "CHUNK", 5)  # three chunks, for two workers
    alone = train.generate(7, COUNT, 1)
    together = train.generate(7, COUNT, 2)
    assert np.array_equal(alone[0], together[0]) and alone[1] == together[1]


def test_lines_are_the_networks_input_and_their_labels_digits():
    pictures, texts = lines.make_lines(np.random.default_rng(9), COUNT)
    assert pictures.shape == (COUNT, lines.LINE_HEIGHT, lines.LINE_WIDTH) and pictures.dtype == np.uint8
    assert all(re.fullmatch("[0-9]*", text) for text in texts), texts
    assert any(len(text) == lines.NUMBER_DIGITS for text in texts), texts
    with torch.no_grad():
        columns = LineNet().eval()(normalised(pictures))
    assert tuple(columns.shape) == (COUNT, CLASSES, 1, COLUMNS)


def test_a_picture_of_any_size_becomes_a_line():
    for picture in (np.zeros((7, 300, 3), np.uint8), np.full((90, 20), 200, np.uint8)):
        line = lines.to_input(picture)
        assert line.shape == (lines.LINE_HEIGHT, lines.LINE_WIDTH) and line.dtype == np.uint8


def test_every_faces_stroked_ones_are_as_tall_as_its_own_one_and_about_as_thick():
    def inked_rows(mask):
        rows = np.flatnonzero((mask >= 128).any(axis=1))
        return rows[0], rows[-1]

    for face in lines.glyphs().faces:
        own = face[1][0]
        for one in (lines.BARE_ONE, lines.FLAGGED_ONE):
            assert inked_rows(face[one][0]) == inked_rows(own)
        # Its stem is no wider than the face's own 1 and no thinner than a tenth of its height.
        stroke = np.count_nonzero(face[lines.BARE_ONE][0][own.shape[0] // 2] >= 128)
        assert lines.GLYPH_HEIGHT // 12 <= stroke <= np.count_nonzero(own[own.shape[0] // 2] >= 128)


def test_a_segmented_stencil_bridges_strokes_across_it_and_leaves_uprights_whole():
    style = lines.Style(np.random.default_rng(3))
    style.cut_rows, style.cut_columns, style.cut_width = [], [0.5], 0.07 * lines.GLYPH_HEIGHT
    for face in lines.glyphs().faces:
        bare_one, _ = face[lines.BARE_ONE]
        assert np.array_equal(lines.stencilled(bare_one, [], style, np.random.default_rng(1)), bare_one)
        zero = face[0][0] >= 128
        cut = lines.stencilled(face[0][0], [], style, np.random.default_rng(1)) >= 128
        pieces = cv2.connectedComponents(cut.astype(np.uint8))[0] - cv2.connectedComponents(zero.astype(np.uint8))[0]
        assert pieces >= 1 and np.count_nonzero(cut) > 0.85 * np.count_nonzero(zero)  # apart at the top and the bottom
