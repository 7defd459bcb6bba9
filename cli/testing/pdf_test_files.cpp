/*
 * Builds small scanned PDFs in memory for tests with qpdf and reads such files back. One text page
 * is rendered once and kept upright and half-turned; each PDF page cuts rows from it, codes them
 * as CCITT, JPEG or Flate grey image XObjects, and places them with a cm matrix. make_pdf
 * assembles the pages and optionally adds metadata, an outline, a signature field and encryption.
 * The readers reopen bytes with qpdf to list raw image streams and effective rotations, or to walk
 * two object graphs in step for their first difference.
 */
#include "pdf_test_files.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "codecs/tiff_memory.h"
#include "image.h"
#include "image_io.h"
#include "pdf_document.h"
#include "pdf_page_layout.h"
#include "text_page.h"

namespace pdftest {
namespace {

// Converts pixels to points: 1240 px * 72 / 150 = 595.2 pt wide, 1754 px = 841.92 pt high.
constexpr int kDpi = 150;
// Grey levels that ink and paper pixels get in the 8-bit images behind the JPEG and Flate codings.
constexpr int kInk = 30;
constexpr int kPaper = 230;

// Both pages are function statics, so rendering and turning happen once, on the first call, and
// every later call shares them. The empty-page check runs on every call, so each caller gets the
// error, not only the first.
const textpage::BilevelPage& text_page(bool upside_down) {
  static const textpage::BilevelPage upright = [] {
    textpage::TextPageSpec spec;
    spec.width = 1240;
    spec.height = 1754;
    spec.dpi = kDpi;
    spec.margin = 150;
    return textpage::render_text_page(spec);
  }();
  static const textpage::BilevelPage turned = textpage::turn_half(upright);
  if (upright.width == 0) throw std::runtime_error("no DejaVu font to render a text page");
  return upside_down ? turned : upright;
}

// Rows first to last of the page, packed without padding (1 is ink).
std::string packed_rows(const textpage::BilevelPage& page, int first, int last) {
  // Bytes per row rounded up, 1240 px → 155; only these are copied from each stride-wide row, so
  // any row padding is dropped.
  const size_t row_bytes = static_cast<size_t>(page.width + 7) / 8;
  std::string out;
  for (int y = first; y < last; ++y) {
    out.append(reinterpret_cast<const char*>(page.bits.data()) + static_cast<size_t>(y) * page.stride,
               row_bytes);
  }
  return out;
}

// libtiff writes a one-strip TIFF into memory, and the file is then reopened to read strip 0 raw:
// the bare CCITT bitstream a PDF filter expects, with no TIFF wrapping. MINISWHITE makes the
// page's 1 bits (ink) the black runs.
std::string ccitt_rows(const textpage::BilevelPage& page, int first, int last, int k) {
  std::vector<uint8_t> file;
  imaging::TiffMemory out;
  out.out = &file;
  TIFF* tif = imaging::open_tiff_memory(&out, "w");
  if (tif == nullptr) throw std::runtime_error("libtiff: " + out.first_error);
  const int rows = last - first;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, k < 0 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3);
  // Group 3 options exist only for Group 3; k > 0 turns on two-dimensional coding.
  if (k >= 0) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, k > 0 ? GROUP3OPT_2DENCODING : 0);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  // All rows in one strip, so strip 0 read below is the whole image.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
  std::string bits = packed_rows(page, first, last);
  TIFFWriteEncodedStrip(tif, 0, bits.data(), static_cast<tmsize_t>(bits.size()));
  TIFFClose(tif);
  imaging::TiffMemory in;
  in.data = file.data();
  in.size = file.size();
  tif = imaging::open_tiff_memory(&in, "r");
  if (tif == nullptr) throw std::runtime_error("libtiff: " + in.first_error);
  // The coded size of strip 0, not its decoded size.
  std::string raw(static_cast<size_t>(TIFFRawStripSize(tif, 0)), '\0');
  TIFFReadRawStrip(tif, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
  TIFFClose(tif);
  return raw;
}

// Rows first to last of the page become rows 0 to last - first, each pixel kInk or kPaper.
imaging::Image grey_image(const textpage::BilevelPage& page, int first, int last) {
  imaging::Image image;
  image.create(page.width, last - first, 8);
  for (int y = first; y < last; ++y) {
    for (int x = 0; x < page.width; ++x) image.row(y - first)[x] = page.ink(x, y) ? kInk : kPaper;
  }
  return image;
}

// Codes the grey image at quality 90; an encoder failure is thrown with its message.
std::string jpeg_data(const textpage::BilevelPage& page, int first, int last) {
  imaging::WriteOptions options;
  options.format = imaging::kFormatJpeg;
  options.jpeg_quality = 90;
  std::vector<uint8_t> bytes;
  std::string error;
  if (!imaging::encode_image(grey_image(page, first, last), options, &bytes, &error)) {
    throw std::runtime_error(error);
  }
  return std::string(bytes.begin(), bytes.end());
}

// Copies width bytes from each row and deflates them at level 6; compressBound sizes the buffer,
// and compress2 sets size to the bytes used, to which the string is cut.
std::string flate_data(const textpage::BilevelPage& page, int first, int last) {
  const imaging::Image image = grey_image(page, first, last);
  std::string samples;
  for (int y = 0; y < image.height(); ++y) {
    samples.append(reinterpret_cast<const char*>(image.row(y)), static_cast<size_t>(image.width()));
  }
  uLongf size = compressBound(static_cast<uLong>(samples.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(samples.data()), static_cast<uLong>(samples.size()), 6);
  out.resize(size);
  return out;
}

// The stream's data is already coded, so it is stored with its filter name and qpdf does not code
// it again. Only CCITT gets decode parameters: /K -1 matches the Group 4 coding made with k = -1,
// and /Columns and /Rows give its size.
QPDFObjectHandle image_stream(QPDF* pdf, Coding coding, const textpage::BilevelPage& page,
                              int first, int last) {
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(pdf);
  QPDFObjectHandle dict = QPDFObjectHandle::parse(
      "<< /Type /XObject /Subtype /Image /Width " + std::to_string(page.width) + " /Height " +
      std::to_string(last - first) + " >>");
  QPDFObjectHandle parms = QPDFObjectHandle::newNull();
  std::string data;
  std::string filter;
  switch (coding) {
    case Coding::kCcittG4:
      data = ccitt_rows(page, first, last, -1);
      filter = "/CCITTFaxDecode";
      dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(1));
      parms = QPDFObjectHandle::parse("<< /K -1 /Columns " + std::to_string(page.width) +
                                      " /Rows " + std::to_string(last - first) + " >>");
      break;
    case Coding::kJpeg:
      data = jpeg_data(page, first, last);
      filter = "/DCTDecode";
      dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
      break;
    case Coding::kFlateGrey:
      data = flate_data(page, first, last);
      filter = "/FlateDecode";
      dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
      break;
  }
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
  stream.replaceDict(dict);
  stream.replaceStreamData(data, QPDFObjectHandle::newName(filter), parms);
  return stream;
}

// Four decimals, so 595.2 is written "595.2000".
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

// "w 0 0 h x y cm", or turned by half a turn within the same box.
std::string placement(double width, double height, double x, double y, bool turned) {
  // Negative scales flip both axes and the offset moves the picture back into the same box: with w
  // 595.2, h 841.92 at 0,0, image corner (0,0) lands at (595.2, 841.92) and (1,1) at (0,0).
  if (turned) {
    return number(-width) + " 0 0 " + number(-height) + " " + number(x + width) + " " +
           number(y + height) + " cm";
  }
  return number(width) + " 0 0 " + number(height) + " " + number(x) + " " + number(y) + " cm";
}

// The MediaBox is the image's size in points, so each image fills its page.
QPDFObjectHandle make_page(QPDF* pdf, const PageSpec& spec) {
  const textpage::BilevelPage& page = text_page(spec.stored_upside_down);
  const double width = page.width * 72.0 / kDpi;
  const double height = page.height * 72.0 / kDpi;
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  std::string content;
  // Split pages ignore drawn_turned. With 1754 rows the middle is row 877, top_height 420.96 pt;
  // as PDF y grows upward, the top half goes at y = 841.92 - 420.96 and the bottom half at 0.
  if (spec.split) {
    const int middle = page.height / 2;
    const double top_height = middle * 72.0 / kDpi;
    xobjects.replaceKey("/Im0", image_stream(pdf, spec.coding, page, 0, middle));
    xobjects.replaceKey("/Im1", image_stream(pdf, spec.coding, page, middle, page.height));
    content = "q " + placement(width, top_height, 0, height - top_height, false) + " /Im0 Do Q\n" +
              "q " + placement(width, height - top_height, 0, 0, false) + " /Im1 Do Q\n";
  } else {
    xobjects.replaceKey("/Im0", image_stream(pdf, spec.coding, page, 0, page.height));
    content = "q " + placement(width, height, 0, 0, spec.drawn_turned) + " /Im0 Do Q\n";
  }
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", xobjects);
  QPDFObjectHandle result = pdf->makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Page /MediaBox [0 0 " + number(width) + " " + number(height) + "] >>"));
  QPDFObjectHandle contents = QPDFObjectHandle::newArray();
  contents.appendItem(QPDFObjectHandle::newStream(pdf, content));
  // Text render mode 3 draws nothing, giving a text layer that is present but invisible, on a
  // second content stream.
  if (spec.extras) {
    resources.replaceKey("/Font", QPDFObjectHandle::parse(
        "<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>"));
    contents.appendItem(QPDFObjectHandle::newStream(
        pdf, "BT /F1 12 Tf 3 Tr 72 700 Td (An invisible line of text) Tj ET\n"));
    result.replaceKey("/Annots", QPDFObjectHandle::parse(
        "[<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Contents (a note) >>]"));
  }
  result.replaceKey("/Resources", resources);
  result.replaceKey("/Contents", contents);
  // -1 leaves the page without its own /Rotate.
  if (spec.rotate >= 0) result.replaceKey("/Rotate", QPDFObjectHandle::newInteger(spec.rotate));
  return result;
}

// A static ID keeps the trailer /ID the same from one run to the next. A non-empty spec password
// or owner_password_only gives R6 (AES-256) encryption with owner password "owner" and every
// permission flag on.
std::vector<uint8_t> written(QPDF* pdf, const std::string& user_password, bool encrypt) {
  QPDFWriter writer(*pdf);
  writer.setOutputMemory();
  writer.setStaticID(true);
  if (encrypt) {
    writer.setR6EncryptionParameters(user_password.c_str(), "owner", true, true, true, true, true,
                                     true, qpdf_r3p_full, true);
  }
  writer.write();
  std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
  return std::vector<uint8_t>(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

// Warnings are silenced so that files which qpdf repairs while reading do not clutter test output.
void open(QPDF* pdf, const std::vector<uint8_t>& bytes) {
  pdf->setSuppressWarnings(true);
  pdf->processMemoryFile("test file", reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Compares two object graphs in step. Pages' own /Rotate is left out.
class Comparison {
 public:
  // Returns "" when alike, else the path of the first difference. paired_ maps each indirect
  // object of a to the one of b first met at the same path; meeting it again only checks that
  // mapping, which ends the walk through cycles such as /Parent and catches references to
  // different objects.
  std::string compare(QPDFObjectHandle a, QPDFObjectHandle b, const std::string& path) {
    if (a.isIndirect() != b.isIndirect()) return path + ": direct and indirect";
    if (a.isIndirect()) {
      const auto pair = std::make_pair(a.getObjGen(), b.getObjGen());
      const auto seen = paired_.find(pair.first);
      if (seen != paired_.end()) {
        return seen->second == pair.second ? "" : path + ": refers to another object";
      }
      paired_[pair.first] = pair.second;
    }
    if (a.getTypeCode() != b.getTypeCode()) return path + ": type differs";
    if (a.isStream()) {
      std::string d = compare(a.getDict(), b.getDict(), path + " (dict)");
      if (!d.empty()) return d;
      std::shared_ptr<Buffer> x = a.getRawStreamData();
      std::shared_ptr<Buffer> y = b.getRawStreamData();
      const std::string sx(reinterpret_cast<const char*>(x->getBuffer()), x->getSize());
      const std::string sy(reinterpret_cast<const char*>(y->getBuffer()), y->getSize());
      return sx == sy ? "" : path + ": stream data differ";
    }
    if (a.isDictionary()) {
      const bool page = a.getKey("/Type").isNameAndEquals("/Page");
      std::set<std::string> keys = a.getKeys();
      // Keys of both sides: a key only one side has compares against a null and reports a type
      // difference.
      for (const std::string& key : b.getKeys()) keys.insert(key);
      for (const std::string& key : keys) {
        // /Rotate is skipped only in dictionaries typed /Page, so /Rotate on the page tree is
        // still compared. /Length is passed over, as the raw stream data are compared below.
        if ((page && key == "/Rotate") || key == "/Length") continue;
        std::string d = compare(a.getKey(key), b.getKey(key), path + key);
        if (!d.empty()) return d;
      }
      return "";
    }
    if (a.isArray()) {
      if (a.getArrayNItems() != b.getArrayNItems()) return path + ": array length differs";
      for (int i = 0; i < a.getArrayNItems(); ++i) {
        std::string d = compare(a.getArrayItem(i), b.getArrayItem(i), path + "[" + std::to_string(i) + "]");
        if (!d.empty()) return d;
      }
      return "";
    }
    // Scalars are compared by their unparsed text.
    return a.unparse() == b.unparse() ? "" : path + ": " + a.unparse() + " vs " + b.unparse();
  }

 private:
  std::map<QPDFObjGen, QPDFObjGen> paired_;
};

}  // namespace

std::string ccitt_data(const textpage::BilevelPage& page, int k) {
  return ccitt_rows(page, 0, page.height, k);
}

FileSpec file_of(std::vector<PageSpec> pages, int tree_rotate) {
  FileSpec spec;
  spec.pages = std::move(pages);
  spec.tree_rotate = tree_rotate;
  return spec;
}

// Pages are appended in spec order. The metadata outline points at the first page, so metadata
// needs at least one page.
std::vector<uint8_t> make_pdf(const FileSpec& spec) {
  QPDF pdf;
  pdf.emptyPDF();
  for (const PageSpec& page : spec.pages) pdf.addPage(make_page(&pdf, page), false);
  QPDFObjectHandle root = pdf.getRoot();
  if (spec.tree_rotate >= 0) {
    root.getKey("/Pages").replaceKey("/Rotate", QPDFObjectHandle::newInteger(spec.tree_rotate));
  }
  if (spec.metadata) {
    QPDFObjectHandle info = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Title (A scanned letter) /Producer (a scanner) >>"));
    pdf.getTrailer().replaceKey("/Info", info);
    QPDFObjectHandle outlines = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 1 >>"));
    QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (First page) >>"));
    QPDFObjectHandle destination = QPDFObjectHandle::newArray();
    destination.appendItem(pdf.getAllPages().front());
    destination.appendItem(QPDFObjectHandle::newName("/Fit"));
    item.replaceKey("/Dest", destination);
    item.replaceKey("/Parent", outlines);
    outlines.replaceKey("/First", item);
    outlines.replaceKey("/Last", item);
    root.replaceKey("/Outlines", outlines);
    QPDFObjectHandle xmp = QPDFObjectHandle::newStream(
        &pdf, "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/><?xpacket end=\"r\"?>");
    xmp.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    xmp.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    root.replaceKey("/Metadata", xmp);
  }
  // A signature field whose value dictionary carries a byte range and contents; /SigFlags 3 marks
  // the form as signed and append-only.
  if (spec.signature) {
    QPDFObjectHandle field = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /FT /Sig /T (Signature1) /Rect [0 0 0 0] /V << /Type /Sig /Filter /Adobe.PPKLite "
        "/SubFilter /adbe.pkcs7.detached /ByteRange [0 10 20 10] /Contents <0000> >> >>"));
    QPDFObjectHandle fields = QPDFObjectHandle::newArray();
    fields.appendItem(field);
    QPDFObjectHandle form = QPDFObjectHandle::parse("<< /SigFlags 3 >>");
    form.replaceKey("/Fields", fields);
    root.replaceKey("/AcroForm", form);
  }
  // owner_password_only passes the spec's user password, normally empty, so the file is encrypted
  // yet opens without a password.
  return written(&pdf, spec.user_password, !spec.user_password.empty() || spec.owner_password_only);
}

// Raw, still-coded data of each image stream, page by page in the order page_image_streams returns
// them.
std::vector<std::string> image_stream_bytes(const std::vector<uint8_t>& bytes) {
  QPDF pdf;
  open(&pdf, bytes);
  std::vector<std::string> out;
  for (QPDFObjectHandle page : pdf.getAllPages()) {
    for (QPDFObjectHandle image : cli::page_image_streams(page)) {
      std::shared_ptr<Buffer> data = image.getRawStreamData();
      out.emplace_back(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }
  }
  return out;
}

std::vector<int> page_rotations(const std::vector<uint8_t>& bytes) {
  QPDF pdf;
  open(&pdf, bytes);
  std::vector<int> out;
  for (QPDFObjectHandle page : pdf.getAllPages()) out.push_back(cli::effective_rotation(page));
  return out;
}

// One Comparison serves both walks, so an object reached from the catalog and again from /Info
// must pair with the same object in both.
std::string difference_besides_rotate(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  QPDF x;
  QPDF y;
  open(&x, a);
  open(&y, b);
  Comparison comparison;
  std::string d = comparison.compare(x.getRoot(), y.getRoot(), "/Root");
  if (d.empty()) d = comparison.compare(x.getTrailer().getKey("/Info"), y.getTrailer().getKey("/Info"), "/Info");
  return d;
}

}  // namespace pdftest
