/*
 * Loads a PDF from memory with qpdf, tells whether it holds a digital signature, sets pages'
 * /Rotate, writes the file back with its streams untouched, then reads the written bytes again to
 * check them. open is to be called first: it builds the QPDF object that signature_problem and
 * write use, and fills the page list that page, set_rotation and reads_back index; a failed open
 * leaves that object null. write sends qpdf's output into a caller's vector through VectorOutput.
 * reads_back parses that vector as a second document and compares each page's shown rotation and
 * image stream bytes with the pages held since open.
 */
#include "pdf_document.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstring>
#include <set>

#include "pdf_page_layout.h"

namespace cli {
namespace {

// Form fields and form XObjects followed before giving up on a file built to loop.
constexpr int kMaxFieldsVisited = 100'000;
// Resources at depths 0 to 8 are searched: the page's own, and forms nested up to eight deep.
constexpr int kMaxFormDepth = 8;
// A page's image list stops at this many, so reads_back compares only the first 100,000.
constexpr size_t kMaxImagesCompared = 100'000;
// Repairs reported by name; the rest are counted.
constexpr size_t kMaxRepairsKept = 5;

// Collects the detail text of qpdf's warnings, which are its repairs while reading; only the first
// five are kept.
std::vector<std::string> take_warnings(QPDF* qpdf) {
  std::vector<std::string> texts;
  for (const QPDFExc& warning : qpdf->getWarnings()) {
    if (texts.size() < kMaxRepairsKept) texts.push_back(warning.getMessageDetail());
  }
  return texts;
}

// Looks only at the field's own /FT, not at one inherited from a parent field.
bool is_signature_field(QPDFObjectHandle field) {
  QPDFObjectHandle type = field.getKey("/FT");
  return type.isName() && type.getName() == "/Sig";
}

// Whether a form field, or one of its kids, is a signature field.
bool holds_signature_field(QPDFObjectHandle fields, int* visited, std::set<QPDFObjGen>* seen) {
  // A missing or non-array /Kids yields false, which ends the recursion at leaf fields.
  if (!fields.isArray()) return false;
  for (QPDFObjectHandle field : fields.aitems()) {
    // visited is shared by the whole recursion, so the cap counts every entry of the tree; past it
    // the answer is no signature.
    if (++*visited > kMaxFieldsVisited) return false;
    if (!field.isDictionary()) continue;
    // Only indirect fields can be reached twice, so only they are tracked; skipping one already
    // seen breaks /Kids loops.
    if (field.isIndirect() && !seen->insert(field.getObjGen()).second) continue;
    if (is_signature_field(field)) return true;
    if (holds_signature_field(field.getKey("/Kids"), visited, seen)) return true;
  }
  return false;
}

void collect_images(QPDFObjectHandle resources, int depth, std::set<QPDFObjGen>* forms_seen,
                    std::vector<QPDFObjectHandle>* images) {
  if (!resources.isDictionary()) return;
  QPDFObjectHandle xobjects = resources.getKey("/XObject");
  if (!xobjects.isDictionary()) return;
  // getDictAsMap is an ordered map, so images come in order of their resource names; reads_back
  // pairs the two copies' lists by that order.
  for (auto entry : xobjects.getDictAsMap()) {
    QPDFObjectHandle xobject = entry.second;
    // Checked before each entry, so the list never grows past the cap.
    if (images->size() >= kMaxImagesCompared) return;
    if (!xobject.isStream()) continue;
    QPDFObjectHandle subtype = xobject.getDict().getKey("/Subtype");
    if (!subtype.isName()) continue;
    if (subtype.getName() == "/Image") {
      images->push_back(xobject);
    } else if (subtype.getName() == "/Form" && depth < kMaxFormDepth &&
               forms_seen->insert(xobject.getObjGen()).second) {
      collect_images(xobject.getDict().getKey("/Resources"), depth + 1, forms_seen, images);
    }
  }
}

// The end of qpdf's writing pipeline: appends what it is given to a vector. Writing through
// qpdf's own memory output would hold the written file three times at its peak (its
// buffer, the copy it hands out and the caller's copy); a long scanned file is mostly its
// image bytes, so that was several times the file's size on top of the input.
class VectorOutput : public Pipeline {
 public:
  explicit VectorOutput(std::vector<uint8_t>* out) : Pipeline("written copy", nullptr), out_(out) {}
  void write(unsigned char const* data, size_t length) override { out_->insert(out_->end(), data, data + length); }
  // Each write has already appended its bytes, so there is nothing to flush.
  void finish() override {}

 private:
  std::vector<uint8_t>* out_;
};

// Compares the stored, still encoded bytes; the size check first lets two empty streams match
// without reading either buffer.
bool same_raw_data(QPDFObjectHandle a, QPDFObjectHandle b) {
  std::shared_ptr<Buffer> x = a.getRawStreamData();
  std::shared_ptr<Buffer> y = b.getRawStreamData();
  return x->getSize() == y->getSize() &&
         (x->getSize() == 0 || std::memcmp(x->getBuffer(), y->getBuffer(), x->getSize()) == 0);
}

}  // namespace

std::vector<QPDFObjectHandle> page_image_streams(QPDFObjectHandle page) {
  std::vector<QPDFObjectHandle> images;
  std::set<QPDFObjGen> forms_seen;
  QPDFPageObjectHelper helper(page);
  // With copy false, getAttribute also finds /Resources inherited from the page tree.
  collect_images(helper.getAttribute("/Resources", false), 0, &forms_seen, &images);
  return images;
}

PdfDocument::PdfDocument() = default;
PdfDocument::~PdfDocument() = default;

bool PdfDocument::open(const std::vector<uint8_t>& bytes, const std::string& name,
                       std::string* error) {
  // A fresh QPDF on each call, so opening again drops the previous document.
  qpdf_ = std::make_unique<QPDF>();
  input_size_ = bytes.size();
  pages_.clear();
  repairs_.clear();
  try {
    // Warnings are not printed but gathered, so take_warnings can keep them as repairs.
    qpdf_->setSuppressWarnings(true);
    qpdf_->processMemoryFile(name.c_str(), reinterpret_cast<const char*>(bytes.data()),
                             bytes.size());
    pages_ = qpdf_->getAllPages();
    repairs_ = take_warnings(qpdf_.get());
  } catch (const QPDFExc& e) {
    *error = e.getErrorCode() == qpdf_e_password
                 ? "encrypted: a password is needed to open it"
                 : "not a readable PDF file: " + e.getMessageDetail();
    // A failed open leaves no half-read document behind.
    qpdf_.reset();
    return false;
  } catch (const std::exception& e) {
    *error = std::string("not a readable PDF file: ") + e.what();
    qpdf_.reset();
    return false;
  }
  return true;
}

// Three checks in order, each returning a sentence: nonzero /SigFlags, a /Sig field in the /Fields
// tree, then a page annotation carrying /FT /Sig. Returns empty when none hits.
std::string PdfDocument::signature_problem() const {
  try {
    QPDFObjectHandle form = qpdf_->getRoot().getKey("/AcroForm");
    if (form.isDictionary()) {
      QPDFObjectHandle flags = form.getKey("/SigFlags");
      if (flags.isInteger() && flags.getIntValue() != 0) {
        return "it holds a digital signature (/SigFlags), which turning a page would "
               "invalidate";
      }
      int visited = 0;
      std::set<QPDFObjGen> seen;
      if (holds_signature_field(form.getKey("/Fields"), &visited, &seen)) {
        return "it holds a signature field, whose signature turning a page would invalidate";
      }
    }
    // A signature whose field and widget are one dictionary can sit in a page's /Annots without
    // being listed in /Fields.
    for (QPDFObjectHandle page : pages_) {
      QPDFObjectHandle annotations = page.getKey("/Annots");
      if (!annotations.isArray()) continue;
      for (QPDFObjectHandle annotation : annotations.aitems()) {
        if (annotation.isDictionary() && is_signature_field(annotation)) {
          return "it holds a signature field, whose signature turning a page would invalidate";
        }
      }
    }
  } catch (const std::exception& e) {
    // A read failure is reported as a problem too, so the caller gets a non-empty answer.
    return std::string("its form cannot be read: ") + e.what();
  }
  return "";
}

int PdfDocument::page_count() const { return static_cast<int>(pages_.size()); }

// index must lie in 0 to page_count() - 1; it is not checked.
QPDFObjectHandle PdfDocument::page(int index) const { return pages_[static_cast<size_t>(index)]; }

void PdfDocument::set_rotation(int index, int degrees) {
  // Written on the page itself, this overrides any /Rotate it inherits; degrees is stored as
  // given.
  pages_[static_cast<size_t>(index)].replaceKey("/Rotate", QPDFObjectHandle::newInteger(degrees));
}

bool PdfDocument::write(std::vector<uint8_t>* bytes, std::string* error) {
  bytes->clear();
  try {
    // Only /Rotate changes: the written file is the input's size give or take a few bytes
    // a page, so reserving that once spares the vector's regrowth copies.
    bytes->reserve(input_size_ + input_size_ / 64 + 4096);
    VectorOutput output(bytes);
    QPDFWriter writer(*qpdf_);
    writer.setOutputPipeline(&output);
    // Streams go out byte for byte: no decoding, no compressing, object streams as they
    // were, and objects nothing refers to stay too (a later update may still want them).
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setObjectStreamMode(qpdf_o_preserve);
    writer.setPreserveUnreferencedObjects(true);
    writer.write();
  } catch (const std::exception& e) {
    *error = std::string("cannot write the PDF: ") + e.what();
    // Cleared so a failed write never hands back a partial file.
    bytes->clear();
    return false;
  }
  return true;
}

bool PdfDocument::reads_back(const std::vector<uint8_t>& bytes, const std::vector<int>& rotations,
                             std::string* error) const {
  try {
    // A separate parse of the written bytes, so the check sees what a reader of the file would.
    QPDF copy;
    copy.setSuppressWarnings(true);
    copy.processMemoryFile("written copy", reinterpret_cast<const char*>(bytes.data()),
                           bytes.size());
    const std::vector<QPDFObjectHandle>& pages = copy.getAllPages();
    const std::vector<std::string> warnings = take_warnings(&copy);
    // Any repair needed on reading back fails the check; only the first is named.
    if (!warnings.empty()) {
      *error = "the written PDF needed repair: " + warnings.front();
      return false;
    }
    // rotations must hold exactly one entry per page.
    if (pages.size() != pages_.size() || rotations.size() != pages_.size()) {
      *error = std::to_string(pages.size()) + " pages, expected " + std::to_string(pages_.size());
      return false;
    }
    for (size_t i = 0; i < pages.size(); ++i) {
      const std::string where = "page " + std::to_string(i + 1) + ": ";
      // The rotation the written page shows, compared with the one asked for.
      const int shown = effective_rotation(pages[i]);
      if (shown != rotations[i]) {
        *error = where + "shown turned by " + std::to_string(shown) + " degrees, expected " +
                 std::to_string(rotations[i]);
        return false;
      }
      // Both lists are in resource-name order, so the k-th entries are the same image.
      const std::vector<QPDFObjectHandle> meant = page_image_streams(pages_[i]);
      const std::vector<QPDFObjectHandle> written = page_image_streams(pages[i]);
      if (meant.size() != written.size()) {
        *error = where + std::to_string(written.size()) + " images, expected " +
                 std::to_string(meant.size());
        return false;
      }
      for (size_t k = 0; k < meant.size(); ++k) {
        // Raw bytes are compared, matching the writer's preserve mode, which should leave every
        // stream byte for byte.
        if (!same_raw_data(meant[k], written[k])) {
          *error = where + "the bytes of image " + std::to_string(k + 1) + " changed";
          return false;
        }
      }
    }
  } catch (const std::exception& e) {
    *error = std::string("the written PDF cannot be read: ") + e.what();
    return false;
  }
  return true;
}

}  // namespace cli
