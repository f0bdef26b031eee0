#!/usr/bin/python3
"""Draws a contact sheet of generated lines as the camera gives them, each scaled to
200 x 40 with its text below: docs/lines.jpg.

    contact_sheet.py OUT.png [--seed S] [--columns C] [--rows R]
"""

import argparse
import os
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import lines  # noqa: E402

CELL_WIDTH, CELL_HEIGHT, CAPTION, BORDER = 200, 40, 14, 4


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=77)
    parser.add_argument("--columns", type=int, default=4)
    parser.add_argument("--rows", type=int, default=10)
    args = parser.parse_args()
    rng = np.random.default_rng(args.seed)
    step_x, step_y = CELL_WIDTH + BORDER, CELL_HEIGHT + CAPTION + BORDER
    sheet = np.full((args.rows * step_y + BORDER, args.columns * step_x + BORDER, 3), 255, np.uint8)
    for index in range(args.rows * args.columns):
        picture, text = lines.make_picture(rng)
        shrinking = picture.shape[1] > CELL_WIDTH
        cell = cv2.resize(picture, (CELL_WIDTH, CELL_HEIGHT), interpolation=cv2.INTER_AREA if shrinking else cv2.INTER_LINEAR)
        x = BORDER + (index % args.columns) * step_x
        y = BORDER + (index // args.columns) * step_y
        sheet[y:y + CELL_HEIGHT, x:x + CELL_WIDTH] = cell
        cv2.putText(sheet, text or "(no number)", (x + 2, y + CELL_HEIGHT + CAPTION - 3), cv2.FONT_HERSHEY_PLAIN, 0.9,
                    (60, 60, 60), 1, cv2.LINE_AA)
    if not cv2.imwrite(args.out, sheet):
        print(f"contact_sheet.py: cannot write {args.out}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
