"""The line reader's network: a small all-convolutional net giving, for each of COLUMNS
columns across a normalised line, the odds of a blank and of each digit (CTC)."""

import torch
from torch import nn

from lines import LINE_HEIGHT, LINE_WIDTH

COLUMNS = LINE_WIDTH // 4
CLASSES = 11  # 0 the blank, 1 + d the digit d


def conv(inputs, outputs, kernel, padding):
    return [nn.Conv2d(inputs, outputs, kernel, padding=padding, bias=False), nn.BatchNorm2d(outputs),
            nn.ReLU(inplace=True)]


class LineNet(nn.Module):
    """(N, 1, LINE_HEIGHT, LINE_WIDTH) normalised lines to (N, CLASSES, 1, COLUMNS) logits."""

    def __init__(self):
        super().__init__()
        self.layers = nn.Sequential(
            *conv(1, 16, 3, 1), nn.MaxPool2d(2),           # 16 x 80
            *conv(16, 32, 3, 1), nn.MaxPool2d(2),          # 8 x 40
            *conv(32, 64, 3, 1), nn.MaxPool2d((2, 1)),     # 4 x 40
            *conv(64, 96, 3, 1), nn.MaxPool2d((2, 1)),     # 2 x 40
            *conv(96, 128, (2, 3), (0, 1)),                # 1 x 40
            *conv(128, 128, (1, 5), (0, 2)),               # each column sees about three digits
            *conv(128, 128, (1, 5), (0, 2)),
            nn.Conv2d(128, CLASSES, 1),
        )

    def forward(self, lines):
        return self.layers(lines)


def normalised(pictures):
    """uint8 lines (N, H, W) as the network's input: each line less its mean, over its
    spread (at least 4 levels, so that a flat line stays flat)."""
    x = torch.as_tensor(pictures, dtype=torch.float32)
    mean = x.mean(dim=(1, 2), keepdim=True)
    spread = x.std(dim=(1, 2), keepdim=True, unbiased=False).clamp(min=4.0)
    return ((x - mean) / spread).unsqueeze(1)


assert LINE_HEIGHT == 32 and LINE_WIDTH % 4 == 0
