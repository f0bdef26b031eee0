"""Lines of wagon-number paint as track-side cameras see them, for training the line reader.

A line is a crop around one painted number, turned grey and scaled to the network's
input (LINE_HEIGHT x LINE_WIDTH). Everything a camera varies is drawn at random: the
face (every suitable Debian face, condensed or not, bold or regular), stencil bridges
cut into the glyphs, uneven hand-painting, hollow outlines, wear, the body's colour and
its ribs, seams, rust and other markings, a gap or a rib splitting the number 4 + 4,
slant, tilt and perspective, tight crops cutting the first or last digit, low
resolution, blur, interlacing, noise, JPEG, exposure, glare and photographs of a screen.

The same seed gives the same line: every choice comes from one numpy Generator.
"""

import functools
import math
import os

import cv2
import numpy as np
from PIL import Image, ImageDraw, ImageFont

LINE_HEIGHT = 32
LINE_WIDTH = 160
NUMBER_DIGITS = 8

# Faces numbers are painted in, from Debian's font packages: (file, package).
FONT_DIR = "/usr/share/fonts"
FACES = [
    ("truetype/liberation/LiberationSansNarrow-Bold.ttf", "fonts-liberation"),
    ("truetype/liberation/LiberationSansNarrow-Regular.ttf", "fonts-liberation"),
    ("truetype/liberation/LiberationSans-Bold.ttf", "fonts-liberation"),
    ("truetype/liberation/LiberationMono-Regular.ttf", "fonts-liberation"),
    ("truetype/dejavu/DejaVuSansCondensed-Bold.ttf", "fonts-dejavu-extra"),
    ("truetype/dejavu/DejaVuSansCondensed.ttf", "fonts-dejavu-extra"),
    ("truetype/dejavu/DejaVuSans-Bold.ttf", "fonts-dejavu-core"),
    ("truetype/dejavu/DejaVuSansMono.ttf", "fonts-dejavu-core"),
    ("truetype/paratype/PTN77F.ttf", "fonts-paratype"),
    ("truetype/paratype/PTN57F.ttf", "fonts-paratype"),
    ("truetype/paratype/PTS75F.ttf", "fonts-paratype"),
    ("truetype/roboto/unhinted/RobotoCondensed-Bold.ttf", "fonts-roboto-unhinted"),
    ("truetype/roboto/unhinted/RobotoCondensed-Regular.ttf", "fonts-roboto-unhinted"),
    ("truetype/roboto/unhinted/RobotoCondensed-Medium.ttf", "fonts-roboto-unhinted"),
    ("truetype/freefont/FreeSansBold.ttf", "fonts-freefont-ttf"),
    ("truetype/freefont/FreeSans.ttf", "fonts-freefont-ttf"),
    ("truetype/opendin/OSP-DIN.ttf", "fonts-opendin"),
    ("opentype/urw-base35/NimbusSansNarrow-Bold.otf", "fonts-urw-base35"),
    ("opentype/urw-base35/NimbusSansNarrow-Regular.otf", "fonts-urw-base35"),
    ("opentype/urw-base35/NimbusSans-Bold.otf", "fonts-urw-base35"),
    ("opentype/urw-base35/NimbusMonoPS-Bold.otf", "fonts-urw-base35"),
    ("opentype/bebas-neue/BebasNeue-Regular.otf", "fonts-bebas-neue"),
    ("opentype/bebas-neue/BebasNeue-Bold.otf", "fonts-bebas-neue"),
    ("opentype/yanone-kaffeesatz/YanoneKaffeesatz-Bold.otf", "fonts-yanone-kaffeesatz"),
    ("opentype/yanone-kaffeesatz/YanoneKaffeesatz-Regular.otf", "fonts-yanone-kaffeesatz"),
    ("truetype/adf/UniversalisADFStd-BoldCond.otf", "fonts-adf-universalis"),
    ("truetype/adf/UniversalisADFStd-Cond.otf", "fonts-adf-universalis"),
    ("opentype/jura/Jura-Bold.otf", "fonts-jura"),
    ("opentype/jura/Jura-Medium.otf", "fonts-jura"),
    ("opentype/b612/B612-Bold.otf", "fonts-b612"),
    ("opentype/b612/B612Mono-Regular.otf", "fonts-b612"),
    ("opentype/ocr-b/OCRB.otf", "fonts-ocr-b"),
    ("opentype/cabin/Cabin-Bold.otf", "fonts-cabin"),
    ("opentype/league-spartan/LeagueSpartan-Bold.otf", "fonts-league-spartan"),
    ("truetype/crosextra/Carlito-Bold.ttf", "fonts-crosextra-carlito"),
    ("truetype/croscore/Arimo-Bold.ttf", "fonts-croscore"),
    ("truetype/croscore/Cousine-Bold.ttf", "fonts-croscore"),
    ("truetype/open-sans/OpenSans-CondBold.ttf", "fonts-open-sans"),
    ("truetype/noto/NotoSans-Bold.ttf", "fonts-noto-core"),
    ("opentype/cantarell/Cantarell-Bold.otf", "fonts-cantarell"),
    ("truetype/lato/Lato-Heavy.ttf", "fonts-lato"),
    ("truetype/hack/Hack-Bold.ttf", "fonts-hack"),
    ("opentype/inter/Inter-Bold.otf", "fonts-inter"),
    ("truetype/firacode/FiraCode-Bold.ttf", "fonts-firacode"),
    ("../texmf/fonts/opentype/public/tex-gyre/texgyreheroscn-bold.otf", "fonts-texgyre"),
    ("../texmf/fonts/opentype/public/tex-gyre/texgyreheroscn-regular.otf", "fonts-texgyre"),
]

# Wagon bodies (BGR, 0..1) and the paint numbers are stencilled in.
BODIES = [
    (0.16, 0.22, 0.45), (0.12, 0.17, 0.32), (0.20, 0.28, 0.50),  # red-brown
    (0.20, 0.35, 0.18), (0.28, 0.45, 0.25), (0.35, 0.50, 0.30),  # greens
    (0.45, 0.30, 0.15), (0.55, 0.40, 0.20), (0.60, 0.55, 0.30),  # blues, teal
    (0.55, 0.55, 0.40), (0.50, 0.52, 0.48), (0.35, 0.36, 0.35),  # greys, grey-teal
    (0.10, 0.10, 0.10), (0.18, 0.17, 0.16), (0.05, 0.06, 0.07),  # black tanks
    (0.15, 0.60, 0.75), (0.40, 0.70, 0.80), (0.75, 0.78, 0.80),  # yellow, beige, light grey
    (0.85, 0.86, 0.86), (0.30, 0.40, 0.60),                      # white, rust
]
LIGHT_PAINTS = [(0.95, 0.95, 0.95), (0.85, 0.88, 0.90), (0.55, 0.85, 0.95), (0.30, 0.80, 0.90), (0.75, 0.85, 0.80)]
DARK_PAINTS = [(0.06, 0.06, 0.06), (0.15, 0.12, 0.10), (0.10, 0.10, 0.40)]

GLYPH_HEIGHT = 48  # pixels of a digit's height in the glyph cache
GLYPH_PAD = 6
# Wagon stencils paint a 1 as a bare stroke, now and then with a short flag, where most
# faces give it a flag and a foot: the glyph cache holds both forms beside each face's own.
BARE_ONE = 10
FLAGGED_ONE = 11


def check_digit(first_seven):
    total = 0
    for index, digit in enumerate(first_seven):
        product = digit * (2 if index % 2 == 0 else 1)
        total += product // 10 + product % 10
    return (10 - total % 10) % 10


def font_path(face):
    return os.path.join(FONT_DIR, face[0])


def missing_faces():
    """The packages of the faces this machine lacks."""
    return sorted({face[1] for face in FACES if not os.path.exists(font_path(face))})


class Glyphs:
    """The ten digits of every face as coverage masks GLYPH_HEIGHT high, each with its
    holes (the counters a stencil must bridge), then its bare and its flagged 1,
    rendered once per process."""

    def __init__(self):
        self.faces = []
        for face in FACES:
            path = font_path(face)
            if os.path.exists(path):
                self.faces.append(self._render(path))
        if not self.faces:
            raise RuntimeError("no face of the line generator is installed: " + ", ".join(missing_faces()))

    @staticmethod
    def _render(path):
        probe = ImageFont.truetype(path, 100)
        top, bottom = probe.getbbox("0123456789", anchor="ls")[1::2]
        size = max(8, round(100 * GLYPH_HEIGHT / max(1, bottom - top)))
        font = ImageFont.truetype(path, size)
        digits = []
        for digit in "0123456789":
            left, top, right, bottom = font.getbbox(digit, anchor="ls")
            width, height = right - left + 2 * GLYPH_PAD, GLYPH_HEIGHT + 2 * GLYPH_PAD
            image = Image.new("L", (width, height), 0)
            # The baseline sits GLYPH_PAD above the bottom, so digits share one baseline.
            ImageDraw.Draw(image).text((GLYPH_PAD - left, GLYPH_PAD + GLYPH_HEIGHT), digit, fill=255, font=font,
                                       anchor="ls")
            mask = np.asarray(image, dtype=np.uint8)
            digits.append((mask, holes_of(mask)))
        return digits + [(stroke_one(digits[1][0], flagged), []) for flagged in (False, True)]


def ink_runs(inked):
    """The runs of True in a row or column of a glyph: (starts, ends), each end one past."""
    edges = np.flatnonzero(np.diff(np.concatenate([[0], inked.astype(np.int8), [0]])))
    return edges[::2], edges[1::2]


def stem_width(mask):
    """The width of a glyph's upright stroke: the median of its rows' widest runs
    between a third and two thirds of its height."""
    rows = mask[GLYPH_PAD + GLYPH_HEIGHT // 3:GLYPH_PAD + 2 * GLYPH_HEIGHT // 3] >= 128
    widest = []
    for row in rows:
        starts, ends = ink_runs(row)
        widest.append((ends - starts).max() if len(starts) else 0)
    return max(2, int(np.median(widest)))


def stroke_one(face_one, flagged):
    """The face's 1 as a bare upright stroke of its stem's width and its height, with a
    short flag to its left if `flagged`."""
    stroke = stem_width(face_one)
    inked = np.flatnonzero((face_one >= 128).any(axis=1))
    top, bottom = inked[0], inked[-1] + 1
    flag = int(0.3 * GLYPH_HEIGHT) if flagged else 0
    mask = np.zeros((face_one.shape[0], stroke + flag + 2 * GLYPH_PAD), np.uint8)
    left = GLYPH_PAD + flag
    mask[top:bottom, left:left + stroke] = 255
    if flagged:
        cv2.line(mask, (GLYPH_PAD + stroke // 2, top + int(0.3 * GLYPH_HEIGHT)),
                 (left + stroke // 2, top + stroke // 2), 255, max(2, int(0.8 * stroke)))
    return mask


def holes_of(mask):
    """Bounding boxes (x, y, w, h) of the enclosed counters of a glyph mask."""
    background = (mask < 128).astype(np.uint8)
    count, labels, stats, _ = cv2.connectedComponentsWithStats(background, connectivity=4)
    height, width = mask.shape
    holes = []
    for label in range(1, count):
        x, y, w, h, area = stats[label]
        if x > 0 and y > 0 and x + w < width and y + h < height and area > 12:
            holes.append((x, y, w, h))
    return holes


_glyphs = None


def glyphs():
    global _glyphs
    if _glyphs is None:
        _glyphs = Glyphs()
    return _glyphs


def random_digits(rng, count, wagon_numbers):
    """`count` digits: with `wagon_numbers`, eight make a wagon number (first digit 2..9,
    check digit holding), as on a wagon; else so only half the time, so that a network
    trained on them never learns to guess the check digit."""
    digits = list(rng.integers(0, 10, size=count))
    if count == NUMBER_DIGITS and (wagon_numbers or rng.random() < 0.5):
        digits[0] = int(rng.integers(2, 10))
        digits[-1] = check_digit(digits[:7])
    return [int(d) for d in digits]


def smooth_noise(rng, shape, scale):
    """Noise in 0..1 with features about `scale` pixels across."""
    height, width = shape
    small = rng.random((max(2, int(height / scale) + 2), max(2, int(width / scale) + 2))).astype(np.float32)
    return cv2.resize(small, (width, height), interpolation=cv2.INTER_CUBIC).clip(0, 1)


class Style:
    """How one line is painted: drawn once per line so that its digits agree."""

    def __init__(self, rng):
        self.face = int(rng.integers(0, len(glyphs().faces)))
        self.one = int(rng.choice([1, BARE_ONE, FLAGGED_ONE], p=[0.45, 0.4, 0.15]))
        self.stencil = rng.random() < 0.6
        self.bridge = rng.uniform(0.05, 0.14) * GLYPH_HEIGHT
        self.bridge_both = rng.random() < 0.6          # a counter bridged above and below
        self.cuts = int(rng.choice([0, 0, 0, 1, 2])) if self.stencil else 0  # bands across every digit
        self.cut_rows = sorted(rng.uniform(0.2, 0.8, size=self.cuts))
        # Segmented stencils also bridge the strokes crossing a band down each digit.
        self.cut_columns = list(rng.uniform(0.35, 0.65, size=int(rng.integers(1, 3)))) if (
            self.stencil and rng.random() < 0.25) else []
        self.cut_width = rng.uniform(0.03, 0.08) * GLYPH_HEIGHT
        self.dotted = rng.random() < 0.06
        self.dot_paint = rng.uniform(0.06, 0.16) * GLYPH_HEIGHT
        self.dot_gap = rng.uniform(0.04, 0.09) * GLYPH_HEIGHT  # narrower than the thinnest stroke
        self.dashed = rng.random() < 0.5                # dashes across the strokes, not dots
        self.outline = rng.random() < 0.06
        self.shadow = rng.random() < 0.1                # embossed, or painted with a drop shadow
        self.relief = rng.random() < 0.04               # pressed into the side, in its own colour
        self.ribbed = rng.random() < 0.1                # ribs along the side, through the number
        self.hand = rng.random() < 0.15                 # uneven hand-painting
        self.weight = rng.choice([-2, -1, 0, 0, 0, 1, 2, 3])  # pixels the strokes grow by
        self.condense = rng.uniform(0.7, 1.35)
        self.tracking = rng.uniform(-0.04, 0.28) * GLYPH_HEIGHT
        self.mono = rng.random() < 0.3                  # every digit the same advance (a 1 centred)
        self.gap = rng.uniform(0.3, 2.2) * GLYPH_HEIGHT if rng.random() < 0.35 else 0.0


def stencilled(mask, holes, style, rng):
    """The glyph with bridges cut through the stroke around each counter and the bands
    across of the style."""
    mask = mask.copy()
    height, width = mask.shape
    half = max(1, int(round(style.bridge / 2)))
    for x, y, w, h in holes:
        centre = x + w // 2 + int(rng.integers(-1, 2))
        columns = slice(max(0, centre - half), min(width, centre + half))
        upper = y + h / 2 < height / 2
        if upper or style.bridge_both or len(holes) == 1:
            mask[:y + 1, columns] = 0
        if not upper or style.bridge_both:
            mask[y + h - 1:, columns] = 0
    band = max(1, int(style.cut_width / 2))
    for row in style.cut_rows:
        centre = int(GLYPH_PAD + row * GLYPH_HEIGHT)
        mask[centre - band:centre + band, :] = 0
    # A band down the digit bridges the strokes crossing it, short runs of ink down its
    # middle; an upright along it is left whole, as no stencil splits a stroke lengthwise.
    for column in style.cut_columns:
        centre = int(GLYPH_PAD + column * (width - 2 * GLYPH_PAD))
        for top, bottom in zip(*ink_runs(mask[:, centre] >= 128)):
            if bottom - top <= 0.3 * GLYPH_HEIGHT:
                mask[max(0, top - 2):bottom + 2, centre - band:centre + band] = 0
    return mask


def kept(changed, before):
    """A thinned or roughened glyph, unless the change took half the ink away: a thin
    face's strokes would vanish while the line kept its digits as label."""
    return changed if np.count_nonzero(changed) >= 0.5 * np.count_nonzero(before) else before


def random_offset(rng, low, high):
    """(dx, dy), each low to high - 1 pixels either way."""
    return tuple(int(v) for v in rng.integers(low, high, size=2) * rng.choice([-1, 1], size=2))


def painted(mask, style, rng):
    """Stroke weight, hand-painting, outlines and dots."""
    if style.weight:
        size = abs(style.weight) * 2 + 1
        kernel = np.ones((size, size), np.uint8)
        mask = cv2.dilate(mask, kernel) if style.weight > 0 else kept(cv2.erode(mask, kernel), mask)
    if style.hand:
        rough = smooth_noise(rng, mask.shape, rng.uniform(3, 8))
        blurred = cv2.GaussianBlur(mask, (0, 0), 2.0).astype(np.float32) / 255
        mask = kept(((blurred + (rough - 0.5) * 0.3) > 0.5).astype(np.uint8) * 255, mask)
    if style.outline:
        stroke = max(2, int(GLYPH_HEIGHT * rng.uniform(0.04, 0.08)))
        mask = cv2.subtract(mask, cv2.erode(mask, np.ones((2 * stroke + 1, 2 * stroke + 1), np.uint8)))
    if style.dotted:
        # Dots or dashes about a stroke across, with gaps a camera still sees.
        paint = max(2, int(round(style.dot_paint)))
        step = paint + max(1, int(round(style.dot_gap)))
        rows = np.arange(mask.shape[0]) % step < paint
        columns = np.ones(mask.shape[1], bool) if style.dashed else np.arange(mask.shape[1]) % step < paint
        mask = np.where(rows[:, None] & columns[None, :], mask, 0).astype(np.uint8)
    return mask


def layout(digits, style, rng):
    """The number's coverage on a canvas with room around it, and the digits' box."""
    faces = glyphs().faces[style.face]
    masks = []
    for digit in digits:
        mask, holes = faces[style.one if digit == 1 else digit]
        if style.stencil:
            mask = stencilled(mask, holes, style, rng)
        mask = painted(mask, style, rng)
        width = max(4, int(round(mask.shape[1] * style.condense)))
        masks.append(cv2.resize(mask, (width, mask.shape[0]), interpolation=cv2.INTER_AREA))
    advance = max(m.shape[1] for m in masks) if style.mono else 0
    pen = 0.0
    placed = []
    for index, mask in enumerate(masks):
        if index == 4:
            pen += style.gap
        dy = rng.normal(0, 0.02 * GLYPH_HEIGHT) if style.hand else 0.0
        left = pen + ((advance - mask.shape[1]) / 2 if advance else 0)
        placed.append((mask, left, dy))
        pen = left + mask.shape[1] - 2 * GLYPH_PAD + style.tracking + (
            (advance - mask.shape[1]) / 2 if advance else 0)
    text_width = pen - style.tracking + 2 * GLYPH_PAD
    room = int(1.2 * GLYPH_HEIGHT)
    canvas = np.zeros((GLYPH_HEIGHT + 2 * room, int(text_width + 2 * room + 8)), np.float32)
    for mask, left, dy in placed:
        x = int(round(room + left))
        y = int(round(room - GLYPH_PAD + dy))
        region = canvas[y:y + mask.shape[0], x:x + mask.shape[1]]
        np.maximum(region, mask[:region.shape[0], :region.shape[1]].astype(np.float32) / 255, out=region)
    box = (room + GLYPH_PAD, room, text_width - 2 * GLYPH_PAD, GLYPH_HEIGHT)
    return canvas, box


def luminance(colour):
    return 0.114 * colour[0] + 0.587 * colour[1] + 0.299 * colour[2]


def body_colour(rng, paint, contrast=0.3):
    """A body colour the paint stands out on by `contrast` in luminance: real numbers are
    painted to be read."""
    while True:
        colour = np.array(BODIES[int(rng.integers(0, len(BODIES)))], np.float32)
        colour = np.clip(colour * rng.uniform(0.7, 1.3) + rng.normal(0, 0.04, 3), 0, 1).astype(np.float32)
        if paint is None or abs(luminance(colour) - luminance(paint)) > contrast:
            return colour


def body(rng, shape, box, gap_at, colour):
    """The wagon side behind the number: colour, ribs, seams, beams, rust and dirt."""
    height, width = shape
    image = np.empty((height, width, 3), np.float32)
    image[:] = colour
    x = np.arange(width, dtype=np.float32)
    if rng.random() < 0.3:  # corrugated or ribbed side
        period = rng.uniform(0.3, 1.6) * GLYPH_HEIGHT
        depth = rng.uniform(0.05, 0.3)
        image *= (1 + depth * np.sin(2 * math.pi * x / period + rng.uniform(0, 6.3)))[None, :, None]
    if rng.random() < 0.35:  # a beam or panel edge above or below the number
        for _ in range(int(rng.integers(1, 3))):
            y0 = int(box[1] + rng.choice([-1, 1]) * rng.uniform(0.6, 1.4) * GLYPH_HEIGHT + (
                box[3] if rng.random() < 0.5 else 0))
            thickness = int(rng.uniform(0.05, 0.6) * GLYPH_HEIGHT) + 1
            image[max(0, y0):max(0, y0 + thickness)] *= rng.uniform(0.4, 1.6)
    seams = int(rng.choice([0, 0, 1, 2, 3]))
    for _ in range(seams):  # seams and door edges across the line
        x0 = int(rng.uniform(box[0] - GLYPH_HEIGHT, box[0] + box[2] + GLYPH_HEIGHT))
        w = int(rng.uniform(0.02, 0.5) * GLYPH_HEIGHT) + 1
        # Milder than paint: a seam as dark or as light as the digits would be a 1.
        image[:, max(0, x0):max(0, x0 + w)] *= rng.uniform(0.65, 1.45)
    if rng.random() < 0.3:  # a post or a frame's edge just before the first digit or after the last
        w = int(rng.uniform(0.05, 0.3) * GLYPH_HEIGHT) + 1
        distance = rng.uniform(0.1, 0.6) * GLYPH_HEIGHT
        x0 = int(box[0] - distance - w if rng.random() < 0.5 else box[0] + box[2] + distance)
        image[:, max(0, x0):max(0, x0 + w)] *= rng.uniform(0.2, 2.2)
    if gap_at is not None and rng.random() < 0.7:  # a rib, a post or a door edge in the gap
        left, right = gap_at
        kind = rng.random()
        if kind < 0.35:
            centre = rng.uniform(left, right)
            w = rng.uniform(0.05, 0.5) * (right - left) + 2
            image[:, int(centre - w / 2):int(centre + w / 2)] *= rng.uniform(0.3, 1.9)
        elif kind < 0.65:  # the door beyond the edge another shade
            edge = int(rng.uniform(left, right))
            image[:, edge:] *= rng.uniform(0.6, 1.4)
            image[:, edge:edge + int(rng.integers(1, 5))] *= rng.uniform(0.2, 0.7)
        else:
            door_frame(image, left, right, rng)
    if rng.random() < 0.6:  # rust, grime, repainted patches
        scale = rng.uniform(4, 40)
        patches = smooth_noise(rng, shape, scale)
        tint = np.array([0.15, 0.25, 0.45], np.float32) if rng.random() < 0.5 else colour * rng.uniform(0.5, 1.3)
        amount = rng.uniform(0.1, 0.6)
        image = image * (1 - amount * patches[..., None]) + tint * amount * patches[..., None]
    if rng.random() < 0.3:  # drips and streaks
        streaks = smooth_noise(rng, (8, width), rng.uniform(1, 4))
        depth = rng.uniform(0.05, 0.3)
        image *= 1 - depth * cv2.resize(streaks, (width, height))[..., None]
    if rng.random() < 0.2:  # rivets
        step = int(rng.uniform(0.4, 1.0) * GLYPH_HEIGHT)
        row = int(box[1] + rng.choice([-0.5, 1.5]) * GLYPH_HEIGHT)
        shade = rng.uniform(0.5, 1.5)
        for cx in range(int(rng.integers(0, step)), width, step):
            cv2.circle(image, (cx, row), int(0.06 * GLYPH_HEIGHT) + 1, (colour * shade).tolist(), -1)
    if rng.random() < 0.06:  # a lattice or mesh over the side
        period = int(rng.uniform(0.15, 0.5) * GLYPH_HEIGHT) + 2
        shade = rng.uniform(0.5, 1.5)
        image[::period] *= shade
        image[:, ::period] *= shade
    grain = smooth_noise(rng, shape, rng.uniform(1.5, 4)) - 0.5
    image += grain[..., None] * rng.uniform(0, 0.06)
    return image


def darker_or_lighter(rng, darker_share, darker, lighter):
    """A factor for a band of the side: in `darker` (low, high) `darker_share` of the
    time, else in `lighter`."""
    return rng.uniform(*darker) if rng.random() < darker_share else rng.uniform(*lighter)


def repainted(image, box, colour, other, rng):
    """The side in another colour before or after an edge across the number, drawn in
    place: a repainted panel, on which the paint may stand out much less."""
    edge = int(box[0] + rng.uniform(0.1, 0.9) * box[2])
    part = image[:, edge:] if rng.random() < 0.5 else image[:, :edge]
    part += other - colour


def door_frame(image, left, right, rng):
    """A door's frame filling the gap, drawn in place: a panel of another colour between
    two edges, each a post or a thin line, and the side beyond it another shade."""
    a = int(rng.uniform(left, left + 0.35 * (right - left)))
    b = int(rng.uniform(right - 0.35 * (right - left), right))
    image[:, a:b] *= np.float32(rng.uniform(0.6, 1.5, 3))
    image[:, b:] *= rng.uniform(0.75, 1.3)
    for edge in (a, b):
        w = int(rng.uniform(0.02, 0.25) * GLYPH_HEIGHT) + 1
        image[:, max(0, edge - w // 2):edge + w - w // 2] *= darker_or_lighter(rng, 0.7, (0.3, 0.7), (1.3, 1.8))


def wire(image, box, rng):
    """A thin line along the side through the digits, in front of the paint: a cable,
    a weld or a panel's edge, drawn in place."""
    y = int(box[1] + rng.uniform(0.2, 0.8) * box[3])
    thickness = int(rng.uniform(0.02, 0.06) * GLYPH_HEIGHT) + 1
    image[y:y + thickness] *= darker_or_lighter(rng, 0.8, (0.3, 0.7), (1.3, 1.7))


def relief(image, coverage, rng):
    """Digits pressed into or raised from the side: no paint, only the light on the edges
    facing it and the shade on the others."""
    dx, dy = random_offset(rng, 3, 8)
    edges = coverage - np.roll(coverage, (dy, dx), axis=(0, 1))
    face = 1 + rng.uniform(-0.2, 0.2) * coverage
    return image * (face + rng.uniform(0.5, 1.0) * edges)[..., None]


def ribbed_along(image, rng):
    """Ribs or pressed lines along the side through the number, the paint following them."""
    period = rng.uniform(0.2, 0.6) * GLYPH_HEIGHT
    thickness = rng.uniform(0.03, 0.1) * GLYPH_HEIGHT
    rows = (np.arange(image.shape[0]) + rng.uniform(0, period)) % period < thickness
    image[rows] *= darker_or_lighter(rng, 0.7, (0.35, 0.8), (1.2, 1.6))
    return image


def streaked(image, box, rng):
    """A streak of rust or a pipe in front of a digit, not hiding it, drawn in place."""
    x = int(rng.uniform(box[0], box[0] + box[2]))
    band = image[:, x:x + int(rng.uniform(0.1, 0.35) * GLYPH_HEIGHT) + 1]
    amount = rng.uniform(0.4, 0.8)
    band[:] = band * (1 - amount) + np.float32([0.1, 0.15, 0.3]) * rng.uniform(0.5, 1.5) * amount


@functools.lru_cache(maxsize=1024)
def marking_font(path, size):
    """A face at a size, loaded once per process: a third of the lines draw markings."""
    return ImageFont.truetype(path, size)


def markings(rng, shape, box):
    """Coverage of other paint near the number: a line of stencilled text above or below,
    partly inside the crop; a frame painted around the number; a small sign or digit just
    before or after it."""
    image = Image.fromarray(np.zeros(shape, np.uint8))
    draw = ImageDraw.Draw(image)
    if rng.random() < 0.35:
        text_line(draw, rng, box)
    if rng.random() < 0.08:
        margin = rng.uniform(0.05, 0.5) * GLYPH_HEIGHT  # some frames hug the digits
        draw.rectangle([box[0] - margin, box[1] - margin, box[0] + box[2] + margin, box[1] + box[3] + margin],
                       outline=255, width=int(rng.uniform(0.04, 0.1) * GLYPH_HEIGHT) + 1)
    if rng.random() < 0.12:
        small_sign(draw, rng, box)
    return np.asarray(image, np.float32) / 255


def random_face_font(rng, size):
    face = FACES[int(rng.integers(0, len(FACES)))]
    return marking_font(font_path(face), size) if os.path.exists(font_path(face)) else None


def text_line(draw, rng, box):
    size = int(rng.uniform(0.3, 0.9) * GLYPH_HEIGHT)
    font = random_face_font(rng, size)
    if font is None:
        return
    alphabet = "0123456789ABEKMHOPCTX-.=/"
    text = "".join(alphabet[i] for i in rng.integers(0, len(alphabet), size=int(rng.integers(3, 14))))
    above = rng.random() < 0.5
    gap = rng.uniform(0.1, 0.6) * GLYPH_HEIGHT
    y = box[1] - gap if above else box[1] + box[3] + gap + size
    x = box[0] + rng.uniform(-0.5, 0.8) * box[2]
    draw.text((x, y), text, fill=255, font=font, anchor="ls")


def small_sign(draw, rng, box):
    """A sign a third of a digit high beside the number, level with its top: a square,
    an equals sign or a small digit, as wagons carry after their numbers."""
    size = rng.uniform(0.2, 0.45) * GLYPH_HEIGHT
    distance = rng.uniform(0.1, 0.5) * GLYPH_HEIGHT
    x = box[0] + box[2] + distance if rng.random() < 0.8 else box[0] - distance - size
    y = box[1] + rng.uniform(-0.15, 0.25) * GLYPH_HEIGHT
    kind = rng.random()
    if kind < 0.4:
        draw.rectangle([x, y, x + size, y + size], outline=255, width=max(1, int(size / 6)),
                       fill=255 if rng.random() < 0.3 else None)
    elif kind < 0.6:
        bar = max(1, int(size / 5))
        draw.rectangle([x, y, x + size, y + bar], fill=255)
        draw.rectangle([x, y + size - bar, x + size, y + size], fill=255)
    else:
        font = random_face_font(rng, max(4, int(size * 1.3)))
        if font is not None:
            draw.text((x, y + size), str(int(rng.integers(0, 10))), fill=255, font=font, anchor="ls")


def transformed(image, box, rng):
    """The scene slanted, tilted and seen in perspective; the digits' corners with it."""
    height, width = image.shape[:2]
    x0, y0, w, h = box
    corners = np.float32([[x0, y0], [x0 + w, y0], [x0 + w, y0 + h], [x0, y0 + h]])
    shear = rng.normal(0, 0.12) if rng.random() < 0.7 else rng.uniform(-0.4, 0.4)
    angle = math.radians(rng.normal(0, 1.5))
    centre = corners.mean(axis=0)
    cos, sin = math.cos(angle), math.sin(angle)
    affine = np.float32([[cos, -sin + shear * cos, 0], [sin, cos + shear * sin, 0]])
    affine[:, 2] = centre - affine[:, :2] @ centre
    matrix = np.vstack([affine, [0, 0, 1]]).astype(np.float32)
    if rng.random() < 0.3:  # the camera not square to the side
        k = rng.uniform(-0.12, 0.12)
        src = corners
        dst = src.copy()
        dst[1, 1] -= k * h / 2
        dst[2, 1] += k * h / 2
        dst[0, 1] += k * h / 2
        dst[3, 1] -= k * h / 2
        matrix = cv2.getPerspectiveTransform(src, dst) @ matrix
    warped = cv2.warpPerspective(image, matrix, (width, height), flags=cv2.INTER_LINEAR,
                                 borderMode=cv2.BORDER_REFLECT)
    moved = cv2.perspectiveTransform(corners[None], matrix)[0]
    return warped, moved


def cropped(image, corners, digit_width, rng):
    """A crop around the digits: tight or loose, now and then cutting the first or last."""
    top = corners[:, 1].min()
    bottom = corners[:, 1].max()
    left = corners[:, 0].min()
    right = corners[:, 0].max()
    h = bottom - top
    tight = rng.random() < 0.6
    def margin(low, high):
        return rng.uniform(low, high)
    if tight:
        t, b = margin(-0.1, 0.15) * h, margin(-0.1, 0.15) * h
        l, r = margin(-0.4, 0.5) * digit_width, margin(-0.4, 0.5) * digit_width
    else:
        t, b = margin(0.0, 0.45) * h, margin(0.0, 0.45) * h
        l, r = margin(0.0, 1.5) * digit_width, margin(0.0, 1.5) * digit_width
    y0 = int(max(0, top - t))
    y1 = int(min(image.shape[0], bottom + b))
    x0 = int(max(0, left - l))
    x1 = int(min(image.shape[1], right + r))
    return image[y0:y1, x0:x1]


def camera(image, digit_height, rng):
    """The crop as a camera gives it: scaled down to digits `digit_height` pixels high,
    blurred, interlaced, noisy, compressed, badly exposed; BGR uint8."""
    scale = digit_height / GLYPH_HEIGHT
    size = (max(8, int(round(image.shape[1] * scale))), max(6, int(round(image.shape[0] * scale))))
    image = cv2.resize(image, size, interpolation=cv2.INTER_AREA)
    exposure = math.exp(rng.normal(0, 0.3))
    image = image * exposure
    if rng.random() < 0.15:  # glare: a bright patch
        h, w = image.shape[:2]
        yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
        cx, cy = rng.uniform(0, w), rng.uniform(-h / 2, h * 1.5)
        radius = rng.uniform(0.3, 1.5) * h
        image = image + rng.uniform(0.1, 0.45) * np.exp(-((xx - cx) ** 2 + (yy - cy) ** 2) / (2 * radius ** 2))[..., None]
    if rng.random() < 0.5:  # light falling off across the crop
        w = image.shape[1]
        ramp = 1 + rng.uniform(-0.5, 0.5) * (np.arange(w, dtype=np.float32) / w - 0.5)
        image = image * ramp[None, :, None]
    image = np.clip(image, 0, 1) ** rng.uniform(0.75, 1.35)
    sigma = rng.uniform(0, 1) ** 2 * 1.6 * (digit_height / 30) ** 0.5
    if sigma > 0.3:
        image = cv2.GaussianBlur(image, (0, 0), sigma)
    # The side moves as many pixels as the camera is close to it: blur and the fields'
    # shift grow with the digits' size.
    if rng.random() < 0.25:  # the side moving while the shutter is open
        length = max(2, int(round(rng.uniform(0.05, 0.2) * digit_height)))
        image = cv2.filter2D(image, -1, np.full((1, length), 1 / length, np.float32))
    if rng.random() < 0.12:  # interlaced video: the odd field from a moment later
        shift = max(1, int(round(rng.uniform(0.03, 0.12) * digit_height)))
        image[1::2] = np.roll(image[1::2], shift, axis=1)
    if rng.random() < 0.05:  # a photograph of a screen: its pixel grid and a cast
        h, w = image.shape[:2]
        period = rng.uniform(2.1, 4.0)
        yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
        grid = 0.85 + 0.15 * np.sin(2 * math.pi * (xx + 0.3 * yy) / period)
        image = image * grid[..., None] * np.float32(rng.uniform(0.85, 1.15, 3))
    image = image + rng.normal(0, rng.uniform(0, 0.035), image.shape).astype(np.float32)
    image = (np.clip(image, 0, 1) * 255).astype(np.uint8)
    if rng.random() < 0.75:
        ok, data = cv2.imencode(".jpg", image, [cv2.IMWRITE_JPEG_QUALITY, int(rng.integers(15, 96))])
        image = cv2.imdecode(data, cv2.IMREAD_COLOR)
    return image


def make_picture(rng, wagon_numbers=False):
    """One camera picture of a line: (BGR uint8 at the camera's size, its digits as a
    string); eight digits are a wagon number with `wagon_numbers`, as lines of frames are."""
    kind = rng.random()
    count = NUMBER_DIGITS if kind < 0.85 else int(rng.choice([4, 5, 6, 7, 9, 10, 11]))
    digits = random_digits(rng, count, wagon_numbers)
    style = Style(rng)
    if count != NUMBER_DIGITS:
        style.gap = 0.0
    coverage, box = layout(digits, style, rng)
    shape = coverage.shape
    gap_at = None
    if style.gap > 0:
        # The gap lies between the fourth and the fifth digit, whose widths are about
        # a digit's; where exactly only the post inside it needs to know roughly.
        digit_width = box[2] / count
        middle = box[0] + box[2] / 2
        gap_at = (middle - style.gap / 2, middle + style.gap / 2)
    light = rng.random() < 0.78
    paints = LIGHT_PAINTS if light else DARK_PAINTS
    paint = np.array(paints[int(rng.integers(0, len(paints)))], np.float32)
    colour = body_colour(rng, paint)
    image = body(rng, shape, box, gap_at, colour)
    if rng.random() < 0.1:
        repainted(image, box, colour, body_colour(rng, paint, contrast=0.12), rng)
    background_mean = image[::4, ::4].reshape(-1, 3).mean(axis=0)
    fade = rng.uniform(0, 0.5) ** 2
    paint = paint * (1 - fade) + background_mean * fade
    if rng.random() < 0.4:  # worn paint
        wear = smooth_noise(rng, shape, rng.uniform(2, 12))
        coverage = coverage * np.clip(1 - (wear - rng.uniform(0.5, 0.85)) * 4, 0.2, 1)
    if style.shadow:
        dx, dy = random_offset(rng, 1, 5)
        shadow = np.roll(coverage, (dy, dx), axis=(0, 1))[..., None] * rng.uniform(0.4, 0.9)
        image = image * (1 - shadow) + image * rng.uniform(0.2, 0.5) * shadow
    if style.relief:
        image = relief(image, coverage, rng)
    else:
        alpha = coverage[..., None] * rng.uniform(0.75, 1.0)
        image = image * (1 - alpha) + paint * alpha
    if style.ribbed:
        image = ribbed_along(image, rng)
    other = markings(rng, shape, box)[..., None]
    image = image * (1 - other) + paint * other
    if rng.random() < 0.05:
        streaked(image, box, rng)
    if rng.random() < 0.08:
        wire(image, box, rng)
    if kind > 0.97:
        # Now and then a line with no number at all: the body and its markings only.
        image = body(rng, shape, box, None, body_colour(rng, None))
        digits = []
    image, corners = transformed(image, box, rng)
    digit_width = box[2] / max(1, count)
    crop = cropped(image, corners, digit_width, rng)
    digit_height = math.exp(rng.uniform(math.log(12), math.log(42)))
    return camera(crop, digit_height, rng), "".join(str(d) for d in digits)


def make_line(rng, wagon_numbers=False):
    """One line: (grey LINE_HEIGHT x LINE_WIDTH uint8, its digits as a string)."""
    picture, text = make_picture(rng, wagon_numbers)
    return to_input(picture), text


def to_input(picture):
    """A camera picture (BGR or grey uint8) as the network's line: grey, LINE_HEIGHT x LINE_WIDTH."""
    grey = cv2.cvtColor(picture, cv2.COLOR_BGR2GRAY) if picture.ndim == 3 else picture
    return cv2.resize(grey, (LINE_WIDTH, LINE_HEIGHT), interpolation=cv2.INTER_AREA)


def make_lines(rng, count, wagon_numbers=False):
    """`count` lines: (uint8 array count x LINE_HEIGHT x LINE_WIDTH, list of texts)."""
    pictures = np.empty((count, LINE_HEIGHT, LINE_WIDTH), np.uint8)
    texts = []
    for index in range(count):
        pictures[index], text = make_line(rng, wagon_numbers)
        texts.append(text)
    return pictures, texts
