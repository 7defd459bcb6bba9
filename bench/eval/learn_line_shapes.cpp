// Learns the prototypes of the line-shape cue from rendered upright pages, or lists the
// pages' feature vectors.
//
//   learn_line_shapes --table OUT.inc DIR...   writes the prototype table
//   learn_line_shapes --dump DIR...            prints one line of features per page
//
// Each DIR is a folder written by render_script_pages (manifest.tsv and PBM pages) or, for
// --dump, a folder of real scans with MANIFEST.tsv. A prototype is the mean feature vector
// of the upright pages of one language at one resolution in one font (pages with too few
// letters for the cue are left out), with its radius: the distance from the mean within
// which nine in ten of those pages lie. The features do not depend on the table, so a table
// can be made again with any table built in. The table in the decision library is made with
//   for s in 100 101 102 103 104 105 106 107 108 109 110; do
//     render_script_pages bench/eval/texts rendered-$s 12 $s; done
//   learn_line_shapes --table page_library/decision/line_shape_prototypes.inc rendered-1??
// Seeds 100 and up are kept for learning; the evaluation's seeds (below 100) never are.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "decision/combined_decision.h"
#include "decision/line_shape_cue.h"
#include "frame/allocator.h"
#include "frame/library_lock.h"
#include "frame/page_bitmap.h"
#include "image.h"
#include "image_io.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

PageBitmap* load_page(const std::string& path) {
  imaging::Image image(path, imaging::kFormatUnknown);
  if (!image.is_valid()) return nullptr;
  if (image.bits_per_pixel() != 1) image.decrease_to_1bpp();
  HGLOBAL block = image.copy_to_global();
  PageBitmap* page = page_bitmap_from_dib(block);
  GlobalFree(block);
  return page;
}

void free_page(PageBitmap* page) {
  page_bitmap_clear(page);
  zero_free(page);
}

struct Sum {
  std::vector<double> features = std::vector<double>(kShapeFeatures, 0.0);
  int pages = 0;
  std::vector<std::vector<double>> members;  // every page's vector, for the radius
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: learn_line_shapes --table OUT.inc DIR... | --dump DIR...\n";
    return 2;
  }
  const std::string mode = argv[1];
  int first_dir = 2;
  std::string table;
  if (mode == "--table") {
    if (argc < 4) return 2;
    table = argv[2];
    first_dir = 3;
  } else if (mode != "--dump") {
    std::cerr << "usage: learn_line_shapes --table OUT.inc DIR... | --dump DIR...\n";
    return 2;
  }
  std::map<std::string, Sum> sums;  // "language dpi"
  for (int d = first_dir; d < argc; ++d) {
    const fs::path dir = argv[d];
    std::ifstream manifest(fs::exists(dir / "manifest.tsv") ? dir / "manifest.tsv" : dir / "MANIFEST.tsv");
    std::string line;
    std::getline(manifest, line);
    const std::vector<std::string> header = split_tabs(line);
    while (std::getline(manifest, line)) {
      // file, language, script, dpi, truth (rendered pages: upright; real scans: their truth)
      const std::vector<std::string> fields = split_tabs(line);
      std::map<std::string, std::string> row;
      for (size_t i = 0; i < header.size() && i < fields.size(); ++i) row[header[i]] = fields[i];
      if (row.count("script_language")) row["language"] = row["script"] = row["script_language"];
      const std::vector<std::string> f = {row["file"], row["language"], row["script"], row["dpi"],
                                          row.count("truth") ? row["truth"] : "0"};
      PageBitmap* page = load_page((dir / f[0]).string());
      if (page == nullptr) {
        std::cerr << dir / f[0] << ": unreadable\n";
        continue;
      }
      CombinedDecision decision{};
      int32_t status = 0;
      {
        RunLockGuard lock;
        status = decide_page_orientation(page, &decision, nullptr);
      }
      free_page(page);
      if (status != 0 || decision.marks.shape.letters < kShapeMinLetters) continue;
      double features[kShapeFeatures];
      line_shape_features(decision.marks.shape, features);
      if (mode == "--dump") {
        std::printf("%s\t%s\t%s\t%s\t%s\t%d\t%d\t%s", dir.filename().c_str(), f[0].c_str(), f[1].c_str(),
                    f[2].c_str(), f[3].c_str(), decision.marks.shape.letters, decision.verdict, f[4].c_str());
        for (double v : features) std::printf("\t%.5f", v);
        std::printf("\n");
        continue;
      }
      if (f[4] != "0") continue;  // prototypes are of upright pages
      // The font, from the layout notes ("..., Noto Serif Hebrew 12pt, ...").
      std::smatch font;
      const std::string layout = row["layout"];
      const std::string font_name =
          std::regex_search(layout, font, std::regex(R"(([A-Z][A-Za-z ]+?) [0-9.]+pt)")) ? font[1].str() : "";
      Sum& sum = sums[f[1] + " " + f[3] + " " + font_name];
      for (int32_t i = 0; i < kShapeFeatures; ++i) sum.features[i] += features[i];
      ++sum.pages;
      sum.members.emplace_back(features, features + kShapeFeatures);
    }
  }
  if (mode == "--dump") return 0;
  std::ofstream out(table);
  out << "// Generated by bench/eval/learn_line_shapes from rendered upright pages; do not edit.\n"
      << "// One prototype per language, resolution and font: the mean feature vector of its pages.\n"
      << "constexpr int32_t kShapePrototypeCount = " << sums.size() << ";\n"
      << "constexpr ShapePrototype kShapePrototypes[" << (sums.empty() ? 1 : sums.size()) << "] = {\n";
  for (const auto& [name, sum] : sums) {
    // The radius: the distance from the mean within which nine in ten of its pages lie.
    std::vector<double> distances;
    for (const std::vector<double>& member : sum.members) {
      double d = 0;
      for (int32_t i = 0; i < kShapeFeatures; ++i) {
        const double diff = member[i] - sum.features[i] / sum.pages;
        d += diff * diff;
      }
      distances.push_back(std::sqrt(d));
    }
    std::sort(distances.begin(), distances.end());
    const double radius = distances[std::min(distances.size() - 1, distances.size() * 9 / 10)];
    char radius_text[32];
    std::snprintf(radius_text, sizeof radius_text, "%.4ff", radius);
    out << "    {\"" << name << "\", " << radius_text << ", {";
    for (int32_t i = 0; i < kShapeFeatures; ++i) {
      char value[32];
      std::snprintf(value, sizeof value, "%.4ff", sum.features[i] / sum.pages);
      out << (i ? (i % 8 == 0 ? ",\n        " : ", ") : "") << value;
    }
    out << "}},  // " << sum.pages << " pages\n";
  }
  if (sums.empty()) out << "    {\"\", 0.0f, {}},\n";
  out << "};\n";
  std::cerr << "learn_line_shapes: " << sums.size() << " prototypes written to " << table << "\n";
  return out ? 0 : 1;
}
