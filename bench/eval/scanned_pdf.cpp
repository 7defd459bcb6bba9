/*
 * Builds test PDFs that look like scanned documents, starting from 1-bit pages in which each 1 bit
 * is ink, packed most significant bit first with padded rows. read_ink_page loads such a page from
 * an image file, and turned_half makes an upside-down copy of it. write_scanned_pdf takes one
 * PagePlan per page and encodes the page image in the plan's coding through image_stream. It then
 * places the image as a full-page image XObject sized from the page's dpi, and writes the whole
 * document into memory.
 */
#include "scanned_pdf.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/Buffer.hh>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

#include "codecs/tiff_memory.h"
#include "image.h"
#include "image_io.h"

namespace eval {
namespace {

// Grey levels of the JPEG and Flate pages: a scan's ink and paper are never pure.
constexpr uint8_t kInkGrey = 30;
constexpr uint8_t kPaperGrey = 230;
constexpr int kJpegQuality = 85;
// PDF user space has 72 units per inch, so a side in points is pixels * 72 / dpi; for example,
// 2480 pixels at 300 dpi gives 595.2.
constexpr double kPointsPerInch = 72.0;

// JBIG2 segment types and the page they belong to (an embedded stream holds one page).
constexpr uint8_t kPageInformationSegment = 48;
constexpr uint8_t kImmediateGenericRegionSegment = 38;
constexpr uint8_t kEndOfPageSegment = 49;
// Value of the generic region flags byte that selects MMR coding, so no template or adaptive pixel
// bytes follow it.
constexpr uint8_t kGenericRegionMmr = 1;

// The page's rows coded as one CCITT Group 4 strip, ink as black (0 bits are white runs).
bool g4_data(const InkPage& page, std::string* data, std::string* error) {
  // Writes a complete in-memory TIFF holding one strip, then reopens it and copies out the raw
  // compressed strip bytes. Those bytes are the bare Group 4 data that both CCITTFaxDecode and the
  // JBIG2 MMR region carry. MINISWHITE makes 0 bits white, so InkPage's 1 bits code as black.
  std::vector<uint8_t> file;
  imaging::TiffMemory out;
  out.out = &file;
  TIFF* tif = imaging::open_tiff_memory(&out, "w");
  if (tif == nullptr) {
    *error = "libtiff: " + out.first_error;
    return false;
  }
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  // All rows go in one strip, so strip 0 holds the whole page.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, page.height);
  // The copy gives libtiff the writable buffer its non-const parameter takes, and leaves page
  // unchanged.
  std::vector<uint8_t> rows = page.bits;
  TIFFWriteEncodedStrip(tif, 0, rows.data(), static_cast<tmsize_t>(rows.size()));
  TIFFClose(tif);
  imaging::TiffMemory in;
  in.data = file.data();
  in.size = file.size();
  tif = imaging::open_tiff_memory(&in, "r");
  if (tif == nullptr) {
    *error = "libtiff: " + in.first_error;
    return false;
  }
  // The buffer is sized from the strip's stored byte count, so it matches the compressed length
  // exactly.
  data->assign(static_cast<size_t>(TIFFRawStripSize(tif, 0)), '\0');
  TIFFReadRawStrip(tif, 0, data->data(), static_cast<tmsize_t>(data->size()));
  TIFFClose(tif);
  return true;
}

// Writes value big-endian, the byte order of every JBIG2 header field written here.
void put32(std::string* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((value >> shift) & 0xff));
}

// Writes the segment number, the type byte, a zero referred-to count, a one-byte page association
// of 1, then the 4-byte data length and the data. Segment numbers here stay below 256, so the
// short header forms apply.
void put_segment(std::string* out, uint32_t number, uint8_t type, const std::string& data) {
  put32(out, number);
  out->push_back(static_cast<char>(type));  // page association in one byte
  out->push_back(0);                          // no referred-to segments
  out->push_back(1);                          // page 1
  put32(out, static_cast<uint32_t>(data.size()));
  out->append(data);
}

// An embedded JBIG2 stream (no file header, as PDF holds it): page information, one
// immediate generic region in MMR coding, which is Group 4 with 1 bits black, and the end
// of the page. Lossless, and decoded by every JBIG2 reader, without a JBIG2 encoder.
bool jbig2_data(const InkPage& page, std::string* data, std::string* error) {
  std::string mmr;
  if (!g4_data(page, &mmr, error)) return false;
  std::string info;
  put32(&info, static_cast<uint32_t>(page.width));
  put32(&info, static_cast<uint32_t>(page.height));
  put32(&info, 0);  // resolution unknown: the PDF's matrix places the image
  put32(&info, 0);
  info.push_back(0);  // page flags: default pixel white, combination OR
  info.append(2, '\0');  // not striped
  // Region segment info holds width, height, an x and y offset of 0 and a combination byte,
  // followed by the region flags and the MMR data.
  std::string region;
  put32(&region, static_cast<uint32_t>(page.width));
  put32(&region, static_cast<uint32_t>(page.height));
  put32(&region, 0);
  put32(&region, 0);
  region.push_back(0);  // combination OR
  region.push_back(static_cast<char>(kGenericRegionMmr));
  region.append(mmr);
  // The three segments are numbered 0, 1 and 2 in the order a decoder reads them. End of page
  // carries no data.
  data->clear();
  put_segment(data, 0, kPageInformationSegment, info);
  put_segment(data, 1, kImmediateGenericRegionSegment, region);
  put_segment(data, 2, kEndOfPageSegment, "");
  return true;
}

// Maps each ink pixel to kInkGrey and each paper pixel to kPaperGrey. If create fails, the image
// is returned unfilled.
imaging::Image grey_image(const InkPage& page) {
  imaging::Image image;
  if (!image.create(page.width, page.height, 8)) return image;
  for (int y = 0; y < page.height; ++y) {
    uint8_t* row = image.row(y);
    for (int x = 0; x < page.width; ++x) row[x] = page.ink(x, y) ? kInkGrey : kPaperGrey;
  }
  image.set_resolution(page.dpi, page.dpi);
  return image;
}

bool jpeg_data(const InkPage& page, std::string* data, std::string* error) {
  imaging::WriteOptions options;
  options.format = imaging::kFormatJpeg;
  options.jpeg_quality = kJpegQuality;
  std::vector<uint8_t> bytes;
  if (!imaging::encode_image(grey_image(page), options, &bytes, error)) return false;
  data->assign(bytes.begin(), bytes.end());
  return true;
}

// Raw samples take one byte per pixel, top row first, with no row padding, matching an 8-bit
// DeviceGray image of the page's width.
bool flate_data(const InkPage& page, std::string* data, std::string* error) {
  std::string samples;
  samples.reserve(static_cast<size_t>(page.width) * static_cast<size_t>(page.height));
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) samples.push_back(static_cast<char>(page.ink(x, y) ? kInkGrey : kPaperGrey));
  }
  // compressBound gives zlib's worst-case output size; the string is shrunk to the real length
  // after compressing.
  uLongf size = compressBound(static_cast<uLong>(samples.size()));
  data->assign(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(data->data()), &size, reinterpret_cast<const Bytef*>(samples.data()),
                static_cast<uLong>(samples.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
    *error = "zlib failed";
    return false;
  }
  data->resize(size);
  return true;
}

bool image_stream(QPDF* pdf, const PagePlan& plan, QPDFObjectHandle* stream, std::string* error) {
  const InkPage& page = *plan.page;
  std::string data;
  std::string filter;
  std::string parms;
  // Stays 1 for G4 and JBIG2, which decode to 1-bit samples; the JPEG and Flate cases switch it to
  // 8.
  int bits = 1;
  switch (plan.coding) {
    case PageCoding::kG4:
      if (!g4_data(page, &data, error)) return false;
      filter = "/CCITTFaxDecode";
      // /K -1 selects pure two-dimensional Group 4, and /Columns and /Rows must match the encoded
      // page.
      parms = "<< /K -1 /Columns " + std::to_string(page.width) + " /Rows " + std::to_string(page.height) + " >>";
      break;
    case PageCoding::kJbig2:
      if (!jbig2_data(page, &data, error)) return false;
      filter = "/JBIG2Decode";
      break;
    case PageCoding::kJpeg:
      if (!jpeg_data(page, &data, error)) return false;
      filter = "/DCTDecode";
      bits = 8;
      break;
    case PageCoding::kFlateGrey:
      if (!flate_data(page, &data, error)) return false;
      filter = "/FlateDecode";
      bits = 8;
      break;
  }
  *stream = QPDFObjectHandle::newStream(pdf);
  stream->replaceDict(QPDFObjectHandle::parse(
      "<< /Type /XObject /Subtype /Image /Width " + std::to_string(page.width) + " /Height " +
      std::to_string(page.height) + " /ColorSpace /DeviceGray /BitsPerComponent " + std::to_string(bits) + " >>"));
  // The data is already encoded, so it is stored with its filter name. Decode parameters are null
  // when none apply, as for the self-contained JBIG2 stream.
  stream->replaceStreamData(data, QPDFObjectHandle::newName(filter),
                            parms.empty() ? QPDFObjectHandle::newNull() : QPDFObjectHandle::parse(parms));
  return true;
}

// Fixed four decimals never produce exponent notation, which PDF numbers cannot hold; for example,
// 595.2 becomes "595.2000".
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

}  // namespace

bool read_ink_page(const std::string& path, InkPage* page, std::string* error) {
  imaging::Image image;
  if (!image.load(path, imaging::kFormatUnknown) || !image.decrease_to_1bpp()) {
    *error = path + ": " + image.last_error();
    return false;
  }
  // A 1-bit image keeps its own palette: ink is whichever entry is darker.
  const imaging::Rgb zero = image.palette_color(0);
  const imaging::Rgb one = image.palette_color(1);
  // Compares the summed RGB of both entries; on a tie, entry 1 counts as ink.
  const bool zero_is_ink = zero.red + zero.green + zero.blue < one.red + one.green + one.blue;
  page->width = image.width();
  page->height = image.height();
  page->dpi = image.x_resolution();
  const size_t row_bytes = static_cast<size_t>(page->row_bytes());
  page->bits.assign(row_bytes * static_cast<size_t>(page->height), 0);
  // Counts the padding bits at the end of each row. For example, width 1001 in 126 bytes leaves 7
  // spare bits, so last_mask is 0x80.
  const int spare = page->row_bytes() * 8 - page->width;
  const uint8_t last_mask = static_cast<uint8_t>(0xff << spare);
  for (int y = 0; y < page->height; ++y) {
    uint8_t* out = page->bits.data() + static_cast<size_t>(y) * row_bytes;
    const uint8_t* in = image.row(y);
    // When palette entry 0 is ink, every byte is inverted so that 1 always means ink.
    for (size_t i = 0; i < row_bytes; ++i) out[i] = zero_is_ink ? static_cast<uint8_t>(~in[i]) : in[i];
    // Inversion can set padding bits, so they are cleared to keep stray ink out of the encoded
    // rows.
    out[row_bytes - 1] &= last_mask;
  }
  return true;
}

// Maps each ink pixel (x, y) to (width-1-x, height-1-y), a 180-degree turn. The copy keeps width,
// height and dpi, and only the bits are rebuilt. For example, with width 100, x = 0 lands at tx
// 99: byte 12, mask 0x10.
InkPage turned_half(const InkPage& page) {
  InkPage turned = page;
  std::fill(turned.bits.begin(), turned.bits.end(), 0);
  const size_t row_bytes = static_cast<size_t>(page.row_bytes());
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      if (!page.ink(x, y)) continue;
      const int tx = page.width - 1 - x;
      const int ty = page.height - 1 - y;
      turned.bits[static_cast<size_t>(ty) * row_bytes + static_cast<size_t>(tx / 8)] |=
          static_cast<uint8_t>(0x80 >> (tx % 8));
    }
  }
  return turned;
}

const char* coding_name(PageCoding coding) {
  switch (coding) {
    case PageCoding::kG4: return "G4";
    case PageCoding::kJbig2: return "JBIG2";
    case PageCoding::kJpeg: return "JPEG";
    case PageCoding::kFlateGrey: return "Flate";
  }
  // Reached only for a value outside the four named codings.
  return "?";
}

bool write_scanned_pdf(const std::vector<PagePlan>& pages, std::vector<uint8_t>* bytes,
                       std::string* error) {
  // qpdf reports failures as exceptions; each one is turned into the error text and a false
  // return.
  try {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper document(pdf);
    for (const PagePlan& plan : pages) {
      QPDFObjectHandle image;
      // The first page that fails to encode stops the write and leaves bytes unchanged.
      if (!image_stream(&pdf, plan, &image, error)) return false;
      // A dpi of zero or less falls back to 300 for sizing the page.
      const double dpi = plan.page->dpi > 0 ? plan.page->dpi : 300;
      const double width = plan.page->width * kPointsPerInch / dpi;
      const double height = plan.page->height * kPointsPerInch / dpi;
      // Each page gets its own resource dictionary, naming its image /Im0.
      QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
      resources.getKey("/XObject").replaceKey("/Im0", image);
      QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
          "<< /Type /Page /MediaBox [0 0 " + number(width) + " " + number(height) + "] >>"));
      page.replaceKey("/Resources", resources);
      // The cm operator scales the image's unit square to the full MediaBox, so the image covers
      // the page exactly.
      page.replaceKey("/Contents", QPDFObjectHandle::newStream(
                                       &pdf, "q " + number(width) + " 0 0 " + number(height) + " 0 0 cm /Im0 Do Q\n"));
      // A negative rotate leaves out /Rotate; any other value is written as given.
      if (plan.rotate >= 0) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(plan.rotate));
      document.addPage(QPDFPageObjectHelper(page), false);
    }
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // A static ID keeps the file identifier the same on every run, so equal input gives identical
    // bytes.
    writer.setStaticID(true);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    bytes->assign(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
    return true;
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
}

}  // namespace eval
