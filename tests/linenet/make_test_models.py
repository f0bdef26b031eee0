#!/usr/bin/python3
"""Writes line models that need no training and whose readings are known into the folder
given, for the tests of the tool's loader and reader, exported as train.py exports the
line reader. bars.onnx reads every bright column of a line as the digit 0 and every dark
one as the blank, the surer the brighter or darker: eight bright bars across a line read
as 00000000, whose check digit holds. narrow.onnx is the same with half as many columns,
which is not the output of a line model. Each has its threshold file beside it."""

import os
import sys

import torch
from torch import nn

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "training", "linenet"))

import train  # noqa: E402
from lines import LINE_HEIGHT, LINE_WIDTH  # noqa: E402
from network import CLASSES, COLUMNS  # noqa: E402

SURENESS = 20.0  # the logit of a column one spread brighter or darker than the line
THRESHOLD = "0.5\n"


def bar_model(columns_across):
    columns = nn.Conv2d(1, CLASSES, 1)
    with torch.no_grad():
        columns.weight.zero_()
        columns.bias.fill_(-2 * SURENESS)  # the digits 1 to 9: never
        columns.weight[0] = -SURENESS      # the blank where dark
        columns.weight[1] = SURENESS       # 0 where bright
        columns.bias[:2] = 0
    return nn.Sequential(nn.AvgPool2d((LINE_HEIGHT, LINE_WIDTH // columns_across)), columns).eval()


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, columns_across in (("bars", COLUMNS), ("narrow", COLUMNS // 2)):
        train.export(bar_model(columns_across), os.path.join(folder, name + ".onnx"))
        with open(os.path.join(folder, name + ".threshold"), "w") as out:
            out.write(THRESHOLD)
    return 0


if __name__ == "__main__":
    sys.exit(main())
