#!/usr/bin/env python3
# Remakes the composed-frame fixtures of gif_frames_test. The pieces are
# drawn here as PPM, turned into GIFs by ImageMagick and put together by
# gifsicle (disposal, position, transparency, interlacing, local colour
# maps); the expected frames are ImageMagick's -coalesce of each file,
# written as RGBA PNG (name-N.png). Needs gifsicle and imagemagick:
#   apt-get install gifsicle imagemagick && python3 make_fixtures.py
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERT = "/usr/bin/convert"  # ImageMagick's own, not a wrapper on the path

RED, LIME, BLUE = (255, 0, 0), (0, 255, 0), (0, 0, 255)
YELLOW, CYAN, MAGENTA = (255, 255, 0), (0, 255, 255), (255, 0, 255)
WHITE, BLACK, GREY = (255, 255, 255), (0, 0, 0), (128, 128, 128)


def solid(c):
    return lambda x, y: c


def checker(a, b, size=1):
    return lambda x, y: a if (x // size + y // size) % 2 == 0 else b


def stripes(*colours, width=3):
    return lambda x, y: colours[(x // width) % len(colours)]


def rows(*colours):
    return lambda x, y: colours[y % len(colours)]


class Maker:
    def __init__(self, work):
        self.work = work
        self.count = 0

    def piece(self, w, h, paint):
        """A GIF of w x h pixels painted by paint(x, y) -> (r, g, b)."""
        self.count += 1
        base = os.path.join(self.work, "piece%d" % self.count)
        with open(base + ".ppm", "wb") as out:
            out.write(b"P6 %d %d 255\n" % (w, h))
            for y in range(h):
                for x in range(w):
                    out.write(bytes(paint(x, y)))
        subprocess.run([CONVERT, base + ".ppm", base + ".gif"], check=True)
        return base + ".gif"

    def gif(self, name, args):
        """gifsicle -m over args (options and pieces), then the reference
        frames."""
        path = os.path.join(HERE, name + ".gif")
        subprocess.run(["gifsicle", "--no-warnings", "-m"] + args + ["-o", path], check=True)
        for old in os.listdir(HERE):
            if old.startswith(name + "-") and old.endswith(".png"):
                os.remove(os.path.join(HERE, old))
        subprocess.run([CONVERT, path, "-coalesce", "-define", "png:exclude-chunks=date,time", "PNG32:" + os.path.join(HERE, name + "-%d.png")],
                       check=True)


def main():
    with tempfile.TemporaryDirectory() as work:
        m = Maker(work)
        p = m.piece

        # A whole-screen frame, then one disposed to the background, then
        # one elsewhere: only the disposed frame's rectangle is cleared.
        m.gif("background_rect", [
            p(100, 80, solid(RED)),
            "--disposal=background", "--position", "10,10", p(30, 20, solid(BLUE)),
            "--disposal=none", "--position", "50,40", p(20, 20, solid(LIME)),
        ])

        # Every disposal, overlapping rectangles, a restore over a restore.
        # Each frame has a control block of its own (the delay makes one for
        # "none"): ImageMagick carries a disposal over to frames without
        # one, where the format and the other readers give them none.
        m.gif("disposals", [
            "--background", "#808080",
            "--disposal=asis", p(24, 16, stripes(RED, YELLOW)),
            "--disposal=background", "--position", "2,3", p(8, 6, checker(BLUE, WHITE)),
            "--disposal=previous", "--position", "6,5", p(8, 6, checker(LIME, BLACK)),
            "--disposal=none", "--delay=5", "--position", "14,8", p(6, 4, checker(WHITE, MAGENTA)),
            "--disposal=previous", "--delay=0", "--position", "12,2", p(10, 10, checker(CYAN, BLUE, 2)),
            "--disposal=background", "--position", "0,0", p(4, 4, checker(RED, WHITE)),
            "--disposal=asis", "--position", "20,12", p(3, 3, solid(YELLOW)),
        ])

        # A first frame smaller than the screen and restored to what was
        # there before it: the empty screen.
        m.gif("previous_first", [
            "--logical-screen", "20x12", "--background", "#00FFFF",
            "--disposal=previous", "--position", "0,0", p(10, 6, checker(RED, YELLOW)),
            "--disposal=background", "--position", "5,3", p(10, 6, checker(BLUE, WHITE)),
            "--disposal=asis", "--position", "12,4", p(6, 6, checker(LIME, MAGENTA)),
            "--disposal=asis", "--position", "1,1", p(3, 3, solid(WHITE)),
        ])

        # Transparent pixels keep what lies below; a frame without a control
        # block of its own draws every colour (red is the index the others hide).
        m.gif("transparency", [
            "--background", "#FFFFFF",
            "--disposal=asis", p(20, 12, stripes(RED, YELLOW, BLUE)),
            "--transparent", "#000000", "--disposal=asis", p(20, 12, checker(BLACK, LIME, 2)),
            "--no-transparent", "--disposal=none", "--position", "4,3", p(8, 6, checker(RED, MAGENTA)),
            "--transparent", "#000000", "--disposal=background", "--position", "9,2", p(10, 8, checker(BLACK, CYAN)),
            "--transparent", "#000000", "--disposal=previous", "--position", "12,4", p(6, 6, checker(WHITE, BLACK)),
            "--no-transparent", "--disposal=asis", "--position", "0,0", p(4, 4, solid(GREY)),
        ])

        # Too many colours for one map: frames after the first bring their own.
        a256 = p(16, 16, lambda x, y: (x * 16, y * 16, 0))
        b256 = p(16, 16, lambda x, y: (0, x * 16 + 8, y * 16 + 8))
        c256 = p(16, 16, lambda x, y: (x * 16 + 8, 0, y * 16 + 8))
        m.gif("local_maps", [
            "--logical-screen", "24x24",
            "--disposal=asis", a256,
            "--disposal=previous", "--position", "8,8", b256,
            "--transparent", "#000000", "--disposal=background", "--position", "2,2",
            p(6, 6, checker(BLACK, (17, 34, 51))),
            "--no-transparent", "--disposal=asis", "--position", "4,0", c256,
            "--disposal=asis", "--position", "0,20", p(24, 4, stripes(WHITE, (1, 2, 3), width=1)),
        ])

        # No control blocks at all: each frame is drawn over the last, one
        # covering only part of the screen.
        m.gif("no_control", [
            p(24, 16, stripes(RED, YELLOW)),
            "--position", "3,2", p(8, 6, checker(BLUE, WHITE)),
            "--position", "14,4", p(6, 10, solid(LIME)),
            "--position", "1,10", p(4, 4, checker(MAGENTA, BLACK)),
        ])
        # The same with a first frame smaller than the screen.
        m.gif("no_control_partial", [
            "--logical-screen", "24x16", "--background", "#0000FF",
            "--position", "0,0", p(10, 8, stripes(RED, YELLOW, width=2)),
            "--position", "12,6", p(10, 8, checker(LIME, WHITE)),
            "--position", "5,4", p(6, 6, solid(MAGENTA)),
        ])

        # Interlaced frames at offsets, disposed and restored.
        m.gif("interlaced", [
            "--interlace",
            "--disposal=asis", p(16, 20, rows(RED, YELLOW, BLUE, WHITE, LIME)),
            "--disposal=background", "--position", "3,4", p(10, 13, rows(BLACK, MAGENTA, CYAN)),
            "--disposal=previous", "--position", "2,9", p(12, 9, rows(LIME, RED)),
            "--no-interlace", "--disposal=asis", "--position", "0,0", p(5, 5, checker(WHITE, BLUE)),
        ])


if __name__ == "__main__":
    sys.exit(main())
