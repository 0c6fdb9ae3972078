#!/usr/bin/env python3
"""An authlink-trace report's screenshot, checked as a person would look.

  check-report-shot.py mark PAGE OUT
      OUT is PAGE with each chart's plot outlined in a colour of its own
      (the outline takes no room, so the layout stays that of PAGE).
  check-report-shot.py crop PNG OUT
      OUT is PNG less the rows of background below the page's end, in 256
      colours.
  check-report-shot.py check PNG light|dark CHART...
      PNG, a screenshot of such an OUT, is not blank, its background is of
      the scheme named, and inside each CHART's outline there are drawn
      marks: pixels of a saturated colour, which no axis, grid or text has.
"""
import re
import sys

from PIL import Image

# The charts by their figure id (chart-NAME), each with its outline colour.
MARKERS = {
    "outcomes": (255, 0, 255), "steps": (0, 255, 255), "totals": (255, 255, 0),
    "timeline": (0, 255, 0), "attempts": (0, 0, 255), "errors": (255, 0, 0),
}
OUTLINE = 3          # CSS px, and as many picture pixels (device scale factor 1)
LEAST_MARK_PIXELS = 25


def mark(page, out):
    with open(page, encoding="utf-8") as f:
        html = f.read()
    rules = "".join(
        "#chart-%s .plot svg { outline: %dpx solid rgb(%d,%d,%d); outline-offset: %dpx; }\n"
        % ((name, OUTLINE) + colour + (OUTLINE,)) for name, colour in MARKERS.items())
    if "</head>" not in html:
        sys.exit("FAIL: %s has no </head>" % page)
    with open(out, "w", encoding="utf-8") as f:
        f.write(html.replace("</head>", "<style>\n" + rules + "</style></head>", 1))


def crop(png, out):
    image = Image.open(png).convert("RGB")
    width, height = image.size
    background = image.getpixel((0, height - 1))
    pixels = image.load()
    last = height - 1
    while last > 0 and all(pixels[x, last] == background for x in range(0, width, 2)):
        last -= 1
    # 256 colours keep the text's edges and make a third of the file.
    image = image.crop((0, 0, width, min(height, last + 24)))
    image.quantize(colors=256, method=Image.Quantize.MEDIANCUT).save(out, optimize=True)


def saturated(pixel):
    return max(pixel) - min(pixel) >= 60


def check(png, scheme, charts):
    image = Image.open(png).convert("RGB")
    width, height = image.size
    pixels = image.load()
    colours = image.getcolors(maxcolors=1 << 24)
    background_count, background = max(colours)
    problems = []
    if len(colours) < 16 or background_count > 0.985 * width * height:
        problems.append("the picture is blank: %d colours, %.1f %% background"
                        % (len(colours), 100.0 * background_count / (width * height)))
    luminance = 0.2126 * background[0] + 0.7152 * background[1] + 0.0722 * background[2]
    if (scheme == "dark") != (luminance < 100):
        problems.append("the background %s is not a %s scheme's" % (background, scheme))
    boxes = {name: [width, height, -1, -1] for name in charts}
    wanted = {MARKERS[name]: boxes[name] for name in charts}
    for y in range(height):
        for x in range(width):
            box = wanted.get(pixels[x, y])
            if box is not None:
                box[0], box[1] = min(box[0], x), min(box[1], y)
                box[2], box[3] = max(box[2], x), max(box[3], y)
    markers = set(MARKERS.values())
    for name in charts:
        left, top, right, bottom = boxes[name]
        if right < 0:
            problems.append("chart %s is not in the picture" % name)
            continue
        inside = (left + 2 * OUTLINE + 1, top + 2 * OUTLINE + 1,
                  right - 2 * OUTLINE - 1, bottom - 2 * OUTLINE - 1)
        drawn = 0
        for y in range(inside[1], inside[3]):
            for x in range(inside[0], inside[2]):
                p = pixels[x, y]
                if saturated(p) and p not in markers:
                    drawn += 1
        print("  %-9s %4dx%-4d at (%d,%d): %d pixels of marks"
              % (name, right - left, bottom - top, left, top, drawn))
        if drawn < LEAST_MARK_PIXELS:
            problems.append("chart %s holds no drawn marks (%d pixels)" % (name, drawn))
    for problem in problems:
        print("FAIL: %s: %s" % (png, problem), file=sys.stderr)
    return not problems


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "mark":
        mark(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "crop":
        crop(sys.argv[2], sys.argv[3])
    elif len(sys.argv) >= 4 and sys.argv[1] == "check" and sys.argv[3] in ("light", "dark") \
            and all(name in MARKERS for name in sys.argv[4:]):
        sys.exit(0 if check(sys.argv[2], sys.argv[3], sys.argv[4:]) else 1)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
