#!/usr/bin/python3
"""Photographs for the metadata tests, made and read back by Pillow, the independent side.

  photo_oracle.py make SPEC.json         writes the photos SPEC lists
  photo_oracle.py upright OUT.ppm SRC W H ...  SRC turned upright by Pillow, resized to W x H
  photo_oracle.py srgb OUT.ppm SRC ICC   SRC's colours from profile ICC into sRGB (perceptual)
  photo_oracle.py icc OUT SRC            the profile Pillow finds in SRC (an empty file for none)
  photo_oracle.py cmyk OUT.jpg ICC       a CMYK photo with the CMYK profile ICC
"""
import json
import sys

from PIL import Image, ImageCms, ImageOps


def gradient(w, h):
    # Smooth in both directions, with a darker right half: every turn and mirror shows,
    # and any resampling of it stays close to any other.
    im = Image.new("RGB", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = (x * 255 // (w - 1), y * 255 // (h - 1), 200 if x < w // 2 else 40)
    return im


def blocks(w, h):
    # 64 saturated colours in 8 x 8 blocks: few enough for a GIF to keep every one.
    im = Image.new("RGB", (w, h))
    px = im.load()
    levels = (0, 90, 180, 255)
    for y in range(h):
        for x in range(w):
            i = (x * 8 // w) + 8 * (y * 8 // h)
            px[x, y] = (levels[i % 4], levels[(i // 4) % 4], levels[(i // 16) % 4])
    return im


def exif_block(orientation, w, h):
    exif = Image.Exif()
    if orientation:
        exif[0x0112] = orientation
    exif[0x010F] = "VorlixCam"
    exif[0x0110] = "Model 7"
    exif[0x8769] = {0x9003: "2024:05:17 10:11:12", 0xA002: w, 0xA003: h}
    exif[0x8825] = {1: "N", 2: (52.0, 31.0, 12.0), 3: "E", 4: (13.0, 24.0, 36.0)}
    return exif.tobytes()


def make(spec_path):
    with open(spec_path) as f:
        spec = json.load(f)
    for p in spec:
        im = (blocks if p.get("picture") == "blocks" else gradient)(p["w"], p["h"])
        kw = {}
        if p.get("exif", True):
            kw["exif"] = exif_block(p.get("orientation", 1), p["w"], p["h"])
        if p.get("icc"):
            with open(p["icc"], "rb") as f:
                kw["icc_profile"] = f.read()
        if p["path"].endswith(".jpg"):
            kw["quality"] = 95
            kw["subsampling"] = 0
        im.save(p["path"], **kw)


def write_ppm(im, out):
    im = im.convert("RGB")
    with open(out, "wb") as f:
        f.write(b"P6 %d %d 255\n" % im.size)
        f.write(im.tobytes())


def main():
    cmd = sys.argv[1]
    if cmd == "make":
        make(sys.argv[2])
    elif cmd == "upright":
        # Any number of OUT SRC W H groups.
        args = sys.argv[2:]
        for i in range(0, len(args), 4):
            out, src, w, h = args[i], args[i + 1], int(args[i + 2]), int(args[i + 3])
            im = ImageOps.exif_transpose(Image.open(src)).convert("RGB")
            if im.size != (w, h):
                im = im.resize((w, h), Image.BILINEAR)
            write_ppm(im, out)
    elif cmd == "srgb":
        out, src, icc = sys.argv[2], sys.argv[3], sys.argv[4]
        im = Image.open(src)
        if im.mode != "CMYK":
            im = im.convert("RGB")
        srgb = ImageCms.createProfile("sRGB")
        write_ppm(ImageCms.profileToProfile(im, ImageCms.ImageCmsProfile(icc), srgb, renderingIntent=0,
                                            outputMode="RGB"), out)
    elif cmd == "cmyk":
        # A CMYK JPEG of every mix of four ink levels, with the profile ICC.
        out, icc = sys.argv[2], sys.argv[3]
        im = Image.new("CMYK", (64, 64))
        px = im.load()
        levels = (0, 80, 170, 255)
        for y in range(64):
            for x in range(64):
                i = (x // 8) + 8 * (y // 8)
                px[x, y] = (levels[i % 4], levels[(i // 4) % 4], levels[(i // 16) % 4], levels[(i // 32) % 2 * 2])
        with open(icc, "rb") as f:
            im.save(out, quality=98, icc_profile=f.read())
    elif cmd == "icc":
        out, src = sys.argv[2], sys.argv[3]
        with open(out, "wb") as f:
            f.write(Image.open(src).info.get("icc_profile") or b"")


main()
