#!/usr/bin/env bash
# Writes the seed corpora under corpus/<target>/: small valid files of each format and
# variant, made by ImageMagick (Debian's imagemagick) and by hand. Run once and commit the
# files; the inputs that once crashed a decoder are kept beside them under crash-* names.
set -euo pipefail
cd "$(dirname "$0")/corpus"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A small picture with four colours, and a bilevel page with a black square.
convert -size 8x5 xc:red xc:lime +append \( -size 8x4 xc:blue xc:white +append \) -append "$work/colour.png"
convert -size 19x9 xc:white -fill black -draw "rectangle 4,2 11,6" "$work/page.png"
colour=$work/colour.png
page=$work/page.png

mkdir -p bmp pnm pgx tiff png jpeg jpeg2000 gif magick dib
convert "$page" -type Bilevel BMP3:bmp/bilevel.bmp
convert "$colour" -type Palette -colors 16 BMP3:bmp/palette4.bmp
convert "$colour" -type Palette BMP3:bmp/palette8.bmp
convert "$colour" -type Palette -compress RLE BMP3:bmp/rle8.bmp
convert "$colour" -type TrueColor BMP3:bmp/colour24.bmp
convert "$colour" -alpha set -type TrueColorAlpha BMP:bmp/colour32.bmp

convert "$page" -type Bilevel pnm/raw.pbm
convert "$page" -type Bilevel -compress none pnm/plain.pbm
convert "$colour" -colorspace Gray pnm/raw.pgm
convert "$colour" -colorspace Gray -compress none pnm/plain.pgm
convert "$colour" pnm/raw.ppm
convert "$colour" -compress none pnm/plain.ppm
convert "$colour" -depth 16 pnm/deep.ppm

# PGX by hand: header and raw samples (8-bit unsigned, 16-bit signed big-endian).
printf 'PG ML + 8 4 3\n' > pgx/grey8.pgx
printf '\x00\x40\x80\xff\x10\x20\x30\x40\x50\x60\x70\x80' >> pgx/grey8.pgx
printf 'PG ML - 12 3 2\n' > pgx/signed12.pgx
printf '\xf8\x00\x00\x00\x07\xff\x01\x00\xff\x00\x00\x10' >> pgx/signed12.pgx
printf 'PG LM + 16 2 2\n' > pgx/little16.pgx
printf '\x00\x00\xff\xff\x00\x80\x34\x12' >> pgx/little16.pgx

convert "$page" -type Bilevel -compress Group4 tiff/g4.tif
convert "$page" -type Bilevel -compress Fax tiff/g3.tif
convert "$colour" -compress LZW tiff/lzw.tif
convert "$colour" -compress Zip tiff/deflate.tif
convert "$colour" -type Palette -compress RLE tiff/palette_packbits.tif
convert "$colour" -colorspace Gray -compress JPEG tiff/grey_jpeg.tif
convert "$colour" -define tiff:tile-geometry=16x16 -compress LZW tiff/tiled.tif
convert "$page" -type Bilevel -compress Group4 "$colour" -compress LZW tiff/two_pages.tif

convert "$page" -type Bilevel png/bilevel.png
convert "$colour" -type Palette png/palette.png
convert "$colour" -colorspace Gray -depth 16 png/grey16.png
convert "$colour" -interlace PNG png/interlaced.png
convert "$colour" -alpha set -channel A -evaluate set 50% png/alpha.png

convert "$colour" -quality 90 jpeg/baseline.jpg
convert "$colour" -interlace Plane jpeg/progressive.jpg
convert "$colour" -colorspace Gray jpeg/grey.jpg
convert "$colour" -colorspace CMYK jpeg/cmyk.jpg

convert "$colour" -quality 100 jpeg2000/colour.jp2
convert "$colour" jpeg2000/colour.j2k
convert "$colour" -colorspace Gray -depth 16 jpeg2000/grey16.j2k
convert "$colour" -alpha set -channel A -evaluate set 50% jpeg2000/alpha.jp2

convert "$colour" -interlace GIF gif/interlaced.gif
convert "$colour" -transparent lime gif/transparent.gif
convert "$page" -type Bilevel gif/bilevel.gif

convert "$colour" -type TrueColor -orient TopLeft magick/colour.tga
convert "$colour" -type Palette -compress RLE magick/palette_rle.tga
convert "$colour" -type Palette magick/palette.pcx
convert "$page" -type Bilevel magick/bilevel.pcx
convert "$page" magick/page.wbmp
convert "$colour" magick/colour.ico
convert "$colour" -type TrueColor magick/colour.ras
convert "$page" -type Bilevel magick/bilevel.ras
# A placeable metafile: one inch by half an inch, one rectangle.
printf '\xd7\xcd\xc6\x9a\x00\x00\x00\x00\x00\x00\xa0\x05\xd0\x02\xa0\x05\x00\x00\x00\x00\xc1\x55' > magick/rectangle.wmf
printf '\x01\x00\x09\x00\x00\x03\x1d\x00\x00\x00\x00\x00\x07\x00\x00\x00\x00\x00' >> magick/rectangle.wmf
printf '\x05\x00\x00\x00\x0b\x02\x00\x00\x00\x00\x05\x00\x00\x00\x0c\x02\xd0\x02\xa0\x05' >> magick/rectangle.wmf
printf '\x07\x00\x00\x00\x1b\x04\xf4\x01\xbc\x02\xc8\x00\x64\x00\x03\x00\x00\x00\x00\x00' >> magick/rectangle.wmf

# Packed DIBs: BMP files without their 14-byte file header.
convert "$page" -type Bilevel BMP3:"$work/page.bmp"
tail -c +15 "$work/page.bmp" > dib/bottom_up.dib
convert "$page" -type Bilevel -flip BMP3:"$work/odd.bmp"
tail -c +15 "$work/odd.bmp" > dib/flipped.dib
convert "$colour" -type Palette BMP3:"$work/colour.bmp"
tail -c +15 "$work/colour.bmp" > dib/palette8.dib
