"""The contrast of the ALL cue's texts on screen, from a screenshot.

    cue_contrast.py SCREEN.ppm   prints "position RATIO" and "copy RATIO"

The places come from the editor's accessibility tree: the position text
(the first label of the "File" frame) and the label strip of the "copy"
frame (above its content). In each, the background is the colour most of
its pixels have, and the text's colour the pixel that stands out most from
it (a stroke fully covered by the glyph). The ratio is the WCAG contrast
ratio of the two. Uses /usr/bin/python3 (python3-pyatspi) on the test's bus.
"""
import collections
import sys

import pyatspi

sys.path.insert(0, sys.path[0])
from editor_tree import editor, find, nodes  # noqa: E402


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    assert fields[0] == b"P6" and fields[3] == b"255", "a 24-bit binary PPM"
    return int(fields[1]), int(fields[2]), data[at + 1:]


def luminance(rgb):
    def channel(v):
        v /= 255.0
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = rgb
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b)


def ratio(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def measure(screen, box):
    width, _, pixels = screen
    x0, y0, x1, y1 = box
    colours = [tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3])
               for y in range(y0, y1) for x in range(x0, x1)]
    background = collections.Counter(colours).most_common(1)[0][0]
    text = max(colours, key=lambda c: ratio(c, background))
    return ratio(text, background), background, text


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.x + box.width, box.y + box.height


def main():
    screen = read_ppm(sys.argv[1])
    app = editor()
    position = next(n for n in nodes(find(app, pyatspi.ROLE_PANEL, "File"))
                    if n.getRole() == pyatspi.ROLE_LABEL)
    frame = find(app, pyatspi.ROLE_PANEL, "copy")
    x0, y0, x1, y1 = extents(frame)
    content_top = min(extents(child)[1] for child in nodes(frame))
    for label, box in (("position", extents(position)), ("copy", (x0, y0, x1, content_top))):
        value, background, text = measure(screen, box)
        print(f"{label} {value:.2f} text #{bytes(text).hex()} on #{bytes(background).hex()}")


main()
