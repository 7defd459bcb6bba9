#!/usr/bin/python3
"""The imaging kit against the codec world's own test suites.

Decodes every file of a suites folder (default /work/shared/codec-suites) with the kit
(decode_with_kit, one process a file, every page) and with a reference decoder, and prints
per suite how many files come out identical, within 1 (rounding), differing (with the largest
difference), refused by the kit where the reference decodes, decoded by the kit where the
reference refuses, refused by both, and crashed. It prints figures; it is not a test.

The reference of a file, in order: the suite's own rendering where there is one
(references/bmpsuite-html/STEM.png for the BMP suite, references/libtiff-refs/o-NAME for
libtiff's images), else Pillow (Debian's python3-pil), else ImageMagick's convert. Pillow
9.4 gives jp2 files that declare sYCC without sub-sampling as undecoded samples in file
order; the run converts those itself (component definition box, then the sYCC matrix).

Known and explained differences are listed in known_differences.tsv beside this script
(file pattern, kind, reason class, reason, and for refusals the beginning of the kit's text); a
result matching a row is counted as explained.

  run_conformance.py --kit BUILD/bench/conformance/decode_with_kit [--suites DIR]
                     [--only SUITE] [--details] [--markdown]
"""

import argparse
import fnmatch
import re
import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import threading

import numpy
from PIL import Image, ImageSequence

HERE = os.path.dirname(os.path.abspath(__file__))
KIT_TIMEOUT_SECONDS = 60
# A decode whose peak memory passes this is named in the report: the suites hold no image
# that needs so much, so it points at a decoder allocating for a size the file cannot fill.
LARGE_PEAK_KB = 256 * 1024

KINDS = ["identical", "within 1", "differing", "refused, reference decodes",
         "decoded, reference refuses", "both refuse", "crash"]
SKIPPED_NAMES = {"README", "README.txt", "README.md", "bmpsuite.html", "LICENSE", "COPYRIGHT",
                 "VERSION.txt"}
# Files of the suites that hold no image (colour profiles the JPEG tests embed).
SKIPPED_EXTENSIONS = {".icc", ".txt", ".md", ".html"}


def rgba_of_pillow_frame(frame):
    """8-bit RGBA array of one Pillow frame. 16-bit samples keep their high byte, as Pillow
    does itself for 16-bit colour; a transparent grey or colour value (tRNS) becomes alpha 0,
    which Pillow's own conversion leaves out for grey."""
    mode = frame.mode
    transparency = frame.info.get("transparency")
    if mode == "F":
        raise ValueError("floating-point samples")
    if mode.startswith("I;16") or mode == "I":
        values = numpy.array(frame, dtype=numpy.int64)
        grey = (values if mode == "I" and values.max(initial=0) <= 255 else values >> 8).astype(numpy.uint8)
        alpha = numpy.full(grey.shape, 255, numpy.uint8)
        if isinstance(transparency, int):
            alpha[values == transparency] = 0
        return numpy.dstack([grey, grey, grey, alpha])
    if mode in ("1", "L") and isinstance(transparency, int):
        values = numpy.array(frame.convert("L"), dtype=numpy.uint8)
        level = 255 if mode == "1" and transparency else transparency
        alpha = numpy.where(values == level, 0, 255).astype(numpy.uint8)
        return numpy.dstack([values, values, values, alpha])
    return numpy.array(frame.convert("RGBA"), dtype=numpy.uint8)


def jp2_boxes(data, begin, end):
    """{box type: body} of the boxes in data[begin:end] (the first of each type)."""
    boxes = {}
    while end - begin >= 8:
        length, kind = struct.unpack(">I4s", data[begin:begin + 8])
        header = 8
        if length == 1:
            length, header = struct.unpack(">Q", data[begin + 8:begin + 16])[0], 16
        elif length == 0:
            length = end - begin
        if length < header or begin + length > end:
            break
        boxes.setdefault(kind, (begin + header, begin + length))
        begin += length
    return boxes


def unconverted_sycc_order(path):
    """For a jp2 file that declares sYCC with no sub-sampled component, the order of Pillow's
    channels that gives luma, blue and red difference (from the cdef box), else None.
    Pillow 9.4 converts sYCC only when the colour components are sub-sampled and ignores
    the cdef box; it gives the other sYCC files' samples as if they were RGB."""
    with open(path, "rb") as jp2:
        data = jp2.read()
    if data[4:8] != b"jP  ":
        return None
    top = jp2_boxes(data, 0, len(data))
    if b"jp2h" not in top or b"jp2c" not in top:
        return None
    header = jp2_boxes(data, *top[b"jp2h"])
    colour = header.get(b"colr")
    if colour is None or data[colour[0]] != 1 or struct.unpack(">I", data[colour[0] + 3:colour[0] + 7])[0] != 18:
        return None
    stream = data[top[b"jp2c"][0]:top[b"jp2c"][1]]
    siz = stream.find(b"\xff\x51")
    components = struct.unpack(">H", stream[siz + 38:siz + 40])[0]
    steps = [(stream[siz + 41 + 3 * k], stream[siz + 42 + 3 * k]) for k in range(components)]
    if components < 3 or any(step != (1, 1) for step in steps[:3]):
        return None
    order = [0, 1, 2]
    if b"cdef" in header:
        begin, _ = header[b"cdef"]
        count = struct.unpack(">H", data[begin:begin + 2])[0]
        for k in range(count):
            channel, kind, association = struct.unpack(">HHH", data[begin + 2 + 6 * k:begin + 8 + 6 * k])
            if kind == 0 and 1 <= association <= 3 and channel < 3:
                order[association - 1] = channel
    return order


def sycc_to_rgba(pages, order):
    converted = []
    for page in pages:
        samples = page.astype(numpy.float64)
        luma, blue, red = (samples[:, :, channel] for channel in order)
        rgb = numpy.dstack([luma + 1.402 * (red - 128),
                            luma - 0.344136 * (blue - 128) - 0.714136 * (red - 128),
                            luma + 1.772 * (blue - 128)])
        rgb = numpy.clip(numpy.round(rgb), 0, 255).astype(numpy.uint8)
        converted.append(numpy.dstack([rgb, page[:, :, 3]]))
    return converted


def png_grey_depth(image, path):
    """The bit depth of a grey PNG of fewer than 8 bits, else None: Pillow widens such
    samples to 8 bits but gives the tRNS grey level unwidened."""
    if image.format != "PNG":
        return None
    with open(path, "rb") as png:
        header = png.read(26)
    depth, colour_type = header[24], header[25]
    return depth if colour_type == 0 and depth < 8 else None


def decode_with_pillow(path):
    with Image.open(path) as image:
        depth = png_grey_depth(image, path)
        pages = []
        for frame in ImageSequence.Iterator(image):
            frame.load()
            transparency = frame.info.get("transparency")
            if depth is not None and isinstance(transparency, int):
                frame.info["transparency"] = transparency * 255 // ((1 << depth) - 1)
            pages.append(rgba_of_pillow_frame(frame))
        return pages


def read_pam(path):
    with open(path, "rb") as pam:
        data = pam.read()
    end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    header = dict(line.split(b" ", 1) for line in data[:end].split(b"\n")[1:-2] if b" " in line)
    width, height, depth = int(header[b"WIDTH"]), int(header[b"HEIGHT"]), int(header[b"DEPTH"])
    pixels = numpy.frombuffer(data[end:end + width * height * depth], numpy.uint8)
    pixels = pixels.reshape(height, width, depth)
    if depth == 4:
        return pixels
    if depth == 3:
        return numpy.dstack([pixels, numpy.full((height, width), 255, numpy.uint8)])
    grey = pixels[:, :, 0]
    alpha = pixels[:, :, 1] if depth == 2 else numpy.full((height, width), 255, numpy.uint8)
    return numpy.dstack([grey, grey, grey, alpha])


def decode_with_imagemagick(path, work):
    out = os.path.join(work, "magick.pam")
    result = subprocess.run(["convert", path + "[0]", "-depth", "8", out],
                            capture_output=True, timeout=KIT_TIMEOUT_SECONDS)
    if result.returncode != 0 or not os.path.exists(out):
        raise ValueError(result.stderr.decode(errors="replace").strip().splitlines()[-1:]
                         or "convert failed")
    return [read_pam(out)]


def bmpsuite_renderings(suites):
    """{"g/pal4rle.bmp": ["pal4.png"], ...} from the suite's own page: a file's acceptable
    renderings, several where the suite allows more than one reading."""
    page = os.path.join(suites, "references", "bmpsuite-html", "bmpsuite.html")
    renderings = {}
    if not os.path.exists(page):
        return renderings
    with open(page, errors="replace") as html:
        text = html.read()
    for row in re.findall(r"<tr>(.*?)</tr>", text, re.S):
        name = re.search(r"<td[^>]*>([gqb]/[^<]+\.bmp)</td>", row)
        if name:
            renderings[name.group(1)] = [src for src in re.findall(r'<img src="([^"]+)"', row)
                                         if not src.startswith("../")]
    return renderings


BMPSUITE_RENDERINGS = {}


def suite_references(suites, suite, relative):
    """The suite's own renderings of a file (any one of them is right), possibly none."""
    name = os.path.basename(relative)
    if suite == "bmpsuite":
        if not BMPSUITE_RENDERINGS:
            BMPSUITE_RENDERINGS.update(bmpsuite_renderings(suites) or {"": []})
        candidates = [os.path.join(suites, "references", "bmpsuite-html", png)
                      for png in BMPSUITE_RENDERINGS.get(relative, [])]
    elif suite == "libtiff":
        candidates = [os.path.join(suites, "references", "libtiff-refs", "o-" + name)]
    else:
        return []
    return [candidate for candidate in candidates if os.path.exists(candidate)]


def reference_decode(suites, suite, relative, work):
    """(renderings, which reference, error): each rendering a list of pages; None when every
    reference refuses."""
    path = os.path.join(suites, suite, relative)
    alternatives = []
    for own in suite_references(suites, suite, relative):
        try:
            alternatives.append(decode_with_pillow(own))
        except Exception as error:  # a broken reference file falls back to the decoders
            del error
    if alternatives:
        return alternatives, "suite", ""
    try:
        pages = decode_with_pillow(path)
        order = unconverted_sycc_order(path) if path.lower().endswith(".jp2") else None
        if order is not None:
            return [sycc_to_rgba(pages, order)], "pillow, sYCC converted by the run", ""
        return [pages], "pillow", ""
    except Exception as error:
        pillow_error = str(error)
    try:
        return [decode_with_imagemagick(path, work)], "magick", ""
    except Exception as error:
        return None, "", "pillow: %s; magick: %s" % (pillow_error, error)


def limit_child_memory():
    # A decoder that allocates without bound fails in its own process, not the machine.
    four_gigabytes = 4 << 30
    resource.setrlimit(resource.RLIMIT_AS, (four_gigabytes, four_gigabytes))


def kit_decode(kit, path, work):
    """(pages, refusal text, crash text, peak kilobytes)."""
    prefix = os.path.join(work, "kit")
    with open(os.path.join(work, "out"), "w+b") as out, open(os.path.join(work, "err"), "w+b") as err:
        process = subprocess.Popen([kit, path, prefix], stdout=out, stderr=err,
                                   preexec_fn=limit_child_memory)
        watchdog = threading.Timer(KIT_TIMEOUT_SECONDS, process.kill)
        watchdog.start()
        # wait4 rather than wait: it gives this child's own peak memory.
        _, status, usage = os.wait4(process.pid, 0)
        watchdog.cancel()
        process.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        out, err = out.read(), err.read()
    peak = usage.ru_maxrss
    if process.returncode != 0:
        return None, "", "exit %d: %s" % (process.returncode, err.decode(errors="replace").strip()[-200:]), peak
    pages, refusal = [], ""
    for line in out.decode(errors="replace").splitlines():
        fields = line.split("\t")
        if fields[0] == "refused":
            if not pages:
                refusal = fields[2]
            break
        page, width, height = int(fields[1]), int(fields[2]), int(fields[3])
        data = numpy.fromfile("%s.%d.rgba" % (prefix, page), numpy.uint8)
        pages.append((data.reshape(height, width, 4), fields[5] == "1", fields[6]))
    return (pages if pages else None), refusal, "", peak


def compare(kit_pages, reference_pages):
    """(kind, detail) of decoded pages against reference pages."""
    largest, detail = 0, ""
    for index, (kit, _, _) in enumerate(kit_pages):
        if index >= len(reference_pages):
            break
        reference = reference_pages[index]
        if kit.shape != reference.shape:
            return "differing", "page %d size %dx%d, reference %dx%d" % (
                index + 1, kit.shape[1], kit.shape[0], reference.shape[1], reference.shape[0])
        kit16, reference16 = kit.astype(numpy.int16), reference.astype(numpy.int16)
        # Colour under full transparency is undefined: compared only where one side shows it.
        shown = (kit[:, :, 3] > 0) | (reference[:, :, 3] > 0)
        colour = numpy.abs(kit16[:, :, :3] - reference16[:, :, :3]).max(axis=2) * shown
        alpha = numpy.abs(kit16[:, :, 3] - reference16[:, :, 3])
        difference = numpy.maximum(colour, alpha)
        page_largest = int(difference.max(initial=0))
        if page_largest > largest:
            largest = page_largest
            y, x = numpy.unravel_index(int(difference.argmax()), difference.shape)
            detail = "page %d: %d pixels differ, largest %d at (%d,%d): kit %s reference %s" % (
                index + 1, int((difference > 0).sum()), page_largest, x, y,
                tuple(int(v) for v in kit[y, x]), tuple(int(v) for v in reference[y, x]))
    if len(kit_pages) != len(reference_pages) and largest == 0:
        detail = "pages: kit %d, reference %d" % (len(kit_pages), len(reference_pages))
    if largest == 0:
        return "identical", detail
    return ("within 1" if largest == 1 else "differing"), detail


def load_known_differences():
    rows = []
    with open(os.path.join(HERE, "known_differences.tsv")) as table:
        for line in table:
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            rows.append((fields[0], fields[1], fields[2], fields[3] if len(fields) > 3 else "",
                         fields[4] if len(fields) > 4 else ""))
    return rows


def explanation(known, relative_path, kind, detail):
    """The reason of the row explaining a result, or "". A refusal is explained only when
    the kit's text begins as the row says: the refusal must name the cause written there."""
    for pattern, known_kind, reason_class, reason, refusal in known:
        if not (fnmatch.fnmatch(kind, known_kind) and fnmatch.fnmatch(relative_path, pattern)):
            continue
        if refusal and not detail.startswith(refusal):
            continue
        return reason_class + ": " + reason
    return ""


def suite_files(suites, suite):
    folder = os.path.join(suites, suite)
    for root, _, names in os.walk(folder):
        for name in sorted(names):
            if name not in SKIPPED_NAMES and os.path.splitext(name)[1].lower() not in SKIPPED_EXTENSIONS:
                yield os.path.relpath(os.path.join(root, name), folder)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kit", required=True, help="path of the decode_with_kit program")
    parser.add_argument("--suites", default="/work/shared/codec-suites")
    parser.add_argument("--only", action="append", help="run only this suite (repeatable)")
    parser.add_argument("--details", action="store_true", help="print every file's result")
    parser.add_argument("--markdown", action="store_true", help="print the table as Markdown")
    arguments = parser.parse_args()
    if not os.path.isdir(arguments.suites):
        print("no codec suites at %s: nothing to run" % arguments.suites)
        return 0
    known = load_known_differences()
    suites = sorted(name for name in os.listdir(arguments.suites)
                    if name != "references" and os.path.isdir(os.path.join(arguments.suites, name)))
    if arguments.only:
        suites = [suite for suite in suites if suite in arguments.only]
    totals = {}
    unexplained = []
    large = []
    for suite in suites:
        counts = dict.fromkeys(KINDS, 0)
        counts["explained"] = 0
        counts["largest"] = 0
        for relative in sorted(suite_files(arguments.suites, suite)):
            path = os.path.join(arguments.suites, suite, relative)
            work = tempfile.mkdtemp(prefix="conformance-")
            try:
                kit_pages, refusal, crash, peak = kit_decode(arguments.kit, path, work)
                reference_pages, reference_name, reference_error = reference_decode(
                    arguments.suites, suite, relative, work)
            finally:
                shutil.rmtree(work, ignore_errors=True)
            if peak > LARGE_PEAK_KB:
                large.append((suite + "/" + relative, peak // 1024))
            if crash:
                kind, detail = "crash", crash
            elif kit_pages is None and reference_pages is None:
                kind, detail = "both refuse", refusal
            elif kit_pages is None:
                kind, detail = "refused, reference decodes", refusal
            elif reference_pages is None:
                kind = "decoded, reference refuses"
                detail = ("damaged: " + kit_pages[0][2] if kit_pages[0][1] else "") + \
                         " (" + reference_error[:120] + ")"
            else:
                kind, detail = min((compare(kit_pages, pages) for pages in reference_pages),
                                   key=lambda result: KINDS.index(result[0]))
                detail += " [%s]" % reference_name
                if kind == "differing":
                    counts["largest"] = max(counts["largest"], int(detail.split("largest ")[1].split()[0])
                                            if "largest " in detail else 255)
            counts[kind] += 1
            relative_path = suite + "/" + relative
            reason = explanation(known, relative_path, kind, detail)
            if kind not in ("identical", "both refuse") and reason:
                counts["explained"] += 1
            elif kind not in ("identical", "both refuse"):
                unexplained.append((relative_path, kind, detail))
            if arguments.details:
                print("%-48s %-28s %s %s" % (relative_path, kind, detail, ("{" + reason + "}") if reason else ""))
        totals[suite] = counts
    print_table(totals, arguments.markdown)
    print("\nunexplained (%d):" % len(unexplained))
    for relative_path, kind, detail in unexplained:
        print("  %-48s %-28s %s" % (relative_path, kind, detail))
    print("\ndecodes whose peak memory passed %d MB (%d):" % (LARGE_PEAK_KB // 1024, len(large)))
    for relative_path, megabytes in large:
        print("  %-48s %d MB" % (relative_path, megabytes))
    return 0


def print_table(totals, markdown):
    headers = ["suite", "files", "identical", "within 1", "differing", "largest diff",
               "kit refuses", "ref refuses", "both refuse", "crash", "explained"]
    order = ["identical", "within 1", "differing", "largest", "refused, reference decodes",
             "decoded, reference refuses", "both refuse", "crash", "explained"]
    rows = []
    grand = dict.fromkeys(order, 0)
    for suite, counts in totals.items():
        files = sum(counts[kind] for kind in KINDS)
        rows.append([suite, files] + [counts[key] for key in order])
        for key in order:
            grand[key] = max(grand[key], counts[key]) if key == "largest" else grand[key] + counts[key]
    rows.append(["all", sum(row[1] for row in rows)] + [grand[key] for key in order])
    if markdown:
        print("| " + " | ".join(headers) + " |")
        print("|" + "---|" * len(headers))
        for row in rows:
            print("| " + " | ".join(str(value) for value in row) + " |")
    else:
        print("  ".join("%12s" % header[:12] for header in headers))
        for row in rows:
            print("  ".join("%12s" % value for value in row))


if __name__ == "__main__":
    sys.exit(main())
