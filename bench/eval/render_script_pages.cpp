// Renders an evaluation set of upright bilevel pages of real text in many scripts through
// a real text layout engine (Pango with HarfBuzz shaping, Debian's Noto and DejaVu fonts).
//
//   render_script_pages TEXT_DIR OUT_DIR [PAGES_PER_LANGUAGE [SEED [--scan-like] [--more-faces]
//                       [--more-kinds] [--small-print] [--vertical]]]
//
// TEXT_DIR holds one file per language (xx.txt: a "# name" line, then one paragraph a
// line). For every language it writes PAGES_PER_LANGUAGE (default 12) raw PBM pages with
// varied layout (one or two columns, justified or ragged, headings, indents), resolution
// (300, 150 or 100 dpi), mild skew, blur before thresholding and specks, and a manifest
// OUT_DIR/manifest.tsv: file, language, script, dpi, layout notes, truth (always 0: the
// pages are upright; evaluations turn them themselves). SEED (default 0) picks another
// draw of sizes, skews, thresholds and paragraphs: a set to tune on and a set to check on.
// --scan-like draws pages that look more like real scans: 75 to 400 dpi, typewriter and
// blackletter faces for Latin text, all capitals, title pages of a few large lines, ruled
// tables of words and figures, rubber stamps, dark scanner borders, bleed-through from the
// other side of the leaf, salt-and-pepper noise, a threshold that drifts across the page
// (uneven light) and a camera's perspective. --more-faces adds more faces for alphabets with
// case (the URW book, newspaper and typewriter faces), italics and bold bodies; --more-kinds
// adds till receipts and more blackletter (with --more-faces); --small-print sets every page in
// small print at a low resolution (75, 100 or 150 dpi; letters of about 8 to 16 pixels), as
// old faxes, receipts and pages scanned for the screen are; --vertical sets half the Japanese
// and Chinese pages in vertical writing (columns read top to bottom, right to left).
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Language {
  std::string code;
  std::string name;
  std::string script;
  bool right_to_left = false;
  bool break_anywhere = false;  // CJK: lines break between characters
  std::vector<std::string> fonts;
  std::vector<std::string> paragraphs;
};

struct Variant {
  int dpi = 300;
  int columns = 1;
  bool justify = true;
  bool heading = true;
  bool indent = true;
  double point_size = 11;
  double skew_degrees = 0;
  int blur_passes = 0;
  int threshold = 128;
  int specks = 0;
  std::string font;
  // Scan-like degradations (--scan-like).
  bool all_caps = false;
  bool italic = false;        // the body in italics (--more-faces)
  bool bold_body = false;     // the body in bold (--more-faces)
  bool title_page = false;    // a few large lines, centred
  bool table_page = false;    // a ruled table of short entries and figures under the heading
  bool stamp = false;         // a rubber stamp's frame and words at an angle over the text
  bool receipt = false;       // a till receipt: a narrow strip of short lines, each a few
                              // words and a price, in a typewriter face (--more-kinds)
  bool vertical = false;      // vertical writing (--vertical): lines run down the page, the
                              // first at the right, the letters upright
  double keystone = 0;        // a camera's perspective: the top edge shrinks by this share
  unsigned extra_seed = 0;    // draws of the table and the stamp (apart from the page's own
                              // draws, so that adding them left earlier seeds' pages as they were)
  int salt_pepper = 0;        // isolated pixels flipped, per million
  int threshold_drift = 0;    // the threshold rises by this much from one side to the other
  double border = 0;          // dark scanner border, in inches, along the left or right edge
  bool border_left = false;
  double bleed = 0;           // coverage of the mirrored other side of the leaf, 0 to 1
};

std::string script_of(const std::string& code) {
  if (code == "ru" || code == "uk" || code == "sr") return "Cyrillic";
  if (code == "el" || code == "grc") return "Greek";
  if (code == "ar" || code == "fa") return "Arabic";
  if (code == "he") return "Hebrew";
  if (code == "ja") return "Japanese";
  if (code == "zh") return "Chinese";
  if (code == "ko") return "Korean";
  if (code == "hi") return "Devanagari";
  if (code == "bn") return "Bengali";
  if (code == "kn") return "Kannada";
  if (code == "ta") return "Tamil";
  if (code == "hy") return "Armenian";
  if (code == "th") return "Thai";
  return "Latin";
}

std::vector<std::string> fonts_of(const std::string& script) {
  if (script == "Arabic") return {"Noto Naskh Arabic", "Noto Sans Arabic"};
  if (script == "Hebrew") return {"Noto Serif Hebrew", "Noto Sans Hebrew"};
  if (script == "Japanese") return {"Noto Serif CJK JP", "Noto Sans CJK JP"};
  if (script == "Chinese") return {"Noto Serif CJK SC", "Noto Sans CJK SC"};
  if (script == "Korean") return {"Noto Serif CJK KR", "Noto Sans CJK KR"};
  for (const char* indic : {"Devanagari", "Bengali", "Kannada", "Tamil", "Armenian", "Thai"})
    if (script == indic) return {std::string("Noto Serif ") + indic, std::string("Noto Sans ") + indic};
  return {"Noto Serif", "Noto Sans", "DejaVu Serif", "DejaVu Sans"};
}

bool load_language(const fs::path& file, Language* language) {
  std::ifstream in(file);
  if (!in) return false;
  language->code = file.stem().string();
  language->script = script_of(language->code);
  language->right_to_left = language->script == "Arabic" || language->script == "Hebrew";
  language->break_anywhere = language->script == "Japanese" || language->script == "Chinese";
  language->fonts = fonts_of(language->script);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] == '#') {
      language->name = line.substr(line.find_first_not_of("# "));
      continue;
    }
    language->paragraphs.push_back(line);
  }
  return !language->paragraphs.empty();
}

// The text as the page shows it: in capitals on an all-capitals page.
std::string shown_text(const Variant& variant, const std::string& text) {
  if (!variant.all_caps) return text;
  gchar* upper = g_utf8_strup(text.c_str(), -1);
  std::string result(upper);
  g_free(upper);
  return result;
}

PangoLayout* make_layout(cairo_t* cr, const Language& language, const Variant& variant, double size,
                         bool bold, int width_px, const std::string& raw_text, bool indent) {
  const std::string text = shown_text(variant, raw_text);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoContext* context = pango_layout_get_context(layout);
  pango_cairo_context_set_resolution(context, variant.dpi);
  if (variant.vertical) {
    // The page is drawn turned a quarter (see render_page): the glyphs take their gravity from
    // that turn, so that CJK characters stand upright in the columns.
    pango_context_set_base_gravity(context, PANGO_GRAVITY_AUTO);
    pango_context_set_gravity_hint(context, PANGO_GRAVITY_HINT_NATURAL);
    pango_layout_context_changed(layout);
  }
  PangoFontDescription* font = pango_font_description_from_string(variant.font.c_str());
  pango_font_description_set_size(font, static_cast<int>(size * PANGO_SCALE));
  if (bold || variant.bold_body) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  if (variant.italic) pango_font_description_set_style(font, PANGO_STYLE_ITALIC);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_width(layout, width_px * PANGO_SCALE);
  pango_layout_set_wrap(layout, language.break_anywhere ? PANGO_WRAP_WORD_CHAR : PANGO_WRAP_WORD);
  pango_layout_set_auto_dir(layout, TRUE);
  pango_layout_set_justify(layout, variant.justify && !bold);
  if (indent) pango_layout_set_indent(layout, static_cast<int>(size * 2 * variant.dpi / 72.0 * PANGO_SCALE));
  pango_layout_set_text(layout, text.c_str(), -1);
  return layout;
}

// Draws the lines of layout from top y in the column, as far as they fit above bottom.
// Returns the y below the last drawn line, or -1 when not even one line fit.
double draw_lines(cairo_t* cr, PangoLayout* layout, double x, double y, double bottom) {
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  double drawn_to = -1;
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    double line_top = y + logical.y / double(PANGO_SCALE);
    double line_bottom = line_top + logical.height / double(PANGO_SCALE);
    if (line_bottom > bottom) break;
    double baseline = y + pango_layout_iter_get_baseline(iter) / double(PANGO_SCALE);
    cairo_move_to(cr, x + logical.x / double(PANGO_SCALE), baseline);
    pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(iter));
    drawn_to = line_bottom;
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  return drawn_to;
}

// The next two words of words from *at (four characters for scripts without spaces, three
// bytes each), from the start again when the text runs out; *at moves past them.
std::string next_words(const Language& language, const std::string& words, size_t* at) {
  size_t end = *at;
  for (int w = 0; w < (language.break_anywhere ? 1 : 2) && end != std::string::npos; ++w)
    end = words.find(' ', end + 1);
  if (language.break_anywhere) end = std::min(words.size(), *at + 3 * 4);
  if (end == std::string::npos || end <= *at) {
    *at = 0;
    end = std::min<size_t>(words.size(), 12);
  }
  std::string text = words.substr(*at, end - *at);
  *at = end >= words.size() ? 0 : end;
  return text;
}

// Renders one page as 8-bit ink coverage (0 paper, 255 ink).
std::vector<uint8_t> render_page(const Language& language, const Variant& variant, std::mt19937& random,
                                 int* width_out, int* height_out) {
  // A receipt is a strip of thermal paper 80 mm wide.
  const int width = static_cast<int>(std::lround((variant.receipt ? 3.15 : 8.27) * variant.dpi));
  const int height = static_cast<int>(std::lround((variant.receipt ? 7.5 : 11.69) * variant.dpi));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_translate(cr, width / 2.0, height / 2.0);
  cairo_rotate(cr, variant.skew_degrees * M_PI / 180.0);
  cairo_translate(cr, -width / 2.0, -height / 2.0);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  // Vertical writing is laid out as horizontal lines on a page of the turned size, drawn
  // turned a quarter clockwise: layout point (u, v) lands at (width - v, u), so lines run
  // down the page, the first at the right edge.
  if (variant.vertical) {
    cairo_translate(cr, width, 0);
    cairo_rotate(cr, M_PI / 2);
  }
  const int page_width = variant.vertical ? height : width;   // of the layout
  const int page_height = variant.vertical ? width : height;

  const double margin = (variant.receipt ? 0.2 : 0.9) * variant.dpi;
  const double gutter = 0.3 * variant.dpi;
  const double column_width = (page_width - 2 * margin - (variant.columns - 1) * gutter) / variant.columns;
  const double top = margin;
  const double bottom = page_height - margin;
  const double paragraph_gap = variant.point_size * 0.5 * variant.dpi / 72.0;
  size_t paragraph = std::uniform_int_distribution<size_t>(0, language.paragraphs.size() - 1)(random);

  double y = top;
  if (variant.heading) {
    std::string heading = language.paragraphs[paragraph];
    // The first few words of a paragraph make the heading.
    size_t cut = 0;
    for (int words = 0; words < (language.break_anywhere ? 1 : 4) && cut != std::string::npos; ++words)
      cut = heading.find(' ', cut + 1);
    if (language.break_anywhere) cut = std::min<size_t>(heading.size(), 3 * 8);  // 8 CJK characters
    heading = heading.substr(0, cut);
    PangoLayout* layout = make_layout(cr, language, variant, variant.point_size * 1.6, true,
                                      static_cast<int>(page_width - 2 * margin), heading, false);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    double end = draw_lines(cr, layout, margin, y, bottom);
    g_object_unref(layout);
    if (end > 0) y = end + 2 * paragraph_gap;
  }
  if (variant.title_page) {
    // A few short lines of large type, centred, spread down the page.
    std::uniform_int_distribution<int> line_count(3, 6);
    const int lines = line_count(random);
    for (int k = 0; k < lines; ++k) {
      const std::string& text = language.paragraphs[(paragraph + 1 + k) % language.paragraphs.size()];
      size_t cut = 0;
      for (int words = 0; words < (language.break_anywhere ? 1 : 3) && cut != std::string::npos; ++words)
        cut = text.find(' ', cut + 1);
      if (language.break_anywhere) cut = std::min<size_t>(text.size(), 3 * 6);
      const double size = std::uniform_real_distribution<double>(14, 30)(random);
      PangoLayout* layout = make_layout(cr, language, variant, size, k % 2 == 0,
                                        static_cast<int>(page_width - 2 * margin), text.substr(0, cut), false);
      pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
      double end = draw_lines(cr, layout, margin, y, bottom);
      g_object_unref(layout);
      if (end < 0) break;
      y = end + (bottom - top) / (2.0 * lines);
    }
  }
  std::mt19937 extra(variant.extra_seed);
  if (variant.receipt) {
    // Lines of a till receipt: two or three words of the text and a price at the right,
    // now and then a rule of dashes, a total, a date and a time.
    const std::string& words = language.paragraphs[(paragraph + 1) % language.paragraphs.size()];
    const double line_height = variant.point_size * 1.5 * variant.dpi / 72.0;
    const double line_width = page_width - 2 * margin;
    size_t at = 0;
    for (int line = 0; y + line_height < bottom; ++line) {
      std::string left, right;
      const int kind = std::uniform_int_distribution<int>(0, 9)(extra);
      char figure[48];
      if (kind == 0) {
        left = "------------------------------";
      } else if (kind == 1) {
        std::snprintf(figure, sizeof figure, "%02d/%02d/20%02d %02d:%02d", std::uniform_int_distribution<int>(1, 28)(extra),
                      std::uniform_int_distribution<int>(1, 12)(extra), std::uniform_int_distribution<int>(0, 29)(extra),
                      std::uniform_int_distribution<int>(0, 23)(extra), std::uniform_int_distribution<int>(0, 59)(extra));
        left = figure;
      } else {
        left = next_words(language, words, &at);
        std::snprintf(figure, sizeof figure, "%d.%02d", std::uniform_int_distribution<int>(1, 999)(extra),
                      std::uniform_int_distribution<int>(0, 99)(extra));
        right = figure;
      }
      PangoLayout* layout = make_layout(cr, language, variant, variant.point_size, false,
                                        static_cast<int>(line_width * 0.7), left, false);
      draw_lines(cr, layout, margin, y, bottom);
      g_object_unref(layout);
      if (!right.empty()) {
        layout = make_layout(cr, language, variant, variant.point_size, false, static_cast<int>(line_width * 0.3),
                             right, false);
        pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
        draw_lines(cr, layout, margin + line_width * 0.7, y, bottom);
        g_object_unref(layout);
      }
      y += line_height;
    }
  }
  if (variant.table_page) {
    // A ruled table: a first column of words from the text, then columns of figures.
    const int columns = std::uniform_int_distribution<int>(3, 6)(extra);
    const int rows = std::uniform_int_distribution<int>(12, 30)(extra);
    const double table_width = page_width - 2 * margin;
    const double row_height = variant.point_size * 2.0 * variant.dpi / 72.0;
    const double first_width = table_width * 0.4;
    const double other_width = (table_width - first_width) / (columns - 1);
    cairo_set_line_width(cr, std::max(1.0, variant.dpi / 150.0));
    const std::string& words = language.paragraphs[(paragraph + 1) % language.paragraphs.size()];
    size_t at = 0;
    for (int row = 0; row < rows && y + row_height < bottom; ++row) {
      cairo_move_to(cr, margin, y);
      cairo_line_to(cr, margin + table_width, y);
      cairo_stroke(cr);
      for (int column = 0; column < columns; ++column) {
        const double x = column == 0 ? margin : margin + first_width + (column - 1) * other_width;
        std::string text;
        if (column == 0) {
          text = next_words(language, words, &at);
        } else {
          char figure[32];
          std::snprintf(figure, sizeof figure, "%d.%02d", std::uniform_int_distribution<int>(1, 9999)(extra),
                        std::uniform_int_distribution<int>(0, 99)(extra));
          text = figure;
        }
        PangoLayout* layout = make_layout(cr, language, variant, variant.point_size, false,
                                          static_cast<int>(column == 0 ? first_width : other_width) - 8, text, false);
        draw_lines(cr, layout, x + 4, y + row_height * 0.15, y + row_height);
        g_object_unref(layout);
      }
      y += row_height;
    }
    cairo_move_to(cr, margin, y);
    cairo_line_to(cr, margin + table_width, y);
    cairo_stroke(cr);
  }
  if (variant.stamp) {
    // A stamp: a frame with two words inside, at an angle, somewhere on the page.
    cairo_save(cr);
    const double stamp_width = 2.2 * variant.dpi, stamp_height = 0.9 * variant.dpi;
    cairo_translate(cr, std::uniform_real_distribution<double>(margin + stamp_width / 2, page_width - margin - stamp_width / 2)(extra),
                    std::uniform_real_distribution<double>(margin + stamp_height, bottom - stamp_height)(extra));
    cairo_rotate(cr, std::uniform_real_distribution<double>(-0.6, 0.6)(extra));
    cairo_set_line_width(cr, variant.dpi / 40.0);
    cairo_rectangle(cr, -stamp_width / 2, -stamp_height / 2, stamp_width, stamp_height);
    cairo_stroke(cr);
    const std::string& text = language.paragraphs[paragraph % language.paragraphs.size()];
    size_t cut = text.find(' ', text.find(' ') + 1);
    if (language.break_anywhere || cut == std::string::npos) cut = std::min<size_t>(text.size(), 3 * 4);
    PangoLayout* layout = make_layout(cr, language, variant, variant.point_size * 1.8, true,
                                      static_cast<int>(stamp_width * 0.9), text.substr(0, cut), false);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    draw_lines(cr, layout, -stamp_width * 0.45, -stamp_height * 0.35, stamp_height);
    g_object_unref(layout);
    cairo_restore(cr);
  }
  const double columns_top = y;
  for (int column = 0; column < (variant.title_page || variant.table_page || variant.receipt ? 0 : variant.columns);
       ++column) {
    const double x = margin + column * (column_width + gutter);
    y = columns_top;
    for (;;) {
      const std::string& text = language.paragraphs[paragraph % language.paragraphs.size()];
      PangoLayout* layout = make_layout(cr, language, variant, variant.point_size, false,
                                        static_cast<int>(column_width), text, variant.indent);
      double end = draw_lines(cr, layout, x, y, bottom);
      int line_count = pango_layout_get_line_count(layout);
      g_object_unref(layout);
      if (end < 0) break;
      // A paragraph cut at the column's foot continues in the next column from its start:
      // the evaluation only needs lines of real text, not continuous prose.
      ++paragraph;
      y = end + paragraph_gap;
      (void)line_count;
    }
  }
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::vector<uint8_t> coverage(static_cast<size_t>(width) * height);
  for (int row = 0; row < height; ++row)
    std::copy(data + static_cast<size_t>(row) * stride, data + static_cast<size_t>(row) * stride + width,
              coverage.begin() + static_cast<size_t>(row) * width);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  *width_out = width;
  *height_out = height;
  return coverage;
}

void box_blur(std::vector<uint8_t>& image, int width, int height) {
  std::vector<uint8_t> out(image.size());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int sum = 0, n = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          int yy = y + dy, xx = x + dx;
          if (yy < 0 || yy >= height || xx < 0 || xx >= width) continue;
          sum += image[static_cast<size_t>(yy) * width + xx];
          ++n;
        }
      out[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(sum / n);
    }
  image.swap(out);
}

// Scan-like degradations on the coverage: bleed-through of the other side of the leaf (the
// page's own text mirrored and shifted, faint), a dark scanner border along one edge.
void degrade_like_a_scan(const Variant& variant, std::vector<uint8_t>& coverage, int width, int height,
                         std::mt19937& random) {
  if (variant.bleed > 0) {
    const int shift = std::uniform_int_distribution<int>(height / 40, height / 12)(random);
    std::vector<uint8_t> other(coverage.size());
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const int source_y = (y + shift) % height;
        other[static_cast<size_t>(y) * width + x] =
            static_cast<uint8_t>(coverage[static_cast<size_t>(source_y) * width + (width - 1 - x)] * variant.bleed);
      }
    for (size_t i = 0; i < coverage.size(); ++i) coverage[i] = std::max(coverage[i], other[i]);
  }
  if (variant.keystone > 0) {
    // A page photographed from below its middle: each row shrinks towards the top about the
    // page's centre line, by up to the keystone share at the top edge.
    std::vector<uint8_t> warped(coverage.size(), 0);
    for (int y = 0; y < height; ++y) {
      const double shrink = 1.0 - variant.keystone * (height - 1 - y) / std::max(1, height - 1);
      for (int x = 0; x < width; ++x) {
        const double source_x = width / 2.0 + (x - width / 2.0) / shrink;
        if (source_x < 0 || source_x >= width) continue;
        warped[static_cast<size_t>(y) * width + x] = coverage[static_cast<size_t>(y) * width + static_cast<int>(source_x)];
      }
    }
    coverage.swap(warped);
  }
  if (variant.border > 0) {
    const int band = static_cast<int>(variant.border * variant.dpi);
    for (int y = 0; y < height; ++y) {
      // The shadow's edge wanders a little, as a page's edge does.
      const int edge = band + static_cast<int>(band * 0.2 * std::sin(y * 6.28 / height));
      for (int x = 0; x < std::min(edge, width); ++x)
        coverage[static_cast<size_t>(y) * width + (variant.border_left ? x : width - 1 - x)] = 255;
    }
  }
}

// Salt-and-pepper noise on the bilevel page: isolated pixels flipped.
void add_salt_and_pepper(std::vector<uint8_t>& coverage, int count, std::mt19937& random) {
  std::uniform_int_distribution<size_t> where(0, coverage.size() - 1);
  for (int k = 0; k < count; ++k) {
    uint8_t& pixel = coverage[where(random)];
    pixel = pixel >= 128 ? 0 : 255;
  }
}

bool write_pbm(const std::string& path, const std::vector<uint8_t>& coverage, int width, int height,
               int threshold, int threshold_drift) {
  std::ofstream out(path, std::ios::binary);
  out << "P4\n" << width << " " << height << "\n";
  std::vector<uint8_t> row((width + 7) / 8);
  for (int y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < width; ++x) {
      // Uneven light: the threshold drifts from the left edge to the right.
      const int local = threshold + threshold_drift * x / std::max(1, width - 1) - threshold_drift / 2;
      if (coverage[static_cast<size_t>(y) * width + x] >= local) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
  }
  return static_cast<bool>(out);
}

Variant pick_variant(const Language& language, int index, std::mt19937& random) {
  Variant v;
  const int dpis[] = {300, 300, 300, 150, 100, 300};
  v.dpi = dpis[index % 6];
  v.columns = (index / 2) % 3 == 1 ? 2 : 1;
  v.justify = index % 2 == 0;
  v.heading = index % 3 != 2;
  v.indent = index % 4 != 3;
  v.point_size = std::uniform_real_distribution<double>(9.5, 12.5)(random);
  v.skew_degrees = std::uniform_real_distribution<double>(-1.2, 1.2)(random);
  v.blur_passes = index % 3 == 0 ? 1 : 0;
  v.threshold = std::uniform_int_distribution<int>(100, 160)(random);
  v.specks = index % 2 == 1 ? 150 : 0;
  v.font = language.fonts[static_cast<size_t>(index) % language.fonts.size()];
  return v;
}

// A page that looks more like a real scan (--scan-like): the draw above, then resolutions
// from 75 to 400 dpi, faces of typewriters and blackletter for Latin text, capitals, title
// pages and the degradations of degrade_like_a_scan.
Variant pick_scan_like_variant(const Language& language, int index, std::mt19937& random, unsigned extra_seed) {
  Variant v = pick_variant(language, index, random);
  const int dpis[] = {75, 150, 200, 300, 300, 400};
  v.dpi = dpis[std::uniform_int_distribution<int>(0, 5)(random)];
  if (v.dpi == 75) v.point_size = std::max(v.point_size, 11.0);
  if (language.script == "Latin") {
    const int face = std::uniform_int_distribution<int>(0, 5)(random);
    if (face == 0) v.font = "GNUTypewriter";
    if (face == 1 && (language.code == "de" || language.code == "en")) v.font = "Blankenburg_UNZ1A";
  }
  const bool has_case = language.script == "Latin" || language.script == "Cyrillic" ||
                        language.script == "Greek" || language.script == "Armenian";
  v.all_caps = has_case && std::uniform_int_distribution<int>(0, 9)(random) == 0;
  v.title_page = std::uniform_int_distribution<int>(0, 9)(random) == 0;
  if (std::uniform_int_distribution<int>(0, 2)(random) == 0) v.salt_pepper = std::uniform_int_distribution<int>(500, 3000)(random);
  if (std::uniform_int_distribution<int>(0, 2)(random) == 0) v.threshold_drift = std::uniform_int_distribution<int>(20, 70)(random);
  if (std::uniform_int_distribution<int>(0, 3)(random) == 0) {
    v.border = std::uniform_real_distribution<double>(0.1, 0.5)(random);
    v.border_left = std::uniform_int_distribution<int>(0, 1)(random) == 1;
  }
  // Bleed-through at about the threshold: the other side's strokes show in part.
  if (std::uniform_int_distribution<int>(0, 3)(random) == 0)
    v.bleed = v.threshold / 255.0 * std::uniform_real_distribution<double>(0.85, 1.05)(random);
  std::mt19937 extra(extra_seed);
  v.extra_seed = extra_seed;
  v.table_page = !v.title_page && std::uniform_int_distribution<int>(0, 7)(extra) == 0;
  v.stamp = std::uniform_int_distribution<int>(0, 7)(extra) == 0;
  if (std::uniform_int_distribution<int>(0, 7)(extra) == 0)
    v.keystone = std::uniform_real_distribution<double>(0.03, 0.12)(extra);
  return v;
}

// More faces (--more-faces): book, newspaper and typewriter faces of the URW set for
// alphabets with case, italics and bold bodies. Drawn from a generator of their own, so a
// seed's other draws stay as they were without the option.
void pick_more_faces(const Language& language, unsigned extra_seed, Variant* v) {
  std::mt19937 faces(extra_seed ^ 0x5bd1e995u);
  const bool urw_script = language.script == "Latin" || language.script == "Cyrillic" || language.script == "Greek";
  const char* urw[] = {"C059", "Nimbus Roman", "Nimbus Sans", "Nimbus Mono PS", "Nimbus Sans Narrow", "DejaVu Sans Mono"};
  if (urw_script && std::uniform_int_distribution<int>(0, 1)(faces) == 0) {
    v->font = urw[std::uniform_int_distribution<int>(0, 5)(faces)];
  }
  v->italic = std::uniform_int_distribution<int>(0, 3)(faces) == 0;
  v->bold_body = std::uniform_int_distribution<int>(0, 5)(faces) == 0;
}

// More kinds (--more-kinds, after --more-faces): till receipts (a typewriter face, often in
// capitals, faint thermal print) and, for German and English, more blackletter. Drawn from
// a generator of their own, as --more-faces.
void pick_more_kinds(const Language& language, unsigned extra_seed, Variant* v) {
  std::mt19937 kinds(extra_seed ^ 0x27d4eb2du);
  const bool has_case = language.script == "Latin" || language.script == "Cyrillic" ||
                        language.script == "Greek" || language.script == "Armenian";
  if (std::uniform_int_distribution<int>(0, 3)(kinds) == 0) {
    v->receipt = true;
    v->title_page = false;
    v->table_page = false;
    v->heading = std::uniform_int_distribution<int>(0, 1)(kinds) == 0;
    v->italic = false;
    v->columns = 1;
    v->point_size = std::uniform_real_distribution<double>(8, 11)(kinds);
    if (language.script == "Latin" || language.script == "Cyrillic" || language.script == "Greek") {
      const char* faces[] = {"DejaVu Sans Mono", "Nimbus Mono PS", "GNUTypewriter", "Noto Mono"};
      v->font = faces[std::uniform_int_distribution<int>(0, 3)(kinds)];
    }
    v->all_caps = has_case && std::uniform_int_distribution<int>(0, 1)(kinds) == 0;
    // Thermal print fades: a threshold that keeps only the darker part of the strokes.
    if (std::uniform_int_distribution<int>(0, 1)(kinds) == 0) v->threshold = std::uniform_int_distribution<int>(150, 190)(kinds);
  } else if ((language.code == "de" || language.code == "en") && std::uniform_int_distribution<int>(0, 1)(kinds) == 0) {
    v->font = "Blankenburg_UNZ1A";
    v->italic = false;
  }
}

// Vertical writing (--vertical): half the Japanese and Chinese pages are set in columns read
// top to bottom, right to left, the characters upright; a page of two tiers where the draw
// gave two columns. Drawn from a generator of its own, as --more-faces.
void pick_vertical(const Language& language, unsigned extra_seed, Variant* v) {
  std::mt19937 vertical(extra_seed ^ 0x85ebca6bu);
  if (language.code != "ja" && language.code != "zh") return;
  if (std::uniform_int_distribution<int>(0, 1)(vertical) == 0) return;
  v->vertical = true;
  v->receipt = false;
  v->table_page = false;
}

// Small print at a low resolution (--small-print): the pages whose letters are only 8 to 16
// pixels tall. Drawn from a generator of its own, as --more-faces.
void pick_small_print(unsigned extra_seed, Variant* v) {
  std::mt19937 small(extra_seed ^ 0x9e3779b9u);
  const int dpis[] = {75, 100, 150};
  v->dpi = dpis[std::uniform_int_distribution<int>(0, 2)(small)];
  const double smallest = v->dpi == 75 ? 10 : v->dpi == 100 ? 8 : 6;
  v->point_size = std::uniform_real_distribution<double>(smallest, smallest + 3)(small);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: render_script_pages TEXT_DIR OUT_DIR [PAGES_PER_LANGUAGE [SEED]]\n";
    return 2;
  }
  const fs::path text_dir = argv[1];
  const fs::path out_dir = argv[2];
  const int pages = argc > 3 ? std::max(1, std::atoi(argv[3])) : 12;
  const unsigned seed = argc > 4 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : 0;
  bool scan_like = false, more_faces = false, more_kinds = false, small_print = false, vertical = false;
  for (int i = 5; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--scan-like") scan_like = true;
    else if (option == "--more-faces") more_faces = true;
    else if (option == "--more-kinds") more_kinds = true;
    else if (option == "--small-print") small_print = true;
    else if (option == "--vertical") vertical = true;
    else {
      std::cerr << "render_script_pages: unknown option " << option << "\n";
      return 2;
    }
  }
  more_kinds = more_kinds && more_faces;
  fs::create_directories(out_dir);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(text_dir))
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  std::sort(files.begin(), files.end());

  std::ofstream manifest(out_dir / "manifest.tsv");
  manifest << "file\tlanguage\tscript\tdpi\tlayout\ttruth\n";
  for (const fs::path& file : files) {
    Language language;
    if (!load_language(file, &language)) {
      std::cerr << "render_script_pages: " << file << ": no text\n";
      return 1;
    }
    std::mt19937 random(static_cast<unsigned>(std::hash<std::string>{}(language.code)) + seed);
    for (int index = 0; index < pages; ++index) {
      const unsigned extra_seed = static_cast<unsigned>(std::hash<std::string>{}(language.code)) ^ (seed * 1000003u + index);
      Variant v = scan_like ? pick_scan_like_variant(language, index, random, extra_seed)
                            : pick_variant(language, index, random);
      if (more_faces) pick_more_faces(language, extra_seed, &v);
      if (more_kinds) pick_more_kinds(language, extra_seed, &v);
      if (small_print) pick_small_print(extra_seed, &v);
      if (vertical) pick_vertical(language, extra_seed, &v);
      int width = 0, height = 0;
      std::vector<uint8_t> coverage = render_page(language, v, random, &width, &height);
      for (int pass = 0; pass < v.blur_passes; ++pass) box_blur(coverage, width, height);
      degrade_like_a_scan(v, coverage, width, height, random);
      for (int s = 0; s < v.specks; ++s) {
        int x = std::uniform_int_distribution<int>(1, width - 3)(random);
        int y = std::uniform_int_distribution<int>(1, height - 3)(random);
        int size = std::uniform_int_distribution<int>(1, 3)(random);
        for (int dy = 0; dy < size; ++dy)
          for (int dx = 0; dx < size; ++dx) coverage[static_cast<size_t>(y + dy) * width + x + dx] = 255;
      }
      char name[64];
      std::snprintf(name, sizeof name, "%s-%02d.pbm", language.code.c_str(), index);
      if (v.salt_pepper > 0) add_salt_and_pepper(coverage, static_cast<int>(int64_t(v.salt_pepper) * width * height / 1000000), random);
      if (!write_pbm((out_dir / name).string(), coverage, width, height, v.threshold, v.threshold_drift)) {
        std::cerr << "render_script_pages: cannot write " << (out_dir / name) << "\n";
        return 1;
      }
      std::ostringstream layout;
      layout << v.columns << " col, " << (v.justify ? "justified" : "ragged") << (v.heading ? ", heading" : "")
             << (v.indent ? ", indent" : "") << ", " << v.font << " " << std::lround(v.point_size) << "pt, skew "
             << std::lround(v.skew_degrees * 10) / 10.0 << (v.blur_passes ? ", blur" : "")
             << ", threshold " << v.threshold << (v.specks ? ", specks" : "") << (v.all_caps ? ", capitals" : "")
             << (v.title_page ? ", title page" : "") << (v.salt_pepper ? ", salt and pepper" : "")
             << (v.threshold_drift ? ", uneven light" : "") << (v.border > 0 ? ", dark border" : "")
             << (v.bleed > 0 ? ", bleed-through" : "") << (v.table_page ? ", table" : "")
             << (v.italic ? ", italic" : "") << (v.bold_body ? ", bold" : "") << (v.stamp ? ", stamp" : "") << (v.receipt ? ", receipt" : "") << (v.vertical ? ", vertical" : "") << (v.keystone > 0 ? ", camera perspective" : "");
      manifest << name << "\t" << language.code << "\t" << language.script << "\t" << v.dpi << "\t"
               << layout.str() << "\t0\n";
    }
    std::cerr << language.code << " done\n";
  }
  return 0;
}
