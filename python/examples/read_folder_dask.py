"""Reads every frame of a folder on a Dask cluster (here a LocalCluster of two worker
processes; give a scheduler's address to use machines of their own), a partition of
frames a task with the bases loaded once per task, and prints
file,number,text,check_digit,confidence per frame as `railnum read --format csv` does."""

import argparse
import pathlib

import dask.bag
from dask.distributed import Client, LocalCluster

import railnum


def read_partition(paths, base_files):
    bases = railnum.FrameBases(base_files) if base_files else railnum.default_frame_bases()
    return [(path, railnum.read(path, bases=bases)) for path in paths]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("folder", type=pathlib.Path)
    parser.add_argument("--base", action="append", default=[], help="a frame base (default: the shipped ones)")
    parser.add_argument("--scheduler", help="a running cluster's scheduler address (default: a LocalCluster)")
    options = parser.parse_args()
    # The frames must be at the same path on every worker: a shared folder beyond one machine.
    frames = sorted(str(p.resolve()) for p in options.folder.iterdir() if p.suffix in (".png", ".jpg"))

    cluster = None if options.scheduler else LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None)
    with Client(options.scheduler or cluster) as client:
        bag = dask.bag.from_sequence(frames, partition_size=25)
        for path, read in bag.map_partitions(read_partition, options.base).compute():
            check = {True: "true", False: "false", None: ""}[read.check_digit]
            print(f"{path},{read.number or ''},{read.text},{check},{read.confidence}")
    if cluster:
        cluster.close()


if __name__ == "__main__":
    main()
