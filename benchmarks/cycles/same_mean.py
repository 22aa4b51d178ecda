# Checks that two linear pictures (OpenEXR, or anything else Blender reads) have the same
# mean within a fraction of the first's, in Blender's own Python:
#
#   blender --background --factory-startup --python-exit-code 1 \
#       --python benchmarks/cycles/same_mean.py -- quorrin.exr cycles.exr [--within 0.02]
#
# Prints each picture's mean per channel and over the three, then how far apart the means
# over the three are; exits with status 1 when that is more than the fraction.
import argparse
import sys

import bpy


def parse():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    parser = argparse.ArgumentParser()
    parser.add_argument("reference")
    parser.add_argument("other")
    parser.add_argument("--within", type=float, default=0.02)
    return parser.parse_args(argv)


def channel_means(path):
    image = bpy.data.images.load(path)
    if image.channels != 4 or not image.is_float:
        raise SystemExit(f"{path}: not a float RGBA picture")
    pixels = image.pixels[:]  # scene-linear RGBA, row after row
    count = len(pixels) // 4
    return [sum(pixels[c::4]) / count for c in range(3)]


def main():
    args = parse()
    means = []
    for path in (args.reference, args.other):
        rgb = channel_means(path)
        means.append(sum(rgb) / 3)
        channels = f"r {rgb[0]:.4f} g {rgb[1]:.4f} b {rgb[2]:.4f}"
        print(f"mean         {means[-1]:.4f}  ({channels})  {path}")
    apart = abs(means[1] - means[0]) / means[0]
    verdict = "within" if apart <= args.within else "NOT within"
    print(f"means apart  {apart * 100:.2f} %, {verdict} {args.within * 100:g} %")
    if apart > args.within:
        sys.exit(1)


main()
