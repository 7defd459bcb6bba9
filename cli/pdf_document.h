// A PDF file in memory through qpdf: opening it (and refusing what must not be written),
// changing the /Rotate of pages, writing it with every stream kept as it was, and reading
// the written bytes back before they replace anything.
#ifndef ORVANE_CLI_PDF_DOCUMENT_H
#define ORVANE_CLI_PDF_DOCUMENT_H

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cli {

class PdfDocument {
 public:
  PdfDocument();
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // Opens the file's bytes, which must outlive the document (qpdf reads them in place).
  // Fails for an encrypted file whose password is needed ("encrypted: a password is
  // needed to open it"), and for one qpdf cannot read at all. A file qpdf could read only
  // by repairing it opens, with what qpdf said in repairs().
  bool open(const std::vector<uint8_t>& bytes, const std::string& name, std::string* error);

  // What qpdf reported while opening the file and finding its pages (reconstruction of a
  // damaged cross-reference table and the like); empty for a sound file.
  const std::vector<std::string>& repairs() const { return repairs_; }

  // Why turning pages would invalidate the file's signatures ("it holds a digital
  // signature"); empty when it has none: no /SigFlags in its form, no signature field.
  std::string signature_problem() const;

  int page_count() const;
  QPDFObjectHandle page(int index) const;  // from 0

  // Sets the page's own /Rotate (the inherited one stays with the page tree's node).
  void set_rotation(int index, int degrees);

  // Writes the document as it is now into bytes: object streams kept, stream data neither
  // decoded nor compressed again. The file is built in bytes itself, so that at the peak it
  // is held once beside the input. Returns false with error on failure. Never throws.
  bool write(std::vector<uint8_t>* bytes, std::string* error);

  // Opens bytes (a written copy of this document) and compares them with what was meant:
  // the same number of pages, each page shown with rotations[i] (its effective /Rotate), and
  // every image stream each page uses (forms' images too, in the order of their names) with
  // raw bytes identical to this document's. Returns false with the first difference.
  bool reads_back(const std::vector<uint8_t>& bytes, const std::vector<int>& rotations,
                  std::string* error) const;

  QPDF& qpdf() { return *qpdf_; }

 private:
  std::unique_ptr<QPDF> qpdf_;
  std::vector<QPDFObjectHandle> pages_;
  std::vector<std::string> repairs_;
  size_t input_size_ = 0;
};

// The image XObjects a page uses, from its resources and those of the forms it uses
// (names in order, each form followed once); at most a bounded number.
std::vector<QPDFObjectHandle> page_image_streams(QPDFObjectHandle page);

}  // namespace cli

#endif  // ORVANE_CLI_PDF_DOCUMENT_H
