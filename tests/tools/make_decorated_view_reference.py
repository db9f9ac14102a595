#!/usr/bin/env python3
"""Draws the decorated-view scene of the engine's view tests with cairo, as the reference that the
engine's GL drawing of the same views is compared with.

    make_decorated_view_reference.py OUT.png

The scene must stay in step with tests/engine/view/decorated/QxDecoratedViewTest.cpp: a grey
frame with three 120 x 100 views of blue background whose children overflow them, each clipped to
its shape and bordered in white after its children:
  - "rounded": radius 8, border 2, a green 100 x 100 child rotated 30 degrees about its middle,
    which stands at (100, 20) in the view;
  - "turned": the same decoration, the view itself rotated 15 degrees about its middle, with an
    unrotated green 80 x 80 child whose middle stands at (100, 80);
  - "square": no radius and no border, a green 60 x 60 child whose middle stands at (110, 90).
"""
import math
import sys

import cairo

WIDTH, HEIGHT = 480, 160
GREY = (0.5, 0.5, 0.5)
BLUE = (0.2, 0.4, 0.8)
GREEN = (0.2, 0.8, 0.4)
WHITE = (1.0, 1.0, 1.0)
VIEW_W, VIEW_H = 120.0, 100.0


def rounded_rect(ctx, w, h, r):
    if r <= 0:
        ctx.rectangle(0, 0, w, h)
        return
    ctx.new_sub_path()
    ctx.arc(w - r, r, r, -math.pi / 2, 0)
    ctx.arc(w - r, h - r, r, 0, math.pi / 2)
    ctx.arc(r, h - r, r, math.pi / 2, math.pi)
    ctx.arc(r, r, r, math.pi, 3 * math.pi / 2)
    ctx.close_path()


def child(ctx, cx, cy, size, degrees):
    ctx.save()
    ctx.translate(cx, cy)
    ctx.rotate(math.radians(degrees))
    ctx.rectangle(-size / 2, -size / 2, size, size)
    ctx.set_source_rgb(*GREEN)
    ctx.fill()
    ctx.restore()


def view(ctx, transform, radius, border, draw_child):
    """transform places the view's own space (0..120, 0..100) in the frame."""
    ctx.save()
    transform(ctx)
    rounded_rect(ctx, VIEW_W, VIEW_H, radius)
    ctx.set_source_rgb(*BLUE)
    ctx.fill_preserve()
    ctx.clip()
    draw_child(ctx)
    ctx.reset_clip()
    if border > 0:
        rounded_rect(ctx, VIEW_W, VIEW_H, radius)
        ctx.set_source_rgb(*WHITE)
        ctx.set_line_width(border)
        ctx.stroke()
    ctx.restore()


def turned(ctx):
    # Position (260, 80) with the pivot at the view's middle (60, 50).
    ctx.translate(260.0, 80.0)
    ctx.rotate(math.radians(15.0))
    ctx.translate(-60.0, -50.0)


def main():
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, WIDTH, HEIGHT)
    ctx = cairo.Context(surface)
    ctx.set_antialias(cairo.ANTIALIAS_GRAY)
    ctx.set_source_rgb(*GREY)
    ctx.paint()
    view(ctx, lambda c: c.translate(20.0, 30.0), 8.0, 2.0, lambda c: child(c, 100.0, 20.0, 100.0, 30.0))
    view(ctx, turned, 8.0, 2.0, lambda c: child(c, 100.0, 80.0, 80.0, 0.0))
    view(ctx, lambda c: c.translate(340.0, 30.0), 0.0, 0.0, lambda c: child(c, 110.0, 90.0, 60.0, 0.0))
    surface.flush()
    surface.write_to_png(sys.argv[1])


if __name__ == "__main__":
    main()
