#!/usr/bin/env python3
"""Writes tests/ui/layout_cases.inc: flexbox cases with the bounds a browser
engine computes for them.

Each case is a tree of boxes described once, here; the script renders the
equivalent HTML in headless Chromium (Debian package chromium), reads every
box's getBoundingClientRect relative to the root, and writes a C++ table of
the same boxes with those bounds. Run it by hand after adding a case:

    tests/ui/data/layout/generate.py

Nothing in the build runs it; the table it writes is committed.
"""

import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "layout_cases.inc")


def box(children=(), **style):
    return {"style": style, "children": list(children)}


# (name, available width, available height, root box)
CASES = [
    ("RowGrowSharesFreeSpace", 300, 100, box([
        box(width="50px", height="20px", grow=1),
        box(width="50px", height="20px", grow=3),
    ], height="100px")),
    ("FractionalGrowBelowOneLeavesSpace", 400, 50, box([
        box(basis="100px", grow=0.25),
        box(basis="100px", grow=0.25),
    ])),
    ("ShrinkWeighsByBasis", 300, 50, box([
        box(basis="200px", shrink=1),
        box(basis="400px", shrink=1),
    ])),
    ("ShrinkWeighsByFactorTimesBasis", 300, 50, box([
        box(basis="100px", shrink=2),
        box(basis="300px", shrink=1),
    ])),
    ("ShrinkStopsAtMinWidthAndRedistributes", 300, 50, box([
        box(basis="200px", min_width="180px"),
        box(basis="200px"),
        box(basis="200px"),
    ])),
    ("MinWidthOverflowShrinksTheOthers", 300, 50, box([
        box(basis="100px", min_width="200px"),
        box(basis="150px", shrink=0.5),
    ])),
    ("GrowStopsAtMaxWidthAndRedistributes", 600, 50, box([
        box(grow=1, max_width="100px"),
        box(grow=1),
        box(grow=2),
    ])),
    ("ZeroShrinkOverflows", 200, 50, box([
        box(width="150px", shrink=0),
        box(width="150px", shrink=0),
    ])),
    ("ColumnStretchesWidthAndStacks", 200, 300, box([
        box(height="40px"),
        box(height="60px", margin=["10px", "0px", "5px", "20px"]),
        box(height="2rem"),
    ], direction="column", height="300px")),
    ("ColumnGrowFillsHeight", 100, 300, box([
        box(height="50px"),
        box(grow=1),
        box(height="50px"),
    ], direction="column", height="300px")),
    ("AutoHeightFromChildrenWithPaddingAndBorder", 300, 400, box([
        box(width="100px", height="30px"),
        box(width="100px", height="50px"),
    ], padding=["10px", "20px", "10px", "20px"], border=[1, 2, 3, 4], gap=["8px", "0px"])),
    ("JustifyCenter", 300, 50, box([box(width="50px"), box(width="50px")], justify="center")),
    ("JustifyEnd", 300, 50, box([box(width="50px"), box(width="50px")], justify="end")),
    ("JustifySpaceBetween", 300, 50, box([box(width="50px"), box(width="50px"), box(width="50px")],
                                         justify="space-between")),
    ("SpaceBetweenWithOneItemActsAsStart", 300, 50, box([box(width="50px")], justify="space-between")),
    ("CenterWithOverflowSpillsBothSides", 100, 50, box([box(width="160px", shrink=0)], justify="center")),
    ("AlignItemsAndAlignSelf", 300, 100, box([
        box(width="40px", height="20px"),
        box(width="40px", height="20px", align_self="center"),
        box(width="40px", height="20px", align_self="end"),
        box(width="40px", align_self="stretch"),
        box(width="40px"),
    ], height="100px", align_items="start")),
    ("StretchRespectsMaxHeight", 300, 100, box([box(width="40px", max_height="30px")], height="100px")),
    ("WrapBreaksLinesWithGaps", 220, 400, box([
        box(width="100px", height="30px"),
        box(width="100px", height="40px"),
        box(width="100px", height="20px"),
        box(width="60px", height="20px"),
    ], wrap="wrap", gap=["10px", "5px"])),
    ("WrapLinesStretchInDefiniteHeight", 200, 200, box([
        box(width="120px", height="30px"),
        box(width="120px"),
    ], wrap="wrap", height="200px")),
    ("PercentSizesOfDefiniteParent", 400, 200, box([
        box(width="25%", height="50%"),
        box(width="50%", height="100%"),
    ], height="200px")),
    ("PercentHeightOfAutoParentIsAuto", 400, 200, box([
        box([box(height="30px", width="10px")], width="50%", height="50%", align_self="start"),
    ])),
    ("NegativeMarginPullsNeighbour", 300, 50, box([
        box(width="100px"),
        box(width="100px", margin=["0px", "0px", "0px", "-30px"]),
    ])),
    ("AbsoluteWithInsets", 300, 200, box([
        box(width="50px", height="50px"),
        box(position="absolute", inset=["10px", "20px", "auto", "auto"], width="40px", height="30px"),
        box(position="absolute", inset=["5px", "15px", "25px", "35px"]),
        box(position="absolute", inset=["auto", "auto", "0px", "0px"], width="1rem", height="1rem"),
    ], height="200px", padding=["7px", "7px", "7px", "7px"], border=[3, 3, 3, 3])),
    ("AbsoluteDoesNotTakeSpace", 300, 60, box([
        box(position="absolute", width="100px", height="10px", inset=["0px", "auto", "auto", "0px"]),
        box(width="50px"),
    ], height="60px")),
    ("RelativeInsetShiftsAfterLayout", 300, 50, box([
        box(width="50px", inset=["5px", "auto", "auto", "10px"]),
        box(width="50px", inset=["auto", "4px", "3px", "auto"]),
    ], height="50px")),
    ("AutoMinimumKeepsNestedContent", 100, 50, box([
        box([box(width="80px")], basis="10px"),
        box([box(width="80px")], basis="10px"),
    ])),
    ("OverflowHiddenDropsAutoMinimum", 100, 50, box([
        box([box(width="80px")], basis="100px", overflow_x="hidden"),
        box([box(width="80px")], basis="100px", overflow_x="hidden"),
    ])),
    ("DisplayNoneTakesNoSpace", 300, 50, box([
        box(width="50px"),
        box(width="50px", display="none"),
        box(width="50px"),
    ], gap=["10px", "0px"])),
    ("NestedRowInColumnSizesToContent", 300, 300, box([
        box([box(width="60px", height="20px"), box(width="40px", height="30px")],
            align_self="start", padding=["2px", "2px", "2px", "2px"]),
        box([box(width="60px", height="20px")], align_self="center"),
    ], direction="column")),
    ("MinAndMaxOnTheContainer", 300, 300, box([
        box([box(width="10px", height="500px")], max_height="120px", min_width="90px", align_self="start"),
    ], direction="column", height="300px")),
    ("BasisPercentOfContainer", 400, 50, box([
        box(basis="25%"),
        box(basis="50%"),
    ], width="200px")),
    ("ColumnShrinksToFit", 100, 100, box([
        box(height="80px"),
        box(height="80px"),
    ], direction="column", height="100px")),
]

CSS_PROPS = {
    "width": "width", "height": "height", "min_width": "min-width", "min_height": "min-height",
    "max_width": "max-width", "max_height": "max-height", "basis": "flex-basis",
    "grow": "flex-grow", "shrink": "flex-shrink", "wrap": "flex-wrap",
}
ALIGN = {"start": "flex-start", "center": "center", "end": "flex-end", "stretch": "stretch"}
JUSTIFY = {"start": "flex-start", "center": "center", "end": "flex-end",
           "space-between": "space-between"}


def css(style, is_root):
    out = ["display:flex", "box-sizing:border-box", "min-width:auto", "min-height:auto",
           "margin:0", "padding:0", "border:0 solid black", "flex-shrink:1"]
    out.append("position:%s" % style.get("position", "relative"))
    for key, value in style.items():
        if key in CSS_PROPS:
            out.append("%s:%s" % (CSS_PROPS[key], value))
        elif key == "direction":
            out.append("flex-direction:%s" % value)
        elif key == "gap":
            out.append("column-gap:%s;row-gap:%s" % (value[0], value[1]))
        elif key in ("padding", "margin", "inset"):
            names = ["top", "right", "bottom", "left"]
            for n, v in zip(names, value):
                out.append(("%s-%s:%s" % (key, n, v)) if key != "inset" else ("%s:%s" % (n, v)))
        elif key == "border":
            for n, v in zip(["top", "right", "bottom", "left"], value):
                out.append("border-%s-width:%dpx" % (n, v))
        elif key == "align_items":
            out.append("align-items:%s" % ALIGN[value])
        elif key == "align_self":
            out.append("align-self:%s" % ALIGN[value])
        elif key == "justify":
            out.append("justify-content:%s" % JUSTIFY[value])
        elif key in ("overflow_x", "overflow_y"):
            out.append("overflow-%s:%s" % (key[-1], value))
        elif key == "display":
            out[0] = "display:%s" % value
        elif key == "position":
            pass
        else:
            raise SystemExit("unknown style key " + key)
    return ";".join(out)


def html_of(node, is_root=False):
    inner = "".join(html_of(c) for c in node["children"])
    return '<div class="b" style="%s">%s</div>' % (css(node["style"], is_root), inner)


def length(value):
    if value == "auto":
        return "auto_length()"
    if value.endswith("px"):
        return "px(%s)" % float(value[:-2])
    if value.endswith("rem"):
        return "rems(%s)" % float(value[:-3])
    if value.endswith("%"):
        return "relative(%s)" % (float(value[:-1]) / 100)
    raise SystemExit("bad length " + value)


def cpp_style(style):
    s = []
    for key, value in style.items():
        if key in ("width", "height"):
            s.append("s.size.%s = %s;" % (key, length(value)))
        elif key.startswith("min_") or key.startswith("max_"):
            s.append("s.%s_size.%s = %s;" % (key[:3], key[4:], length(value)))
        elif key == "basis":
            s.append("s.basis = %s;" % length(value))
        elif key in ("grow", "shrink"):
            s.append("s.%s = %sf;" % (key, float(value)))
        elif key == "direction":
            s.append("s.direction = FlexDirection::%s;" % value.capitalize())
        elif key == "wrap":
            s.append("s.wrap = FlexWrap::Wrap;")
        elif key == "gap":
            s.append("s.gap = {%s, %s};" % (length(value[0]), length(value[1])))
        elif key in ("padding", "margin", "inset"):
            s.append("s.%s = {%s};" % (key, ", ".join(length(v) for v in value)))
        elif key == "border":
            s.append("s.border = {%s};" % ", ".join("%d" % v for v in value))
        elif key == "align_items":
            s.append("s.align_items = Align::%s;" % value.capitalize())
        elif key == "align_self":
            s.append("s.align_self = Align::%s;" % value.capitalize())
        elif key == "justify":
            s.append("s.justify = Justify::%s;" % ("SpaceBetween" if value == "space-between" else value.capitalize()))
        elif key == "position":
            s.append("s.position = Position::%s;" % value.capitalize())
        elif key in ("overflow_x", "overflow_y"):
            s.append("s.overflow.%s = Overflow::Hidden;" % ("width" if key == "overflow_x" else "height"))
        elif key == "display":
            s.append("s.display = Display::None;")
    return " ".join(s)


def flatten(node, parent, out):
    index = len(out)
    out.append((parent, node["style"]))
    for c in node["children"]:
        flatten(c, index, out)


PAGE = """<!doctype html><html><head><style>html{font-size:16px}body{margin:0}
.case{position:relative;display:block;margin:0;padding:0}</style></head><body>%s
<pre id="out"></pre><script>
const result = {};
for (const c of document.querySelectorAll('.case')) {
  const boxes = c.querySelectorAll('.b');
  const origin = boxes[0].getBoundingClientRect();
  result[c.id] = [...boxes].map(b => { const r = b.getBoundingClientRect();
    return [r.left - origin.left, r.top - origin.top, r.width, r.height]; });
}
document.getElementById('out').textContent = JSON.stringify(result);
</script></body></html>"""


def main():
    body = "".join('<div class="case" id="%s" style="width:%dpx;height:%dpx">%s</div>'
                   % (name, w, h, html_of(root, True)) for name, w, h, root in CASES)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "cases.html")
        with open(path, "w") as f:
            f.write(PAGE % body)
        # A fresh profile and no background traffic: nothing but the page
        # decides the result.
        dom = subprocess.run(
            ["chromium", "--headless", "--disable-gpu", "--no-sandbox", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + os.path.join(tmp, "profile"), "--dump-dom",
             "file://" + path], capture_output=True, text=True, check=True).stdout
    start = dom.index('<pre id="out">') + len('<pre id="out">')
    result = json.loads(dom[start:dom.index("</pre>", start)])

    lines = ["// Generated by tests/ui/data/layout/generate.py from bounds measured in",
             "// headless Chromium. Do not edit; change the script and run it again.", ""]
    for name, w, h, root in CASES:
        nodes = []
        flatten(root, -1, nodes)
        lines.append("{\"%s\", {%d, %d}, {" % (name, w, h))
        measured = result[name]
        for i, (parent, style) in enumerate(nodes):
            # A box without display has no bounds in the page; ours is empty
            # at its parent's origin.
            if style.get("display") == "none":
                measured[i] = [measured[parent][0], measured[parent][1], 0, 0]
        for (parent, style), bounds in zip(nodes, measured):
            body = cpp_style(style)
            setter = "[](LayoutStyle& s) { %s }" % body if body else "[](LayoutStyle&) {}"
            lines.append("  {%d, %s, {{%g, %g}, {%g, %g}}}," % (
                parent, setter, *[round(v, 3) for v in bounds]))
        lines.append("}},")
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote %d cases to %s" % (len(CASES), os.path.normpath(OUT)))


if __name__ == "__main__":
    sys.exit(main())
