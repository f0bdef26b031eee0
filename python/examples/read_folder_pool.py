"""Reads every frame of a folder on a pool of processes, one set of bases loaded in each,
and prints file,number,text,check_digit,confidence per frame as `railnum read --format
csv` does (number empty when none is found)."""

import argparse
import multiprocessing
import pathlib

import railnum

bases = None  # each worker's, loaded once by load_bases


def load_bases(base_files):
    global bases
    bases = railnum.FrameBases(base_files) if base_files else railnum.default_frame_bases()


def read_frame(path):
    return path, railnum.read(path, bases=bases)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("folder", type=pathlib.Path)
    parser.add_argument("--base", action="append", default=[], help="a frame base (default: the shipped ones)")
    parser.add_argument("--jobs", type=int, default=2)
    options = parser.parse_args()
    frames = sorted(str(p) for p in options.folder.iterdir() if p.suffix in (".png", ".jpg"))
    with multiprocessing.Pool(options.jobs, initializer=load_bases, initargs=(options.base,)) as pool:
        for path, read in pool.imap(read_frame, frames, chunksize=16):
            check = {True: "true", False: "false", None: ""}[read.check_digit]
            print(f"{path},{read.number or ''},{read.text},{check},{read.confidence}")


if __name__ == "__main__":
    main()
