/*
 * Reads what a PDF page draws and works out how its one image, when that is all the page shows,
 * appears on screen. ContentWalker receives qpdf's parsed content objects and follows q, Q and cm
 * to track the current matrix. It counts images, text and paintings into one PageContent, and it
 * recurses into form XObjects with a shared object budget and a set of the forms being walked.
 * read_page_content then measures how much of the crop box the last image covers, and
 * is_scanned_page judges the tally. screen_placement turns that image's matrix and the page
 * rotation into screen steps, and displayed_image uses them to redraw the pixels as a viewer shows
 * them.
 */
#include "pdf_page_layout.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace cli {
namespace {

// Form XObjects drawn inside form XObjects: deeper nesting is not followed (and a form that
// draws itself ends there).
constexpr int kMaxFormDepth = 8;
// Objects (operands and operators) read from one page's content, forms included; a page
// with more is no single scanned image and is rendered.
constexpr long kMaxContentObjects = 2'000'000;
// The depth of q ... Q nesting kept; deeper saves are counted but not stored.
constexpr size_t kMaxSavedStates = 1024;
// Levels of the page tree walked up for an inherited /Rotate.
constexpr int kMaxTreeDepth = 64;

// The part of the graphics state the walk needs: the current matrix for placing images, and the
// text render mode so that mode 3 text is not counted.
struct GraphicsState {
  PdfMatrix ctm;
  int text_render_mode = 0;
};

// Path painting and sh only; n, which ends a path without painting, is not in the set, so clipping
// paths count as nothing.
bool is_painting(const std::string& op) {
  static const std::set<std::string> kPaintings = {"f", "F", "f*", "B", "B*", "b", "b*",
                                                   "S", "s", "sh"};
  return kPaintings.count(op) != 0;
}

bool is_text_showing(const std::string& op) {
  return op == "Tj" || op == "TJ" || op == "'" || op == "\"";
}

// One walker per content stream: the page's, then one more per form drawn, each starting from a
// copy of the state at its Do. All walkers of a page write into one PageContent and share the
// object counter and the set of open forms, so the limits hold for the page as a whole.
class ContentWalker : public QPDFObjectHandle::ParserCallbacks {
 public:
  ContentWalker(PageContent* content, QPDFObjectHandle resources, const GraphicsState& start,
                int depth, long* objects, std::set<QPDFObjGen>* forms_open)
      : content_(content),
        resources_(resources),
        state_(start),
        depth_(depth),
        objects_(objects),
        forms_open_(forms_open) {}

  void handleObject(QPDFObjectHandle object) override {
    // The counter is shared, so a form drawn many times adds its objects each time toward
    // kMaxContentObjects.
    if (++*objects_ > kMaxContentObjects) {
      content_->complete = false;
      terminateParsing();
    }
    // Inline images are only counted; is_scanned_page refuses any page with one, so their
    // placement is never needed.
    if (object.isInlineImage()) {
      ++content_->inline_images;
      operands_.clear();
      return;
    }
    if (!object.isOperator()) {
      // At most 16 operands are kept; cm, Tr and Do need exactly 6 or 1, so an operator given too
      // many fails the size checks below and is ignored.
      if (operands_.size() < 16) operands_.push_back(object);
      return;
    }
    operate(object.getOperatorValue());
    operands_.clear();
  }

  void handleEOF() override {}

 private:
  void operate(const std::string& op) {
    if (op == "q") {
      // Saves past kMaxSavedStates are only counted, so the matching Q pops nothing stored and
      // later Q operators still pair with their own q.
      if (saved_.size() < kMaxSavedStates) saved_.push_back(state_);
      else ++lost_saves_;
    } else if (op == "Q") {
      if (lost_saves_ > 0) {
        --lost_saves_;
      } else if (!saved_.empty()) {
        state_ = saved_.back();
        saved_.pop_back();
      }
    } else if (op == "cm") {
      PdfMatrix m;
      // The new matrix is applied before the current one: cm 2 0 0 2 0 0 on a ctm that moves by
      // (10, 20) gives a = d = 2, e = 10, f = 20.
      if (matrix_operands(&m)) state_.ctm = concat(m, state_.ctm);
    } else if (op == "Tr") {
      if (operands_.size() == 1 && operands_[0].isInteger()) {
        state_.text_render_mode = static_cast<int>(operands_[0].getIntValue());
      }
    } else if (is_text_showing(op)) {
      // Mode 3 is the only mode excluded; every other render mode counts as visible text.
      if (state_.text_render_mode != 3) ++content_->visible_text;
    } else if (is_painting(op)) {
      ++content_->paintings;
    } else if (op == "Do") {
      if (operands_.size() == 1 && operands_[0].isName()) draw(operands_[0].getName());
    }
  }

  // Anything but exactly six finite numbers returns false and leaves m untouched, so that cm
  // changes nothing.
  bool matrix_operands(PdfMatrix* m) {
    if (operands_.size() != 6) return false;
    double v[6];
    for (size_t i = 0; i < 6; ++i) {
      QPDFObjectHandle operand = operands_[i];
      if (!operand.isNumber()) return false;
      v[i] = operand.getNumericValue();
      if (!std::isfinite(v[i])) return false;
    }
    *m = PdfMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
    return true;
  }

  // Resolves a Do name in the current resources. Each image overwrites the recorded handle and
  // matrix, so with several images the last one wins. A form is walked with its /Matrix applied
  // before the current matrix, and with its own /Resources or the caller's when it has none.
  void draw(const std::string& name) {
    if (!resources_.isDictionary()) return;
    QPDFObjectHandle xobjects = resources_.getKey("/XObject");
    if (!xobjects.isDictionary()) return;
    QPDFObjectHandle xobject = xobjects.getKey(name);
    if (!xobject.isStream()) return;
    QPDFObjectHandle dict = xobject.getDict();
    QPDFObjectHandle subtype = dict.getKey("/Subtype");
    if (!subtype.isName()) return;
    if (subtype.getName() == "/Image") {
      ++content_->images;
      content_->image = xobject;
      content_->image_matrix = state_.ctm;
      return;
    }
    // A form past kMaxFormDepth marks the content incomplete, which is_scanned_page refuses;
    // XObjects of any other subtype are ignored.
    if (subtype.getName() != "/Form" || depth_ >= kMaxFormDepth) {
      if (subtype.getName() == "/Form") content_->complete = false;
      return;
    }
    // A form already open higher up, one that draws itself directly or through others, is skipped.
    // The entry is erased after the walk, so the same form drawn again later is walked again.
    if (!forms_open_->insert(xobject.getObjGen()).second) return;
    GraphicsState inner = state_;
    QPDFObjectHandle matrix = dict.getKey("/Matrix");
    if (matrix.isArray() && matrix.getArrayNItems() == 6) {
      const QPDFObjectHandle::Matrix m = matrix.getArrayAsMatrix();
      inner.ctm = concat(PdfMatrix{m.a, m.b, m.c, m.d, m.e, m.f}, state_.ctm);
    }
    QPDFObjectHandle form_resources = dict.getKey("/Resources");
    ContentWalker walker(content_, form_resources.isDictionary() ? form_resources : resources_,
                         inner, depth_ + 1, objects_, forms_open_);
    xobject.parseAsContents(&walker);
    forms_open_->erase(xobject.getObjGen());
  }

  PageContent* content_;
  QPDFObjectHandle resources_;
  GraphicsState state_;
  std::vector<GraphicsState> saved_;
  size_t lost_saves_ = 0;
  std::vector<QPDFObjectHandle> operands_;
  int depth_;
  long* objects_;
  std::set<QPDFObjGen>* forms_open_;
};

// The unit of a screen direction: (+-1, 0) or (0, +-1) after the larger component.
void axis_of(double x, double y, int* dx, int* dy) {
  // Ties go to x: a direction of (5, 5) gives (1, 0). The caller passes only non-zero vectors, so
  // the chosen component is never 0.
  if (std::fabs(x) >= std::fabs(y)) {
    *dx = x > 0 ? 1 : -1;
    *dy = 0;
  } else {
    *dx = 0;
    *dy = y > 0 ? 1 : -1;
  }
}

// Absolute area, whichever corners the box lists first; 0 when it is not a rectangle, which
// read_page_content treats as no cover.
double area_of(QPDFObjectHandle box) {
  if (!box.isRectangle()) return 0.0;
  const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
  return std::fabs((r.urx - r.llx) * (r.ury - r.lly));
}

}  // namespace

// Row vector times m times n: concat({2,0,0,2,0,0}, {0,1,-1,0,0,0}) scales and then turns, giving
// a = 0, b = 2, c = -2, d = 0.
PdfMatrix concat(const PdfMatrix& m, const PdfMatrix& n) {
  return PdfMatrix{m.a * n.a + m.b * n.c,       m.a * n.b + m.b * n.d,
                   m.c * n.a + m.d * n.c,       m.c * n.b + m.d * n.d,
                   m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

bool screen_placement(const PdfMatrix& ctm, int rotate, ScreenPlacement* placement) {
  // Only a to d are checked, because the translation e, f does not change directions.
  if (!std::isfinite(ctm.a) || !std::isfinite(ctm.b) || !std::isfinite(ctm.c) ||
      !std::isfinite(ctm.d)) {
    return false;
  }
  // One column to the right in the image is the unit square's x (a, b) on the page; one
  // row down is its -y, (-c, -d). The screen's y runs down, the page's up.
  double cx = ctm.a, cy = -ctm.b;
  double rx = -ctm.c, ry = ctm.d;
  // A zero column or row step has no direction.
  if ((cx == 0 && cy == 0) || (rx == 0 && ry == 0)) return false;
  ScreenPlacement p;
  axis_of(cx, cy, &p.column_dx, &p.column_dy);
  axis_of(rx, ry, &p.row_dx, &p.row_dy);
  // One step must be horizontal and the other vertical: (600, 0, 800, 0) gives columns (1, 0) and
  // rows (-1, 0), both horizontal, and is refused.
  if ((p.column_dx != 0) == (p.row_dx != 0)) return false;
  // A quarter turn clockwise on the screen takes (x, y) to (-y, x).
  const int quarters = ((rotate / 90) % 4 + 4) % 4;
  for (int q = 0; q < quarters; ++q) {
    // With /Rotate 90 the upright {1, 0, 0, 1} becomes {0, 1, -1, 0}: columns go down the screen
    // and rows go to the left.
    p = ScreenPlacement{-p.column_dy, p.column_dx, -p.row_dy, p.row_dx};
  }
  *placement = p;
  return true;
}

bool displayed_image(const imaging::Image& source, const ScreenPlacement& placement,
                     imaging::Image* shown) {
  const ScreenPlacement upright{1, 0, 0, 1};
  const ScreenPlacement half_turn{-1, 0, 0, -1};
  // A half turn maps rows onto rows, so both of these cases keep the source depth; every other
  // placement is redrawn bit by bit.
  if (placement == upright || placement == half_turn) {
    if (!shown->copy_from(source)) return false;
    if (placement == half_turn) shown->turn_half();
    return true;
  }
  imaging::Image bilevel;
  // One bit per pixel, so each pixel can be moved on its own.
  if (!bilevel.copy_from(source) || !bilevel.decrease_to_1bpp()) return false;
  const int w = bilevel.width(), h = bilevel.height();
  const bool transposed = placement.column_dx == 0;
  const int out_w = transposed ? h : w;
  const int out_h = transposed ? w : h;
  if (!shown->create(out_w, out_h, 1)) return false;
  shown->set_palette(bilevel.palette());
  // A transposed image swaps its resolutions along with its sides.
  shown->set_resolution(transposed ? bilevel.y_resolution() : bilevel.x_resolution(),
                        transposed ? bilevel.x_resolution() : bilevel.y_resolution());
  // Where pixel (0, 0) lands, and the steps of a column and a row.
  const int x0 = (placement.column_dx < 0 ? out_w - 1 : 0) + (placement.row_dx < 0 ? out_w - 1 : 0);
  const int y0 = (placement.column_dy < 0 ? out_h - 1 : 0) + (placement.row_dy < 0 ? out_h - 1 : 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = bilevel.row(y);
    for (int x = 0; x < w; ++x) {
      // Bits are read most significant first. Only set bits are written, so the rest of shown
      // keeps what create gave it, and the copied palette gives each bit its colour.
      if (((row[x / 8] >> (7 - x % 8)) & 1) == 0) continue;
      // For the clockwise quarter turn {0, 1, -1, 0} of a 3 x 2 image, x0 = 1 and y0 = 0: pixel
      // (0, 0) goes to (1, 0), and pixel (2, 1) goes to (1 + 0 - 1, 0 + 2 + 0) = (0, 2).
      const int tx = x0 + x * placement.column_dx + y * placement.row_dx;
      const int ty = y0 + x * placement.column_dy + y * placement.row_dy;
      shown->row(ty)[tx / 8] |= static_cast<uint8_t>(0x80 >> (tx % 8));
    }
  }
  return true;
}

// Looks at the page, then up its /Parent chain for at most kMaxTreeDepth levels. The first numeric
// /Rotate decides, and a value that is not a number is passed over.
int effective_rotation(QPDFObjectHandle page) {
  QPDFObjectHandle node = page;
  std::set<QPDFObjGen> seen;
  for (int depth = 0; depth < kMaxTreeDepth && node.isDictionary(); ++depth) {
    QPDFObjectHandle rotate = node.getKey("/Rotate");
    if (rotate.isNumber()) {
      const double value = rotate.getNumericValue();
      // Values that are not finite, or are beyond 1e9, read as 0. So do values that round to
      // something other than a multiple of 90: 180.0 gives 180 and 45 gives 0.
      if (!std::isfinite(value) || std::fabs(value) > 1e9) return 0;
      const long degrees = std::lround(value);
      if (degrees % 90 != 0) return 0;
      // Brought into 0..359: -90 gives (-90 + 360) % 360 = 270, and 450 gives 90.
      return static_cast<int>(((degrees % 360) + 360) % 360);
    }
    // An indirect node seen before means the /Parent chain loops, and the walk stops with 0.
    if (node.isIndirect() && !seen.insert(node.getObjGen()).second) break;
    node = node.getKey("/Parent");
  }
  return 0;
}

PageContent read_page_content(QPDFObjectHandle page) {
  PageContent content;
  try {
    QPDFPageObjectHelper helper(page);
    // Takes the inherited /Resources when the page has none of its own.
    QPDFObjectHandle resources = helper.getAttribute("/Resources", false);
    long objects = 0;
    std::set<QPDFObjGen> forms_open;
    ContentWalker walker(&content, resources, GraphicsState{}, 0, &objects, &forms_open);
    helper.parseContents(&walker);
    // Only the last image drawn is measured; with more than one image, is_scanned_page fails
    // anyway.
    if (content.images >= 1) {
      const QPDFObjectHandle::Rectangle box = helper.getCropBox(false, false).isRectangle()
                                                  ? helper.getCropBox(false, false).getArrayAsRectangle()
                                                  : QPDFObjectHandle::Rectangle();
      const double page_area = area_of(helper.getCropBox(false, false));
      const PdfMatrix& m = content.image_matrix;
      // The unit square's corners (0,0), (1,0), (0,1) and (1,1) mapped by the image's matrix.
      const double xs[4] = {m.e, m.a + m.e, m.c + m.e, m.a + m.c + m.e};
      const double ys[4] = {m.f, m.b + m.f, m.d + m.f, m.b + m.d + m.f};
      // The image's bounding box clipped to the crop box.
      const double left = std::max(*std::min_element(xs, xs + 4), std::min(box.llx, box.urx));
      const double right = std::min(*std::max_element(xs, xs + 4), std::max(box.llx, box.urx));
      const double bottom = std::max(*std::min_element(ys, ys + 4), std::min(box.lly, box.ury));
      const double top = std::min(*std::max_element(ys, ys + 4), std::max(box.lly, box.ury));
      // With a 600 x 800 crop box and an image drawn with (600, 0, 0, 400, 0, 0), the clipped box
      // is 600 x 400, a cover of 0.5. A crop box that is not a rectangle gives page_area 0 and
      // leaves the cover at 0.
      if (page_area > 0 && right > left && top > bottom) {
        content.image_cover = (right - left) * (top - bottom) / page_area;
      }
    }
  } catch (const std::exception&) {
    // Any error thrown while parsing keeps the counts read so far but marks the content
    // incomplete, which is_scanned_page refuses.
    content.complete = false;
  }
  return content;
}

bool is_scanned_page(const PageContent& content) {
  // Every condition must hold, and the last one checks that the handle kept is a stream.
  return content.complete && content.images == 1 && content.inline_images == 0 &&
         content.visible_text == 0 && content.paintings <= kMaxScanPaintings &&
         content.image_cover >= kMinScanCover && QPDFObjectHandle(content.image).isStream();
}

}  // namespace cli
