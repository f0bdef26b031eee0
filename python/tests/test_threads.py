"""Threads reading at once, the GIL released, read as one thread does."""

import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

import railnum
from conftest import FRAME_FILES, read_pnm

THREADS = 8
READERS = ["templates", "net", "both"]


@pytest.fixture(params=READERS)
def given(request, frame_bases, line_model):
    """What a call is given to read with, for each reader."""
    return {"templates": {"bases": frame_bases}, "net": {"model": line_model},
            "both": {"bases": frame_bases, "model": line_model}}[request.param]


def test_eight_threads_read_as_one(given, frame_ppms):
    frames = FRAME_FILES + [read_pnm(ppm) for ppm in frame_ppms]
    alone = [railnum.read(frame, **given) for frame in frames]
    with ThreadPoolExecutor(THREADS) as pool:
        rounds = [pool.map(lambda frame: railnum.read(frame, **given), frames) for _ in range(THREADS)]
        assert all(list(reads) == alone for reads in rounds)


@pytest.mark.parametrize("reader", READERS)
def test_threads_share_the_defaults(reader):
    with ThreadPoolExecutor(THREADS) as pool:
        reads = list(pool.map(lambda frame: railnum.read(frame, reader=reader), FRAME_FILES[:THREADS]))
    assert reads == [railnum.read(frame, reader=reader) for frame in FRAME_FILES[:THREADS]]


def test_other_threads_run_while_a_frame_is_read(given):
    """With a switch interval far longer than the test, a thread waiting for the GIL gets
    it only when the thread holding it lets it go, as a read does while it reads."""
    turns = 0
    stop = threading.Event()

    def spin():
        nonlocal turns
        while not stop.is_set():
            turns += 1
            time.sleep(0.0001)  # lets the GIL go, and waits for it again

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    spinner = threading.Thread(target=spin)
    spinner.start()
    try:
        before = turns
        for _ in range(20):  # until the spinner has woken while a read held no GIL
            railnum.read(FRAME_FILES[1], **given)
            if turns > before:
                break
        ran = turns - before
    finally:
        stop.set()
        sys.setswitchinterval(interval)
        spinner.join()
    assert ran > 0
