"""Threads reading at once, the GIL released, read as one thread does."""

from concurrent.futures import ThreadPoolExecutor

import railnum
from conftest import FRAME_FILES, read_pnm

THREADS = 8


def test_eight_threads_read_as_one(frame_bases, frame_ppms):
    frames = FRAME_FILES + [read_pnm(ppm) for ppm in frame_ppms]
    alone = [railnum.read(frame, bases=frame_bases) for frame in frames]
    with ThreadPoolExecutor(THREADS) as pool:
        rounds = [pool.map(lambda frame: railnum.read(frame, bases=frame_bases), frames) for _ in range(THREADS)]
        assert all(list(reads) == alone for reads in rounds)


def test_threads_share_the_default_bases():
    with ThreadPoolExecutor(THREADS) as pool:
        reads = list(pool.map(lambda frame: railnum.read(frame), FRAME_FILES[:THREADS]))
    assert reads == [railnum.read(frame) for frame in FRAME_FILES[:THREADS]]
