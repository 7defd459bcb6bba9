/*
 * Exercises decode_pdf_image on image streams built in memory with qpdf: raw samples of every
 * depth and colour space, with and without Flate, an ICCBased space, CCITT data in each K mode
 * with /BlackIs1 and /Decode, streams that must be refused, and a Flate stream that inflates far
 * past the image. Each test starts from an empty QPDF, attaches its streams to it and reads the
 * red channel of the decoded pixels as their grey, or checks the result, error and image on
 * refusal.
 */
#include "pdf_image.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <zlib.h>

#include <string>
#include <vector>

#include "pdf_test_files.h"

namespace cli {
namespace {

// The data is stored as already encoded with filter (null for none) and no decode parameters, so a
// caller naming /FlateDecode must pass deflated bytes. dict is pasted into the dictionary text and
// must parse as its entries.
QPDFObjectHandle image_stream(QPDF* pdf, const std::string& dict, const std::string& data,
                              const char* filter = nullptr) {
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(pdf);
  stream.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image " + dict + " >>"));
  stream.replaceStreamData(data, filter ? QPDFObjectHandle::newName(filter) : QPDFObjectHandle::newNull(),
                           QPDFObjectHandle::newNull());
  return stream;
}

std::string deflated(const std::string& data) {
  // compressBound is the most compress2 can write for this input, so the buffer is large enough;
  // compress2 then sets size to the length it wrote, which the resize keeps.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

// Small images of every sample layout read from raw data, and the grey the PDF shows for
// each pixel of their first row.
struct SampleCase {
  const char* name;
  std::string dict;
  std::string data;
  // Expected grey of each pixel of row 0; its size is also the expected width.
  std::vector<int> greys;
};

// Worked values: "\x0F" is 00001111, so four black then four white; "\x30" starts 0011, which
// /Decode [1 0] turns into white, white, black, black, and which an image mask shows as painted
// black where the bit is 0; four-bit "\xF0\x80" gives nibbles F, 0, 8, so 255, 0 and 8 × 17 = 136;
// sixteen-bit keeps the high byte, so 0x0010 shows as 0. Pure red, green and blue give 76, 149 and
// 29, which match weights 0.299, 0.587 and 0.114 of 255 with the fraction dropped. Indexed entries
// past hival read as the last entry: index 7 with hival 1 shows blue, and index 3 with hival 2
// shows 0x7F = 127.
const SampleCase kSampleCases[] = {
    {"one-bit grey", "/Width 8 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1",
     "\x0F", {0, 0, 0, 0, 255, 255, 255, 255}},
    {"one-bit grey, /Decode [1 0]",
     "/Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]", "\x30",
     {255, 255, 0, 0}},
    {"image mask", "/Width 4 /Height 1 /ImageMask true", "\x30", {0, 0, 255, 255}},
    {"image mask, /Decode [1 0]", "/Width 4 /Height 1 /ImageMask true /Decode [1 0]", "\x30",
     {255, 255, 0, 0}},
    {"eight-bit grey", "/Width 3 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
     std::string("\x00\x80\xFF", 3), {0, 128, 255}},
    {"four-bit grey", "/Width 3 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 4",
     "\xF0\x80", {255, 0, 136}},
    {"sixteen-bit grey", "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 16",
     std::string("\xFF\xFF\x00\x10", 4), {255, 0}},
    {"RGB", "/Width 3 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8",
     std::string("\xFF\x00\x00\x00\xFF\x00\xFF\xFF\xFF", 9), {76, 149, 255}},
    {"CMYK", "/Width 2 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
     std::string("\x00\x00\x00\xFF\x00\x00\x00\x00", 8), {0, 255}},
    {"grey, /Decode [1 0]",
     "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]",
     std::string("\x00\xFF", 2), {255, 0}},
    {"indexed", "/Width 3 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 1 <FF00000000FF>]",
     std::string("\x00\x01\x07", 3), {76, 29, 29}},
    {"indexed, two bits", "/Width 4 /Height 1 /BitsPerComponent 2 /ColorSpace [/Indexed /DeviceGray 2 <00807F>]",
     "\x1B", {0, 128, 127, 127}},
};

// Every case runs twice, raw and deflated, so samples reached through qpdf's Flate decoding must
// give the same pixels as the raw bytes.
TEST(PdfImageTest, RawSamplesShowTheirColourSpaceAndDecode) {
  QPDF pdf;
  pdf.emptyPDF();
  for (const SampleCase& c : kSampleCases) {
    for (const bool flate : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (flate ? ", Flate" : ""));
      QPDFObjectHandle stream = image_stream(&pdf, c.dict, flate ? deflated(c.data) : c.data,
                                             flate ? "/FlateDecode" : nullptr);
      imaging::Image image;
      std::string error;
      ASSERT_EQ(decode_pdf_image(stream, &image, &error), PdfImageResult::kDecoded) << error;
      ASSERT_EQ(image.width(), static_cast<int>(c.greys.size()));
      for (size_t x = 0; x < c.greys.size(); ++x) {
        EXPECT_EQ(image.pixel_color(static_cast<int>(x), 0).red, c.greys[x]) << "pixel " << x;
      }
    }
  }
}

TEST(PdfImageTest, ICCBasedSpaceIsReadByItsComponentCount) {
  QPDF pdf;
  pdf.emptyPDF();
  // The profile bytes are not a real profile, so the image only decodes if its component count is
  // taken from /N rather than from parsing the profile.
  QPDFObjectHandle profile = QPDFObjectHandle::newStream(&pdf, "not a real profile");
  profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(3));
  QPDFObjectHandle stream =
      image_stream(&pdf, "/Width 1 /Height 1 /BitsPerComponent 8", std::string("\x00\x00\xFF", 3));
  // The array is built by hand because it has to hold the profile stream object itself, which
  // dictionary text handed to parse cannot contain.
  QPDFObjectHandle space = QPDFObjectHandle::newArray();
  space.appendItem(QPDFObjectHandle::newName("/ICCBased"));
  space.appendItem(profile);
  stream.getDict().replaceKey("/ColorSpace", space);
  imaging::Image image;
  std::string error;
  ASSERT_EQ(decode_pdf_image(stream, &image, &error), PdfImageResult::kDecoded) << error;
  // The sample 00 00 FF read as three components is pure blue, whose grey is 29 as in the indexed
  // case.
  EXPECT_EQ(image.pixel_color(0, 0).red, 29);  // blue
}

// A 40 x 6 page with a few ink pixels, coded each way CCITT allows, with the flags that
// change what a black run shows as.
struct CcittCase {
  // The /K value: negative for Group 4, zero for one-dimensional Group 3, positive for mixed Group
  // 3.
  int k;
  const char* parms;   // besides /K, /Columns and /Rows
  const char* decode;  // the image's /Decode, or ""
  // Whether the page's ink pixels must decode black (true) or white.
  bool ink_shows_black;
};

// The page has a horizontal run on row 1 from x 3 to 16, a full-height line at x 30 and one pixel
// in the last column and row, so edges and run lengths in every K mode are exercised. /BlackIs1
// true and /Decode [1 0] each flip what ink shows as, so together they cancel, and every pixel is
// compared.
TEST(PdfImageTest, CcittRunsShowAsBlackIs1AndDecodeSay) {
  textpage::BilevelPage page;
  page.width = 40;
  page.height = 6;
  // 40 pixels need 5 bytes a row; the stride of 8 leaves padding the encoder must not read as
  // pixels.
  page.stride = 8;
  // 8 × 6 = 48 zero bytes: a page with no ink before the pixels below are set.
  page.bits.assign(static_cast<size_t>(page.stride * page.height), 0);
  for (int x = 3; x < 17; ++x) page.set_ink(x, 1);
  for (int y = 0; y < 6; ++y) page.set_ink(30, y);
  page.set_ink(39, 5);
  const CcittCase cases[] = {
      {-1, "", "", true},
      {0, "", "", true},
      {1, "", "", true},
      {-1, "/BlackIs1 true", "", false},
      {-1, "/BlackIs1 true", "/Decode [1 0]", true},
      {-1, "", "/Decode [1 0]", false},
  };
  QPDF pdf;
  pdf.emptyPDF();
  for (const CcittCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.k) + " " + c.parms + " " + c.decode);
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
    stream.replaceDict(QPDFObjectHandle::parse(
        std::string("<< /Subtype /Image /Width 40 /Height 6 /BitsPerComponent 1 /ColorSpace "
                    "/DeviceGray ") + c.decode + " >>"));
    // The same k goes into the coded data and into /DecodeParms with /Columns 40 and /Rows 6, so
    // the decoder reads the data the way it was written.
    stream.replaceStreamData(pdftest::ccitt_data(page, c.k), QPDFObjectHandle::newName("/CCITTFaxDecode"),
                             QPDFObjectHandle::parse("<< /K " + std::to_string(c.k) +
                                                     " /Columns 40 /Rows 6 " + c.parms + " >>"));
    imaging::Image image;
    std::string error;
    ASSERT_EQ(decode_pdf_image(stream, &image, &error), PdfImageResult::kDecoded) << error;
    ASSERT_EQ(image.width(), 40);
    ASSERT_EQ(image.height(), 6);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 40; ++x) {
        // A pixel counts as black when its grey is below the middle, 128.
        const bool black = image.pixel_color(x, y).red < 128;
        ASSERT_EQ(black, page.ink(x, y) == c.ink_shows_black) << "pixel " << x << ", " << y;
      }
    }
  }
}

// Hostile and unusual streams: refused before allocating, or handed to rendering.
struct RefusalCase {
  const char* name;
  std::string dict;
  std::string data;
  PdfImageResult result;
};

// Worked refusals: 4 × 4 eight-bit samples need 16 bytes and only 2 are given; 100000 × 100000 is
// 10^10 pixels, past the decode limits before any allocation; 3 is not a depth PDF allows; an
// indexed table with hival 3 over RGB needs 4 × 3 = 12 bytes and has 3. Lab and byte-aligned Group
// 4 are kUnsupported, which sends the page to rendering instead. Every case must set error and
// leave image not valid.
TEST(PdfImageTest, DamagedHugeAndUnreadImagesAreRefused) {
  const RefusalCase cases[] = {
      {"shorter than the image", "/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8",
       "\x01\x02", PdfImageResult::kFailed},
      {"no width", "/Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x01",
       PdfImageResult::kFailed},
      {"huge", "/Width 100000 /Height 100000 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x01",
       PdfImageResult::kFailed},
      {"bad depth", "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 3", "\x01",
       PdfImageResult::kFailed},
      {"Lab", "/Width 1 /Height 1 /ColorSpace [/Lab << /WhitePoint [1 1 1] >>] /BitsPerComponent 8",
       "\x01\x02\x03", PdfImageResult::kUnsupported},
      {"indexed table too short",
       "/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 3 <FF0000>]", "\x00",
       PdfImageResult::kFailed},
      {"not a JPEG", "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
       "garbage", PdfImageResult::kFailed},
      {"byte-aligned Group 4",
       "/Width 8 /Height 1 /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 "
       "/Columns 8 /EncodedByteAlign true >>",
       "\x00\x10\x01", PdfImageResult::kUnsupported},
  };
  QPDF pdf;
  pdf.emptyPDF();
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
    stream.replaceDict(QPDFObjectHandle::parse("<< /Subtype /Image " + c.dict + " >>"));
    // Filter and parameters are read back from the parsed dictionary, so the stored bytes count as
    // encoded that way; for cases without them getKey gives null and the bytes are raw.
    stream.replaceStreamData(c.data, stream.getDict().getKey("/Filter"),
                             stream.getDict().getKey("/DecodeParms"));
    imaging::Image image;
    std::string error;
    EXPECT_EQ(decode_pdf_image(stream, &image, &error), c.result);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(image.is_valid());
  }
}

// A Flate stream that inflates far beyond the image is cut off at the image's size.
TEST(PdfImageTest, DataBeyondTheImageIsNotKept) {
  QPDF pdf;
  pdf.emptyPDF();
  // 64 << 20 is 67,108,864 bytes of 0x7F, while a 4 × 2 eight-bit image needs only 8; decoding
  // must still succeed with the pixels set from that data.
  const std::string bomb = deflated(std::string(64 << 20, '\x7F'));
  QPDFObjectHandle stream = image_stream(
      &pdf, "/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", bomb, "/FlateDecode");
  imaging::Image image;
  std::string error;
  ASSERT_EQ(decode_pdf_image(stream, &image, &error), PdfImageResult::kDecoded) << error;
  EXPECT_EQ(image.width(), 4);
  EXPECT_EQ(image.height(), 2);
  EXPECT_EQ(image.pixel_color(3, 1).red, 0x7F);
}

}  // namespace
}  // namespace cli
