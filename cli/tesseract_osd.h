// Tesseract's orientation and script detection (OSD), asked in process through libtesseract's
// C interface. The library is opened at run time (dlopen) the first time it is needed, so
// that the tool neither links it nor loads it unless --fallback tesseract is given.
#ifndef ORVANE_CLI_TESSERACT_OSD_H
#define ORVANE_CLI_TESSERACT_OSD_H

#include <cstdint>
#include <string>
#include <vector>

#include "frame/page_bitmap.h"

namespace cli {

// The shared object opened, and osd.traineddata's name.
constexpr char kTesseractLibrary[] = "libtesseract.so.5";
constexpr char kOsdModelFile[] = "osd.traineddata";

// Pages longer than this on their long side are scaled down by a whole factor before they
// are handed to Tesseract (see osd_image). Measured on the real scans: pages up to 7016
// pixels (A4 at 600 dpi) read with more confidence at their own size than reduced to 3000
// or 2000 pixels, and no faster reduced (Tesseract's orientation detection reads a sample
// of the letters); the limit only keeps giant pages (A4 at 1200 dpi) in bounds. Small pages
// are not enlarged either: blown up to 2000 pixels (pixels repeated or smoothed to grey),
// the small scans were read wrong more often, not less.
constexpr int32_t kOsdMaxSide = 7500;

// What Tesseract said of one page.
struct OsdAnswer {
  bool answered = false;    // false: Tesseract found too little text to say anything
  int32_t degrees = 0;      // 0, 90, 180 or 270: how far the page's text is turned from upright
  double confidence = 0.0;  // Tesseract's orientation confidence (0 up, no upper bound)
  std::string script;       // the script it saw most ("Latin", "Han", ...)
  double script_confidence = 0.0;
};

// The page as handed to Tesseract: top row first, either 1 bit per pixel (bytes_per_pixel
// 0, first pixel in the most significant bit, a 1 bit is paper, as libtesseract reads
// bilevel images) or 8-bit grey (bytes_per_pixel 1, 0 black, 255 white).
struct OsdImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytes_per_pixel = 0;
  int32_t bytes_per_line = 0;
  int32_t dpi = 0;  // 0: unknown, Tesseract estimates it from the text
  std::vector<uint8_t> pixels;
};

// Makes the image Tesseract is handed from a page as the decision reads it (row 0 at the
// bottom). A page whose long side is at most max_side stays bilevel at its size; a larger
// one is reduced by the smallest whole factor k that brings it within max_side, each pixel
// the mean of a k x k block (8-bit grey), and its dpi divided by k. dpi outside 50 to 4800
// is passed as 0 (unknown). An empty page gives an empty image.
OsdImage osd_image(const PageBitmap& page, int32_t dpi, int32_t max_side);

// The image turned by half a turn.
OsdImage osd_image_turned(const OsdImage& image);

// The folder that holds osd.traineddata: $TESSDATA_PREFIX when it is set (or its tessdata/
// subfolder), else Debian's /usr/share/tesseract-ocr/5/tessdata or .../4.00/tessdata.
// tessdata_prefix is the variable's value (null when unset). Returns an empty string when
// none holds the model; *looked_in (when given) then lists the folders tried.
std::string find_tessdata_folder(const char* tessdata_prefix, std::string* looked_in = nullptr);

// Opens libtesseract (kTesseractLibrary) once per process and finds the OSD model. Returns
// an empty string when Tesseract can be asked, otherwise why not, as a sentence that names
// the packages to install. Safe to call from several threads.
std::string prepare_tesseract_osd();

// Why the shared object of that name cannot serve as libtesseract (it cannot be opened, or
// lacks a function of the C interface that is used here), or an empty string when it can.
// Leaves nothing open that was not open before.
std::string check_tesseract_library(const char* library);

// Asks Tesseract about the image on this thread's own Tesseract instance (made at its first
// use, kept until the thread ends; instances of different threads run at the same time).
// prepare_tesseract_osd must have succeeded. Returns false with error set when Tesseract
// cannot be started; a page with too little text is an answer with answered false.
bool ask_tesseract_osd(const OsdImage& image, OsdAnswer* answer, std::string* error);

// Whether libtesseract has been opened in this process.
bool tesseract_library_loaded();

}  // namespace cli

#endif  // ORVANE_CLI_TESSERACT_OSD_H
