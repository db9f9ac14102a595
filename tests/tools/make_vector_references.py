#!/usr/bin/env python3
"""Draws the vector scenes of the engine's vector back-end test with cairo, as references that
the engine's GL drawing of the same paths is compared with.

    make_vector_references.py OUTDIR

Writes OUTDIR/NAME.png (SIZE x SIZE, white or gradient shapes on a transparent background) for
each scene and prints one "NAME" line per file. The scenes must stay in step with the table in
tests/engine/renderer/QxNanoVGPixelTest.cpp.
"""
import math
import os
import sys

import cairo

SIZE = 96


def star(ctx):
    """A five-pointed star (concave) around a round hole; filled by the non-zero rule with the
    hole wound the other way."""
    cx, cy = 48.0, 50.0
    for k in range(10):
        radius = 42.0 if k % 2 == 0 else 17.0
        angle = -math.pi / 2 + k * math.pi / 5
        x, y = cx + radius * math.cos(angle), cy + radius * math.sin(angle)
        if k == 0:
            ctx.move_to(x, y)
        else:
            ctx.line_to(x, y)
    ctx.close_path()
    ctx.new_sub_path()
    ctx.arc_negative(cx, cy, 8.0, 0.0, -2 * math.pi)
    ctx.close_path()


def zigzag(ctx):
    ctx.move_to(14.0, 72.0)
    ctx.line_to(34.0, 22.0)
    ctx.line_to(56.0, 74.0)
    ctx.line_to(82.0, 30.0)


def white(ctx):
    ctx.set_source_rgba(1, 1, 1, 1)


def scene_rect(ctx):
    white(ctx)
    ctx.rectangle(10.5, 12.25, 60.0, 50.0)
    ctx.fill()


def rounded_rect(ctx, x, y, w, h, r):
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
    ctx.close_path()


def scene_rounded_rect(ctx):
    white(ctx)
    rounded_rect(ctx, 10.0, 14.0, 72.0, 64.0, 16.0)
    ctx.fill()


def scene_ellipse(ctx):
    white(ctx)
    ctx.save()
    ctx.translate(48.0, 48.0)
    ctx.scale(38.0, 24.0)
    ctx.arc(0, 0, 1, 0, 2 * math.pi)
    ctx.restore()
    ctx.fill()


def scene_star(ctx):
    white(ctx)
    star(ctx)
    ctx.set_fill_rule(cairo.FILL_RULE_WINDING)
    ctx.fill()


def stroke_scene(cap, join):
    def draw(ctx):
        white(ctx)
        zigzag(ctx)
        ctx.set_line_width(9.0)
        ctx.set_line_cap(cap)
        ctx.set_line_join(join)
        ctx.set_miter_limit(10.0)
        ctx.stroke()

    return draw


def scene_linear(ctx):
    gradient = cairo.LinearGradient(16.0, 20.0, 80.0, 76.0)
    gradient.add_color_stop_rgba(0, 1, 0, 0, 1)
    gradient.add_color_stop_rgba(1, 0, 0, 1, 1)
    gradient.set_extend(cairo.EXTEND_PAD)
    ctx.set_source(gradient)
    ctx.rectangle(6.0, 6.0, 84.0, 84.0)
    ctx.fill()


def scene_radial(ctx):
    gradient = cairo.RadialGradient(48.0, 48.0, 10.0, 48.0, 48.0, 40.0)
    gradient.add_color_stop_rgba(0, 1, 1, 0, 1)
    gradient.add_color_stop_rgba(1, 0, 0.5, 1, 1)
    gradient.set_extend(cairo.EXTEND_PAD)
    ctx.set_source(gradient)
    ctx.rectangle(4.0, 4.0, 88.0, 88.0)
    ctx.fill()


def scene_repeater(ctx):
    """A vector canvas's repeater of 2.5 copies of a square, 30 apart: three copies, the last
    at half opacity."""
    for copy, alpha in enumerate((1.0, 1.0, 0.5)):
        ctx.set_source_rgba(1, 1, 1, alpha)
        ctx.rectangle(6.0 + 30.0 * copy, 36.0, 24.0, 24.0)
        ctx.fill()


# A V of two arms, 14 wide with butt ends, turning at its corner with a bevel join: by each of
# these angles (degrees) with arms 34 long, and by two of them with arms 6 long, shorter than the
# reach of the inner miter point. "bevel_TURN_ARM".
BEVEL_CASES = tuple((turn, 34) for turn in (20, 45, 60, 90, 120, 135, 150, 170)) + ((90, 6), (150, 6))
BEVEL_CORNER = (48.3, 50.6)
BEVEL_HEADING = 0.35


def bevel_scene(turn, arm):
    def draw(ctx):
        white(ctx)
        cx, cy = BEVEL_CORNER
        out = BEVEL_HEADING + math.radians(turn)
        ctx.move_to(cx - arm * math.cos(BEVEL_HEADING), cy - arm * math.sin(BEVEL_HEADING))
        ctx.line_to(cx, cy)
        ctx.line_to(cx + arm * math.cos(out), cy + arm * math.sin(out))
        ctx.set_line_width(14.0)
        ctx.set_line_cap(cairo.LINE_CAP_BUTT)
        ctx.set_line_join(cairo.LINE_JOIN_BEVEL)
        ctx.stroke()

    return draw


SCENES = {
    "rect": scene_rect,
    "rounded_rect": scene_rounded_rect,
    "ellipse": scene_ellipse,
    "star_with_hole": scene_star,
    "stroke_butt_miter": stroke_scene(cairo.LINE_CAP_BUTT, cairo.LINE_JOIN_MITER),
    "stroke_round_round": stroke_scene(cairo.LINE_CAP_ROUND, cairo.LINE_JOIN_ROUND),
    "stroke_square_bevel": stroke_scene(cairo.LINE_CAP_SQUARE, cairo.LINE_JOIN_BEVEL),
    "linear_gradient": scene_linear,
    "radial_gradient": scene_radial,
    "repeater": scene_repeater,
}
SCENES.update({"bevel_%d_%d" % (turn, arm): bevel_scene(turn, arm) for turn, arm in BEVEL_CASES})


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    for name, draw in SCENES.items():
        surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, SIZE, SIZE)
        ctx = cairo.Context(surface)
        ctx.set_antialias(cairo.ANTIALIAS_GRAY)
        draw(ctx)
        surface.flush()
        surface.write_to_png(os.path.join(outdir, name + ".png"))
        print(name)


if __name__ == "__main__":
    main()
