#!/usr/bin/python3
"""What `railnum read --labels` made of each kind of labelled crop: its CSV on standard
input, the crops' folder (with its labels.csv) as the argument. A crop's kind is measured
from its pixels and its label: light or dark paint (the smaller side of Otsu's split is
the paint), its contrast (the spread of its grey levels), and whether its number holds a
1 (the thinnest digit, the one most often lost).

    railnum read --format csv --labels FOLDER/labels.csv FOLDER | crop-kinds.py FOLDER
"""

import collections
import csv
import os
import sys

import cv2


def kinds(picture, number):
    grey = cv2.cvtColor(picture, cv2.COLOR_BGR2GRAY)
    _, split = cv2.threshold(grey, 0, 255, cv2.THRESH_BINARY + cv2.THRESH_OTSU)
    spread = grey.std()
    return [
        ("paint", "light on dark" if (split > 0).mean() < 0.5 else "dark on light"),
        ("contrast", "low (grey spread < 30)" if spread < 30 else "middle (30 to 50)" if spread < 50 else "high (50 and more)"),
        ("digits", "with a 1" if "1" in number else "without a 1"),
    ]


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    folder = sys.argv[1]
    with open(os.path.join(folder, "labels.csv"), newline="") as labels:
        numbers = {row[0]: row[1] for row in csv.reader(labels) if len(row) >= 2}
    verdicts = collections.defaultdict(collections.Counter)
    for row in csv.DictReader(sys.stdin):
        name = os.path.basename(row["file"])
        picture = cv2.imread(os.path.join(folder, name))
        if picture is None or name not in numbers:
            continue
        for kind in kinds(picture, numbers[name]):
            verdicts[kind][row["verdict"]] += 1
    print("| kind | crops | exact | wrong | none |")
    print("|---|---|---|---|---|")
    for (_, kind), counts in sorted(verdicts.items()):
        total = sum(counts.values())
        print(f"| {kind} | {total} | {counts['exact']} ({100 * counts['exact'] / total:.1f} %) | "
              f"{counts['wrong']} | {counts['none']} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
