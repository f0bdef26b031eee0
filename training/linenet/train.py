#!/usr/bin/python3
"""Makes the line reader: generates lines, trains the network on them, exports it as
ONNX, checks that OpenCV's dnn gives what PyTorch gives, and chooses the confidence
threshold on lines of other seeds so that few lines get a wrong number.

    train.py --out data [--train-count N] [--epochs E] [--jobs J]
"""

import argparse
import math
import multiprocessing
import os
import sys
import time

import numpy as np
import torch
from torch import nn

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import decode  # noqa: E402
import lines  # noqa: E402
from network import CLASSES, COLUMNS, LineNet, normalised  # noqa: E402

CHUNK = 500
# OpenCV's dnn and PyTorch add in other orders; their logits agree to about 1e-5.
EXPORT_TOLERANCE = 1e-3
MODEL_NAME = "linenet.onnx"
THRESHOLD_NAME = "linenet.threshold"


def _quiet_worker():
    # Each worker is one of many: OpenCV's own threads would only contend.
    import cv2
    cv2.setNumThreads(1)


def _chunk(task):
    seed, index, count, wagon_numbers = task
    return lines.make_lines(np.random.default_rng(np.random.SeedSequence([seed, index])), count, wagon_numbers)


def generate(seed, count, jobs, wagon_numbers=False):
    """`count` lines of `seed`, the same whatever the number of jobs; their eight digits
    wagon numbers with `wagon_numbers` (lines to judge the reader on), else half the time."""
    tasks = [(seed, i, min(CHUNK, count - i * CHUNK), wagon_numbers) for i in range(math.ceil(count / CHUNK))]
    with multiprocessing.get_context("fork").Pool(jobs, initializer=_quiet_worker) as pool:
        parts = pool.map(_chunk, tasks)
    return np.concatenate([p for p, _ in parts]), [t for _, ts in parts for t in ts]


def targets_of(texts):
    flat = torch.tensor([1 + int(c) for text in texts for c in text], dtype=torch.long)
    lengths = torch.tensor([len(text) for text in texts], dtype=torch.long)
    return flat, lengths


def train(pictures, texts, epochs, batch, max_steps, log):
    torch.manual_seed(1)
    model = LineNet()
    count = len(texts)
    steps_per_epoch = count // batch
    total = steps_per_epoch * epochs if max_steps is None else min(max_steps, steps_per_epoch * epochs)
    optimiser = torch.optim.AdamW(model.parameters(), lr=3e-3, weight_decay=1e-4)
    schedule = torch.optim.lr_scheduler.OneCycleLR(optimiser, max_lr=3e-3, total_steps=max(1, total), pct_start=0.15)
    ctc = nn.CTCLoss(blank=0, zero_infinity=True)
    order = np.random.default_rng(2)
    step = 0
    started = time.time()
    model.train()
    while step < total:
        permutation = order.permutation(count)
        for first in range(0, steps_per_epoch * batch, batch):
            if step >= total:
                break
            chosen = permutation[first:first + batch]
            x = normalised(pictures[chosen])
            flat, lengths = targets_of([texts[i] for i in chosen])
            logits = model(x).squeeze(2)                      # N, C, T
            log_probs = logits.permute(2, 0, 1).log_softmax(2)  # T, N, C
            loss = ctc(log_probs, flat, torch.full((len(chosen),), COLUMNS, dtype=torch.long), lengths)
            optimiser.zero_grad()
            loss.backward()
            optimiser.step()
            schedule.step()
            step += 1
            if step % 200 == 0 or step == total:
                log(f"step {step}/{total} loss {loss.item():.4f} ({time.time() - started:.0f} s)")
    model.eval()
    return model


def logits_of(model, pictures):
    with torch.no_grad():
        return torch.cat([model(normalised(pictures[i:i + 512])) for i in range(0, len(pictures), 512)]).squeeze(2).numpy()


def export(model, path):
    example = normalised(np.zeros((1, lines.LINE_HEIGHT, lines.LINE_WIDTH), np.uint8))
    torch.onnx.export(model, example, path, input_names=["line"], output_names=["columns"], opset_version=11,
                      dynamic_axes={"line": {0: "lines"}, "columns": {0: "lines"}})


def check_export(model, path, pictures):
    """The largest difference between OpenCV's and PyTorch's logits on the lines."""
    import cv2
    net = cv2.dnn.readNetFromONNX(path)
    net.setInput(normalised(pictures).numpy())
    theirs = net.forward().squeeze(2)
    ours = logits_of(model, pictures)
    return float(np.abs(theirs - ours).max())


def readings(model, pictures, jobs):
    """The number each line reads as, with its confidence, decoded on `jobs` processes."""
    with multiprocessing.get_context("fork").Pool(jobs) as pool:
        return pool.map(decode.read_number, list(logits_of(model, pictures)), chunksize=64)


def choose_threshold(results, texts, max_wrong):
    """The confidence above which at most `max_wrong` of the lines get a wrong number:
    that of the surest wrong reading one too many (0 when there are not that many)."""
    wrongs = sorted((confidence for (text, confidence), truth in zip(results, texts) if text and text != truth),
                    reverse=True)
    allowed = int(max_wrong * len(texts))
    return wrongs[allowed] if allowed < len(wrongs) else 0.0


def tally(results, texts, threshold):
    exact = sum(1 for (t, c), truth in zip(results, texts) if t and c > threshold and t == truth)
    wrong = sum(1 for (t, c), truth in zip(results, texts) if t and c > threshold and t != truth)
    return exact, wrong, len(texts) - exact - wrong


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", required=True, help="folder the model and its threshold are written to")
    parser.add_argument("--train-seed", type=int, default=1)
    parser.add_argument("--train-count", type=int, default=240000)
    parser.add_argument("--calibration-seed", type=int, default=2)
    parser.add_argument("--calibration-count", type=int, default=20000)
    parser.add_argument("--epochs", type=int, default=5)
    parser.add_argument("--batch", type=int, default=128)
    parser.add_argument("--steps", type=int, default=None, help="stop after this many steps (a quick check)")
    parser.add_argument("--max-wrong", type=float, default=0.002,
                        help="share of the calibration lines that may get a wrong number")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    args = parser.parse_args()
    missing = lines.missing_faces()
    if missing:
        print("train.py: faces missing, install " + " ".join(missing), file=sys.stderr)
        return 2
    torch.set_num_threads(args.jobs)
    log = lambda text: print(text, flush=True)  # noqa: E731
    started = time.time()
    pictures, texts = generate(args.train_seed, args.train_count, args.jobs)
    log(f"{len(texts)} training lines of seed {args.train_seed} in {time.time() - started:.0f} s")
    model = train(pictures, texts, args.epochs, args.batch, args.steps, log)
    os.makedirs(args.out, exist_ok=True)
    model_path = os.path.join(args.out, MODEL_NAME)
    export(model, model_path + ".part")
    calibration, truths = generate(args.calibration_seed, args.calibration_count, args.jobs, wagon_numbers=True)
    difference = check_export(model, model_path + ".part", calibration[:256])
    log(f"OpenCV's dnn against PyTorch: largest difference {difference:.2e} (tolerance {EXPORT_TOLERANCE:g})")
    if not difference <= EXPORT_TOLERANCE:
        print("train.py: the exported model reads differently in OpenCV", file=sys.stderr)
        return 1
    results = readings(model, calibration, args.jobs)
    threshold = choose_threshold(results, truths, args.max_wrong)
    exact, wrong, none = tally(results, truths, threshold)
    log(f"calibration seed {args.calibration_seed}: threshold {threshold!r}: "
        f"{exact} exact, {wrong} wrong, {none} none of {len(truths)}")
    threshold_path = os.path.join(args.out, THRESHOLD_NAME)
    with open(threshold_path + ".part", "w") as out:
        out.write(repr(threshold) + "\n")  # every digit, so that the tool compares with the same number
    os.replace(model_path + ".part", model_path)
    os.replace(threshold_path + ".part", threshold_path)
    log(f"{model_path} and {threshold_path} written in {time.time() - started:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
