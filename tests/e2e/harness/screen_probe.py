"""What the display shows, read back as pixels: a region of the root window as RGB triples,
for checks a screenshot answers (a palette change, a level meter lighting up)."""

import subprocess


def region(desktop, box):
    """The pixels of `box` = (x, y, width, height) on the display, row by row."""
    x, y, width, height = box
    raw = subprocess.run(
        ["import", "-display", desktop.display, "-window", "root",
         "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
        check=True, env=desktop.env, timeout=30, capture_output=True).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]


def mean_brightness(pixels):
    """The mean of the channels, 0 (black) to 255 (white)."""
    return sum(sum(pixel) for pixel in pixels) / (3 * max(1, len(pixels)))


def colours(pixels):
    """The distinct colours among `pixels`."""
    return set(pixels)
