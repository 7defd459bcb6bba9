/*
 * Loads libtesseract at run time, binds the few C functions it needs, and asks the library for a
 * page's orientation. prepare_tesseract_osd runs once per process. It fills the shared Process
 * state with the bound functions, the model folder and any problem. ask_tesseract_osd refuses to
 * run unless that step succeeded; otherwise it gets or makes this thread's instance under the init
 * mutex, hands it an OsdImage, and clears the instance afterwards. osd_image turns a bottom-up
 * PageBitmap into the top-down bilevel or grey layout the library reads, and osd_image_turned
 * gives that image turned by half a turn. After a successful prepare the library handle is kept
 * open, because thread-local instances are ended through its functions when their threads exit.
 */
#include "tesseract_osd.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace cli {
namespace {

// The few functions of libtesseract's C interface (tesseract/capi.h) that are used, declared
// here so that the build needs neither the library nor its headers. BOOL is int there, and
// TessPageSegMode an enum passed as int.
struct TessBaseApi;
using CreateFn = TessBaseApi* (*)();
using DeleteFn = void (*)(TessBaseApi*);
using SetVariableFn = int (*)(TessBaseApi*, const char* name, const char* value);
using Init3Fn = int (*)(TessBaseApi*, const char* datapath, const char* language);
using SetPageSegModeFn = void (*)(TessBaseApi*, int mode);
using SetImageFn = void (*)(TessBaseApi*, const unsigned char* data, int width, int height,
                            int bytes_per_pixel, int bytes_per_line);
using SetSourceResolutionFn = void (*)(TessBaseApi*, int ppi);
using DetectOrientationScriptFn = int (*)(TessBaseApi*, int* orient_deg, float* orient_conf,
                                          const char** script_name, float* script_conf);

// Given to each new instance in get, so Tesseract runs only orientation and script detection on
// it.
constexpr int kPageSegOsdOnly = 0;  // PSM_OSD_ONLY

// Filled by open_tesseract, which fails unless every pointer is bound, so code after a successful
// open calls them without null checks.
struct TesseractApi {
  CreateFn create = nullptr;
  DeleteFn destroy = nullptr;  // TessBaseAPIDelete
  DeleteFn end = nullptr;      // TessBaseAPIEnd
  DeleteFn clear = nullptr;    // TessBaseAPIClear: drops the image and results
  SetVariableFn set_variable = nullptr;
  Init3Fn init = nullptr;
  SetPageSegModeFn set_page_seg_mode = nullptr;
  SetImageFn set_image = nullptr;
  SetSourceResolutionFn set_source_resolution = nullptr;
  DetectOrientationScriptFn detect_orientation_script = nullptr;
};

// Records a failed name only while missing is still empty, so the error names the first absent
// function while the rest are still tried; e.g. if Clear and Init3 are both absent, missing
// becomes TessBaseAPIClear.
template <typename Function>
bool bind(void* library, const char* name, Function* function, std::string* missing) {
  *function = reinterpret_cast<Function>(dlsym(library, name));
  if (*function == nullptr && missing->empty()) *missing = name;
  return *function != nullptr;
}

// Opens the library and binds every function. Returns the library handle (to keep, or to
// close) or null with problem set.
void* open_tesseract(const char* name, TesseractApi* api, std::string* problem) {
  // RTLD_NOW resolves the library's own symbols here, so a broken install fails at once rather
  // than at a later call; RTLD_LOCAL keeps its symbols out of the global namespace.
  void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    *problem = "libtesseract is not installed (apt-get install libtesseract5 tesseract-ocr-osd)";
    return nullptr;
  }
  std::string missing;
  bind(library, "TessBaseAPICreate", &api->create, &missing);
  bind(library, "TessBaseAPIDelete", &api->destroy, &missing);
  bind(library, "TessBaseAPIEnd", &api->end, &missing);
  bind(library, "TessBaseAPIClear", &api->clear, &missing);
  bind(library, "TessBaseAPISetVariable", &api->set_variable, &missing);
  bind(library, "TessBaseAPIInit3", &api->init, &missing);
  bind(library, "TessBaseAPISetPageSegMode", &api->set_page_seg_mode, &missing);
  bind(library, "TessBaseAPISetImage", &api->set_image, &missing);
  bind(library, "TessBaseAPISetSourceResolution", &api->set_source_resolution, &missing);
  bind(library, "TessBaseAPIDetectOrientationScript", &api->detect_orientation_script, &missing);
  // One unbound function makes the whole library unusable. It is closed again, and any pointers
  // already bound in api must not be used.
  if (!missing.empty()) {
    *problem = std::string(name) + " has no " + missing +
               ": it is not a libtesseract that can detect orientation (apt-get install "
               "libtesseract5)";
    dlclose(library);
    return nullptr;
  }
  return library;
}

// The process-wide state: the library stays open for the life of the process, since every
// thread's instance is released through it when the thread ends.
struct Process {
  // Makes the preparation in prepare_tesseract_osd run once; later calls only read problem.
  std::once_flag prepared;
  std::string problem;
  TesseractApi api;
  std::string tessdata;
  // Set once the library is open and bound, even if the model folder is then not found;
  // ask_tesseract_osd needs it true and problem empty.
  bool loaded = false;
  // Held while an instance is made: Tesseract reads its model and sets process-wide
  // parameters then. Asking an instance needs no lock.
  std::mutex init_mutex;
};

// A function-local static, built on first call with initialisation the language makes thread-safe.
Process& process() {
  static Process state;
  return state;
}

// This thread's Tesseract instance, made at its first use and ended with the thread.
class ThreadInstance {
 public:
  ThreadInstance() = default;
  ThreadInstance(const ThreadInstance&) = delete;
  ThreadInstance& operator=(const ThreadInstance&) = delete;
  // Only holds a handle if get succeeded, which needed the bound functions; ends and then deletes
  // the instance through them.
  ~ThreadInstance() {
    if (handle_ == nullptr) return;
    const TesseractApi& api = process().api;
    api.end(handle_);
    api.destroy(handle_);
  }

  // Returns the cached instance, or makes one: create, send debug output away, load the osd model
  // from state.tessdata, and set OSD-only mode. On any failure handle_ stays null, so the next
  // call tries again.
  TessBaseApi* get(std::string* error) {
    if (handle_ != nullptr) return handle_;
    Process& state = process();
    const TesseractApi& api = state.api;
    std::lock_guard<std::mutex> hold(state.init_mutex);
    TessBaseApi* handle = api.create();
    if (handle == nullptr) {
      *error = "Tesseract could not be started (out of memory?)";
      return nullptr;
    }
    // Tesseract's own messages (resolution estimates, "too few characters") would mix with
    // the tool's on standard error.
    api.set_variable(handle, "debug_file", "/dev/null");
    // A nonzero result means the model could not be loaded; the half-made instance is deleted.
    if (api.init(handle, state.tessdata.c_str(), "osd") != 0) {
      api.destroy(handle);
      *error = "Tesseract could not read " + state.tessdata + "/" + kOsdModelFile;
      return nullptr;
    }
    api.set_page_seg_mode(handle, kPageSegOsdOnly);
    handle_ = handle;
    return handle_;
  }

  // Drops the page and results after each question so the instance holds no image between calls;
  // does nothing on a thread without an instance.
  void clear() const {
    if (handle_ != nullptr) process().api.clear(handle_);
  }

 private:
  TessBaseApi* handle_ = nullptr;
};

// One instance per thread, destroyed when the thread ends; no two threads share an instance, so
// asking needs no lock.
thread_local ThreadInstance this_thread_instance;

// Dots per inch outside this range are taken as unknown.
constexpr int32_t kMinCredibleDpi = 50;
constexpr int32_t kMaxCredibleDpi = 4800;

// E.g. 300 stays 300, while 30 or 9600 become 0, which osd_image passes on as unknown.
int32_t credible_dpi(int32_t dpi) {
  return dpi >= kMinCredibleDpi && dpi <= kMaxCredibleDpi ? dpi : 0;
}

const uint8_t* page_row(const PageBitmap& page, int32_t row) {
  // The row is widened to ptrdiff_t before the multiply, so large pages do not overflow 32-bit
  // arithmetic.
  return page.first_row + static_cast<ptrdiff_t>(row) * page.stride;
}

// The page at its size, one bit a pixel, 1 for paper.
void copy_bilevel(const PageBitmap& page, OsdImage* image) {
  // Output row y is page row rows-1-y, because the page keeps row 0 at the bottom and Tesseract
  // reads the top row first; bytes are copied or inverted so that 1 means paper.
  const int32_t bytes = (page.width + 7) / 8;
  image->bytes_per_pixel = 0;
  image->bytes_per_line = bytes;
  image->pixels.resize(static_cast<size_t>(bytes) * static_cast<size_t>(page.rows));
  // Sets the unused low bits of each row's last byte to paper. E.g. width 13: bytes 2, 13 % 8 = 5,
  // pad 0xFF >> 5 = 0x07.
  const uint8_t pad = page.width % 8 == 0 ? 0 : static_cast<uint8_t>(0xFF >> (page.width % 8));
  for (int32_t y = 0; y < page.rows; ++y) {
    const uint8_t* source = page_row(page, page.rows - 1 - y);
    uint8_t* target = image->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(bytes);
    for (int32_t k = 0; k < bytes; ++k) {
      target[k] = page.ink_is_zero ? source[k] : static_cast<uint8_t>(~source[k]);
    }
    target[bytes - 1] |= pad;
  }
}

// The page reduced by factor: each pixel the grey of the share of ink in its block.
void reduce_to_grey(const PageBitmap& page, int32_t factor, OsdImage* image) {
  image->bytes_per_pixel = 1;
  // Grey rows are one byte a pixel with no padding, so a line is exactly width bytes.
  image->bytes_per_line = image->width;
  image->pixels.assign(static_cast<size_t>(image->width) * static_cast<size_t>(image->height), 255);
  const uint8_t blank = page.ink_is_zero ? 0xFF : 0x00;
  const int32_t bytes = (page.width + 7) / 8;
  // Ink counts for each output column, summed over the block's source rows and reset for each
  // output row.
  std::vector<int32_t> ink(static_cast<size_t>(image->width));
  for (int32_t out_y = 0; out_y < image->height; ++out_y) {
    std::fill(ink.begin(), ink.end(), 0);
    const int32_t first = out_y * factor;
    // The last block row, like the last block column, may be short when rows or width are not
    // multiples of factor.
    const int32_t last = std::min(page.rows, first + factor);
    for (int32_t y = first; y < last; ++y) {
      const uint8_t* source = page_row(page, page.rows - 1 - y);
      for (int32_t k = 0; k < bytes; ++k) {
        // XOR with blank makes 1 mean ink, whatever the page's polarity.
        const uint8_t byte = source[k] ^ blank;  // 1 bits are ink now
        if (byte == 0) continue;
        for (int32_t bit = 0; bit < 8; ++bit) {
          const int32_t x = 8 * k + bit;
          if (x < page.width && (byte & (0x80 >> bit)) != 0) ++ink[static_cast<size_t>(x / factor)];
        }
      }
    }
    uint8_t* target = image->pixels.data() + static_cast<size_t>(out_y) * static_cast<size_t>(image->width);
    for (int32_t out_x = 0; out_x < image->width; ++out_x) {
      // Uses the block's real pixel count, so short edge blocks are not darkened by missing
      // pixels. E.g. width 10, factor 4, out_x 2: columns 2; with 4 rows and 3 ink pixels, area 8,
      // grey 255 - (765+4)/8 = 159.
      const int32_t columns = std::min(page.width, (out_x + 1) * factor) - out_x * factor;
      const int32_t area = columns * (last - first);
      const int32_t count = ink[static_cast<size_t>(out_x)];
      target[out_x] = static_cast<uint8_t>(255 - (255 * count + area / 2) / area);
    }
  }
}

}  // namespace

OsdImage osd_image(const PageBitmap& page, int32_t dpi, int32_t max_side) {
  OsdImage image;
  // Returns the default image, 0 by 0, which ask_tesseract_osd answers with answered false without
  // calling Tesseract.
  if (page.first_row == nullptr || page.width <= 0 || page.rows <= 0 || max_side <= 0) return image;
  const int32_t long_side = std::max(page.width, page.rows);
  // The smallest whole factor that brings the long side within max_side, by ceiling division. E.g.
  // 14032 with max 7500 gives factor 2 (7016 pixels); 7016 gives factor 1.
  const int32_t factor = (long_side + max_side - 1) / max_side;
  image.width = (page.width + factor - 1) / factor;
  image.height = (page.rows + factor - 1) / factor;
  // Rounded division, e.g. 1200 dpi at factor 2 becomes 600.
  image.dpi = credible_dpi(dpi) == 0 ? 0 : (dpi + factor / 2) / factor;
  if (factor == 1) {
    copy_bilevel(page, &image);
  } else {
    reduce_to_grey(page, factor, &image);
  }
  return image;
}

OsdImage osd_image_turned(const OsdImage& image) {
  // The copy supplies the size, line length and buffer; each row is then rewritten from the
  // mirrored source row.
  OsdImage turned = image;
  const auto line = [](const OsdImage& of, int32_t y) {
    return of.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(of.bytes_per_line);
  };
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* source = line(image, image.height - 1 - y);
    uint8_t* target = turned.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(turned.bytes_per_line);
    if (image.bytes_per_pixel == 1) {
      // Grey rows reverse byte by byte.
      std::reverse_copy(source, source + image.width, target);
      continue;
    }
    // Bit order within a byte rules out reversing bytes, so the row starts all paper and each ink
    // bit (0) is cleared at its mirrored place, leaving the padding as paper.
    std::fill(target, target + turned.bytes_per_line, uint8_t{0xFF});  // paper, padding too
    for (int32_t x = 0; x < image.width; ++x) {
      const int32_t from = image.width - 1 - x;
      if (((source[from / 8] >> (7 - from % 8)) & 1) == 0) {
        target[x / 8] = static_cast<uint8_t>(target[x / 8] & ~(0x80 >> (x % 8)));
      }
    }
  }
  return turned;
}

std::string find_tessdata_folder(const char* tessdata_prefix, std::string* looked_in) {
  namespace fs = std::filesystem;
  std::vector<fs::path> folders;
  if (tessdata_prefix != nullptr && *tessdata_prefix != '\0') {
    folders.push_back(tessdata_prefix);
    folders.push_back(fs::path(tessdata_prefix) / "tessdata");
  }
  folders.push_back("/usr/share/tesseract-ocr/5/tessdata");
  folders.push_back("/usr/share/tesseract-ocr/4.00/tessdata");
  std::string tried;
  for (const fs::path& folder : folders) {
    std::error_code ec;
    // error_code keeps unreadable folders from throwing; the first folder holding the model wins,
    // normalised lexically.
    if (fs::is_regular_file(folder / kOsdModelFile, ec)) return folder.lexically_normal().string();
    tried += (tried.empty() ? "" : ", ") + folder.string();
  }
  // Written only when no folder matched.
  if (looked_in != nullptr) *looked_in = tried;
  return "";
}

std::string check_tesseract_library(const char* library) {
  TesseractApi api;
  std::string problem;
  // Opens into a throwaway api and closes at once, so the check only reports.
  void* handle = open_tesseract(library, &api, &problem);
  if (handle != nullptr) dlclose(handle);
  return problem;
}

std::string prepare_tesseract_osd() {
  Process& state = process();
  // Runs once even when it fails, so a failure is stored and returned to every later caller
  // without retrying.
  std::call_once(state.prepared, [&state] {
    if (open_tesseract(kTesseractLibrary, &state.api, &state.problem) == nullptr) return;
    // Set before the model search, so it can be true while problem is not empty.
    state.loaded = true;
    std::string looked_in;
    state.tessdata = find_tessdata_folder(std::getenv("TESSDATA_PREFIX"), &looked_in);
    if (state.tessdata.empty()) {
      state.problem = std::string(kOsdModelFile) + " is in none of " + looked_in +
                      " (apt-get install tesseract-ocr-osd, or set TESSDATA_PREFIX to the "
                      "folder that holds it)";
    }
  });
  return state.problem;
}

bool ask_tesseract_osd(const OsdImage& image, OsdAnswer* answer, std::string* error) {
  *answer = OsdAnswer{};
  const Process& state = process();
  if (!state.loaded || !state.problem.empty()) {
    *error = "Tesseract was not prepared";
    return false;
  }
  // An empty image is a valid question with the default, unanswered result.
  if (image.width <= 0 || image.height <= 0) return true;
  TessBaseApi* handle = this_thread_instance.get(error);
  if (handle == nullptr) return false;
  state.api.set_image(handle, image.pixels.data(), image.width, image.height,
                      image.bytes_per_pixel, image.bytes_per_line);
  // Without a credible dpi none is set, and Tesseract estimates it.
  if (image.dpi > 0) state.api.set_source_resolution(handle, image.dpi);
  int degrees = 0;
  float confidence = 0.0f;
  const char* script = nullptr;
  float script_confidence = 0.0f;
  // Zero means too little text was found, which leaves answered false; the instance is cleared in
  // either case.
  if (state.api.detect_orientation_script(handle, &degrees, &confidence, &script,
                                          &script_confidence) != 0) {
    answer->answered = true;
    answer->degrees = degrees;
    answer->confidence = confidence;
    // The name belongs to Tesseract's table of scripts (not to be freed).
    if (script != nullptr) answer->script = script;
    answer->script_confidence = script_confidence;
  }
  this_thread_instance.clear();
  return true;
}

// True after a successful open, even if the model was not found.
bool tesseract_library_loaded() { return process().loaded; }

}  // namespace cli
