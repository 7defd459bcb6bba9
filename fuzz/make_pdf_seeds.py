#!/usr/bin/env python3
"""Writes the seed corpus of the PDF fuzz target under corpus/pdf/: small scanned PDFs of
every kind of image stream the tool reads (CCITT G4 and G3, JPEG, JPEG 2000, Flate grey and
colour, indexed, image masks, /Decode), with /Rotate on pages and the page tree, images
drawn turned and inside forms. The coded images are taken from the other targets' seeds;
the qpdf program (Debian's qpdf) writes the copy with object streams. Run once and commit
the files."""
import os
import struct
import subprocess
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
OUT = os.path.join(CORPUS, "pdf")


def tiff_strip(path):
    """Width, height, compression, T4Options and the first strip of a one-strip TIFF."""
    data = open(path, "rb").read()
    endian = "<" if data[:2] == b"II" else ">"
    offset = struct.unpack(endian + "I", data[4:8])[0]
    count = struct.unpack(endian + "H", data[offset:offset + 2])[0]
    tags = {}
    for i in range(count):
        entry = data[offset + 2 + 12 * i: offset + 14 + 12 * i]
        tag, kind, _ = struct.unpack(endian + "HHI", entry[:8])
        value = struct.unpack(endian + ("H" if kind == 3 else "I"), entry[8:10] if kind == 3 else entry[8:12])[0]
        tags[tag] = value
    start, length = tags[273], tags[279]
    return tags[256], tags[257], tags[259], tags.get(292, 0), data[start:start + length]


def jpeg_size(data):
    i = 2
    while i < len(data):
        marker, length = data[i + 1], struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack(">HH", data[i + 5:i + 9])
            return width, height, data[i + 9]
        i += 2 + length
    raise ValueError("no frame header")


class Pdf:
    def __init__(self):
        self.objects = []

    def add(self, body):
        self.objects.append(body)
        return len(self.objects)

    def stream(self, entries, data):
        return self.add(b"<< " + entries + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")

    def write(self, name, root):
        out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = []
        for number, body in enumerate(self.objects, 1):
            offsets.append(len(out))
            out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(self.objects) + 1)
        for offset in offsets:
            out += b"%010d 00000 n \n" % offset
        out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
            len(self.objects) + 1, root, xref)
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(out)


def one_page(name, image_entries, image_data, width, height, matrix=None, rotate=None,
             tree_rotate=None, in_form=False):
    pdf = Pdf()
    image = pdf.stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d " % (width, height)
                       + image_entries, image_data)
    matrix = matrix or b"%d 0 0 %d 0 0" % (width, height)
    draw = b"q " + matrix + b" cm /Im0 Do Q"
    resources = b"<< /XObject << /Im0 %d 0 R >> >>" % image
    if in_form:
        form = pdf.stream(b"/Type /XObject /Subtype /Form /BBox [0 0 %d %d] /Resources %s"
                          % (width, height, resources), draw)
        resources = b"<< /XObject << /Fm0 %d 0 R >> >>" % form
        draw = b"/Fm0 Do"
    content = pdf.stream(b"", draw)
    pages = len(pdf.objects) + 2
    page = pdf.add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Resources %s /Contents %d 0 R%s >>"
                   % (pages, width, height, resources, content,
                      b"" if rotate is None else b" /Rotate %d" % rotate))
    pdf.add(b"<< /Type /Pages /Kids [%d 0 R] /Count 1%s >>"
            % (page, b"" if tree_rotate is None else b" /Rotate %d" % tree_rotate))
    root = pdf.add(b"<< /Type /Catalog /Pages %d 0 R >>" % pages)
    pdf.write(name, root)


def main():
    os.makedirs(OUT, exist_ok=True)
    w, h, compression, t4, strip = tiff_strip(os.path.join(CORPUS, "tiff", "g4.tif"))
    ccitt = b"/BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /CCITTFaxDecode "
    one_page("g4.pdf", ccitt + b"/DecodeParms << /K -1 /Columns %d /Rows %d >>" % (w, h), strip, w, h)
    one_page("g4-blackis1-turned.pdf", ccitt + b"/Decode [1 0] /DecodeParms << /K -1 /Columns %d /BlackIs1 true >>" % w,
             strip, w, h, matrix=b"-%d 0 0 -%d %d %d" % (w, h, w, h), rotate=180)
    w, h, compression, t4, strip = tiff_strip(os.path.join(CORPUS, "tiff", "g3.tif"))
    one_page("g3.pdf", ccitt + b"/DecodeParms << /K %d /Columns %d /Rows %d >>" % (1 if t4 & 1 else 0, w, h),
             strip, w, h, tree_rotate=90)
    jpeg = open(os.path.join(CORPUS, "jpeg", "grey.jpg"), "rb").read()
    w, h, _ = jpeg_size(jpeg)
    one_page("jpeg.pdf", b"/BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /DCTDecode", jpeg, w, h,
             in_form=True)
    jpeg = open(os.path.join(CORPUS, "jpeg", "baseline.jpg"), "rb").read()
    w, h, _ = jpeg_size(jpeg)
    one_page("jpeg-flate.pdf", b"/BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter [/FlateDecode /DCTDecode]",
             zlib.compress(jpeg), w, h, rotate=270)
    for seed in sorted(os.listdir(os.path.join(CORPUS, "jpeg2000"))):
        if seed.endswith(".jp2"):
            one_page("jpx.pdf", b"/Filter /JPXDecode", open(os.path.join(CORPUS, "jpeg2000", seed), "rb").read(), 8, 8)
            break
    grey = bytes((x * 17 + y * 5) & 0xFF for y in range(9) for x in range(12))
    one_page("flate-grey.pdf", b"/BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode",
             zlib.compress(grey), 12, 9)
    rgb = bytes((x * 40 + c * 90) & 0xFF for y in range(5) for x in range(6) for c in range(3))
    one_page("rgb-decode.pdf", b"/BitsPerComponent 8 /ColorSpace [/ICCBased %s] /Decode [1 0 0 1 1 0]"
             % b"<< /N 3 >>", rgb, 6, 5)
    one_page("cmyk16.pdf", b"/BitsPerComponent 16 /ColorSpace /DeviceCMYK",
             bytes(range(256))[:2 * 4 * 4 * 2], 4, 2)
    one_page("indexed.pdf", b"/BitsPerComponent 4 /ColorSpace [/Indexed /DeviceRGB 2 <FF000000FF000000FF>]",
             bytes([0x01, 0x23, 0x12, 0x20]), 4, 2)
    one_page("mask.pdf", b"/ImageMask true /Decode [1 0] /Filter /RunLengthDecode",
             bytes([1, 0xF0, 0x0F, 128 - 1 + 128, 0x3C]) + b"\x80", 16, 2)
    subprocess.run(["qpdf", "--object-streams=generate", os.path.join(OUT, "g4.pdf"),
                    os.path.join(OUT, "object-streams.pdf")], check=True)


if __name__ == "__main__":
    main()
