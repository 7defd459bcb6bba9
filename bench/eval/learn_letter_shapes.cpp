// Learns the letter-shape cue's network (page_library/decision/letter_shape_cue.h) from
// rendered pages, and checks a network on other pages.
//
//   learn_letter_shapes --out OUT.inc [--hidden H] [--epochs N] [--seed S] --train DIR...
//                       [--check DIR...]
//   learn_letter_shapes --check DIR...        checks the network built in
//   learn_letter_shapes --network T.inc --check DIR...   checks a table written before
//   --small-below PX: only pages whose typical letter size is under PX pixels, to learn and to
//   check (the network for small print)
//
// Each DIR is a folder written by render_script_pages (manifest.tsv and PBM pages) or a
// folder of real scans with MANIFEST.tsv (pages whose truth is 0). Every upright page is
// analysed as the decision analyses it and its letters drawn into grids
// (draw_letter_grids). The network g learns that a letter's grid as it is looks more upright
// than its three quarter turns: the loss of a letter is -log softmax(g(grid turned k))[0],
// minimised with Adam over minibatches and a little weight decay from a random start fixed
// by --seed, so that the same pages give the same table. Only upright pages are needed: the
// cue is equivariant, so a page lying any other way reads the same, shifted.
//
// --check prints, per script, for each page turned by 0, 90, 180 and 270 degrees with the
// library's own turns: the letters read, the cue's rotation and margin, and how many sides
// it gets right and wrong at a range of margins, and one line per page side.
// The table in the decision library is made (about 20 minutes on one core) with
//   for s in 400 401 402 403 404 405; do render_script_pages bench/eval/texts r$s 6 $s --scan-like; done
//   for s in 406 407 408 409 413 414 415 416; do
//     render_script_pages bench/eval/texts r$s 6 $s --scan-like --more-faces; done
//   learn_letter_shapes --out page_library/decision/letter_shape_weights.inc --hidden 64 --epochs 10
//     --train r400 r401 r402 r403 r404 r405 r406 r407 r408 r409 r413 r414 r415 r416
// and checked on seeds 410 and 411 (--scan-like) and 412 (--scan-like --more-faces). Seeds
// 400 to 419 are kept for the letters; the other evaluations' seeds never are. The margins
// of the decision (decision/rotation_decision.h) are set on check seeds 410, 411, 426, 412,
// 424, 425 and 450 to 455 (--small-print); 427 to 429 and 456 to 458 are kept for the
// figures; 430 to 449 (small print) and 461 to 470 (--vertical, Japanese and Chinese only)
// taught the networks tried and not built in (docs/evaluation.md); 471 to 476 check
// vertical writing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "components/component_stage.h"
#include "decision/letter_shape_cue.h"
#include "decision/quarter_turn.h"
#include "frame/analysis_driver.h"
#include "frame/library_lock.h"
#include "frame/orientation_decision.h"
#include "generated_table.h"
#include "page_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kLearnLettersPerPage = 400;

struct PageLetters {
  std::string group;
  std::string name;
  std::vector<float> grids;  // letters x kLetterGridCells
};

std::vector<std::pair<fs::path, std::string>> pages_in(const fs::path& dir) {
  std::vector<std::pair<fs::path, std::string>> pages;
  for (const char* name : {"manifest.tsv", "MANIFEST.tsv"}) {
    if (!fs::exists(dir / name)) continue;
    for (auto& row : eval::read_manifest(dir / name)) {
      if (row["truth"] != "0") continue;
      fs::path file = dir / row["file"];
      const fs::path tif = fs::path(file).replace_extension(".tif");
      if (fs::exists(tif)) file = tif;
      std::string group = row.count("script") ? row["script"] : "";
      if (group.empty()) {
        for (auto& [key, value] : row) {
          if (key.rfind("script", 0) == 0) group = value;
        }
      }
      if (group.rfind("Latin", 0) == 0) group = "Latin";
      group = group.substr(0, group.find(' '));
      pages.emplace_back(file, group);
    }
    break;
  }
  return pages;
}

// Only pages whose typical letter size is below this (--small-below): 0 for every page.
int32_t g_small_below = 0;

bool size_taken(int32_t typical) { return g_small_below <= 0 || typical < g_small_below; }

// The letters of one page as the decision reads them; empty when the page cannot be read
// or its letters are not of the size taken (--small-below).
std::vector<float> letters_of(const PageBitmap* page, int32_t max_letters) {
  std::vector<float> grids(static_cast<size_t>(max_letters) * kLetterGridCells);
  RunLockGuard lock;
  ComponentList components{};
  AnalysisParams params{};
  int32_t n = 0;
  if (analyse_page(page, kOrientationSizeThreshold, &components, &params) == 0) {
    int32_t typical = 0;
    n = draw_letter_grids(&params.runs, &components, max_letters, grids.data(), &typical);
    if (!size_taken(typical)) n = 0;
  }
  free_component_list(&components);
  free_kept_runs(&params);
  grids.resize(static_cast<size_t>(std::max(n, 0)) * kLetterGridCells);
  return grids;
}

std::vector<PageLetters> read_letters(const std::vector<std::string>& dirs) {
  std::vector<PageLetters> out;
  for (const std::string& dir : dirs) {
    for (auto& [file, group] : pages_in(dir)) {
      std::string error;
      PageBitmap* page = eval::load_page(file.string(), &error);
      if (page == nullptr) {
        std::fprintf(stderr, "learn_letter_shapes: %s: %s\n", file.c_str(), error.c_str());
        continue;
      }
      std::vector<float> grids = letters_of(page, kLearnLettersPerPage);
      if (!grids.empty()) out.push_back({group, (fs::path(dir).filename() / file.filename()).string(), std::move(grids)});
      eval::free_page(page);
    }
  }
  return out;
}

struct Network {
  int32_t hidden = 0;
  std::vector<float> w1, b1, w2;
  // w1 cell by cell, as the cue reads it.
  std::vector<float> w1_by_cell() const {
    std::vector<float> t(w1.size());
    for (int32_t h = 0; h < hidden; ++h) {
      for (int32_t i = 0; i < kLetterGridCells; ++i) t[static_cast<size_t>(i) * hidden + h] = w1[static_cast<size_t>(h) * kLetterGridCells + i];
    }
    return t;
  }
};

// One Adam step's state over all parameters, in the order w1, b1, w2.
struct Adam {
  std::vector<double> m, v;
  int64_t t = 0;
};

void train(Network* net, const std::vector<PageLetters>& pages, int32_t epochs, uint32_t seed) {
  std::vector<const float*> letters;
  for (const PageLetters& p : pages) {
    for (size_t i = 0; i < p.grids.size(); i += kLetterGridCells) letters.push_back(p.grids.data() + i);
  }
  std::fprintf(stderr, "learning from %zu letters of %zu pages\n", letters.size(), pages.size());
  const int32_t H = net->hidden;
  std::mt19937 random(seed);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  net->w1.resize(static_cast<size_t>(H) * kLetterGridCells);
  net->b1.assign(H, 0.0f);
  net->w2.resize(H);
  for (float& w : net->w1) w = normal(random) * 0.1f;
  for (float& w : net->w2) w = normal(random) * 0.1f;
  const size_t P = net->w1.size() + net->b1.size() + net->w2.size();
  Adam adam{std::vector<double>(P), std::vector<double>(P), 0};
  std::vector<double> grad(P);
  constexpr int32_t kBatch = 64;
  constexpr double kDecay = 1e-5;
  std::vector<float> turned(4 * kLetterGridCells);
  std::vector<float> act(4 * static_cast<size_t>(H));
  for (int32_t epoch = 0; epoch < epochs; ++epoch) {
    std::shuffle(letters.begin(), letters.end(), random);
    const double rate = 2e-3 * std::pow(0.7, epoch);
    double loss = 0;
    int64_t right = 0;
    for (size_t start = 0; start < letters.size(); start += kBatch) {
      std::fill(grad.begin(), grad.end(), 0.0);
      const size_t end = std::min(letters.size(), start + kBatch);
      for (size_t l = start; l < end; ++l) {
        std::copy(letters[l], letters[l] + kLetterGridCells, turned.begin());
        double score[4];
        for (int32_t k = 0; k < 4; ++k) {
          float* x = turned.data() + k * kLetterGridCells;
          if (k > 0) turn_letter_grid(x - kLetterGridCells, x);
          double g = 0;
          for (int32_t h = 0; h < H; ++h) {
            const float* w = net->w1.data() + static_cast<size_t>(h) * kLetterGridCells;
            float s = net->b1[h];
            for (int32_t i = 0; i < kLetterGridCells; ++i) s += w[i] * x[i];
            act[k * H + h] = std::tanh(s);
            g += net->w2[h] * act[k * H + h];
          }
          score[k] = g;
        }
        const double top = *std::max_element(score, score + 4);
        double sum = 0;
        for (double s : score) sum += std::exp(s - top);
        loss += -(score[0] - top - std::log(sum));
        if (score[0] >= top) ++right;
        for (int32_t k = 0; k < 4; ++k) {
          const double d = std::exp(score[k] - top) / sum - (k == 0 ? 1.0 : 0.0);
          const float* x = turned.data() + k * kLetterGridCells;
          for (int32_t h = 0; h < H; ++h) {
            const double a = act[k * H + h];
            grad[net->w1.size() + H + h] += d * a;
            const double da = d * net->w2[h] * (1 - a * a);
            grad[net->w1.size() + h] += da;
            double* gw = grad.data() + static_cast<size_t>(h) * kLetterGridCells;
            const float daf = static_cast<float>(da);
            for (int32_t i = 0; i < kLetterGridCells; ++i) gw[i] += daf * x[i];
          }
        }
      }
      ++adam.t;
      const double n = static_cast<double>(end - start);
      const double c1 = 1 - std::pow(0.9, static_cast<double>(adam.t));
      const double c2 = 1 - std::pow(0.999, static_cast<double>(adam.t));
      size_t p = 0;
      for (std::vector<float>* block : {&net->w1, &net->b1, &net->w2}) {
        for (float& w : *block) {
          const double g = grad[p] / n + kDecay * w;
          adam.m[p] = 0.9 * adam.m[p] + 0.1 * g;
          adam.v[p] = 0.999 * adam.v[p] + 0.001 * g * g;
          w -= static_cast<float>(rate * (adam.m[p] / c1) / (std::sqrt(adam.v[p] / c2) + 1e-8));
          ++p;
        }
      }
    }
    std::fprintf(stderr, "epoch %d: loss %.4f, letters right %.1f %%\n", epoch + 1, loss / letters.size(),
                 100.0 * right / letters.size());
  }
}

void write_table(const Network& net, const std::string& path, size_t pages, size_t letters) {
  std::ofstream out(path);
  out << "// Generated by bench/eval/learn_letter_shapes from " << letters << " letters of " << pages
      << " rendered pages; do not edit.\n";
  out << "constexpr int32_t kLetterShapeHidden = " << net.hidden << ";\n";
  auto array = [&](const char* name, const std::vector<float>& values) {
    out << "constexpr float " << name << "[" << values.size() << "] = {";
    for (size_t i = 0; i < values.size(); ++i) {
      if (i % 8 == 0) out << "\n   ";
      char text[32];
      std::snprintf(text, sizeof text, " %.6gf%s", values[i], i + 1 < values.size() ? "," : "");
      out << text;
    }
    out << "};\n";
  };
  array("kLetterShapeW1", net.w1_by_cell());
  array("kLetterShapeB1", net.b1);
  array("kLetterShapeW2", net.w2);
}

// Reads a table written by write_table (--network). Returns false when the file is not one.
bool read_table(const std::string& path, Network* net, std::vector<float>* by_cell) {
  const std::string text = eval::read_text_file(path);
  net->hidden = eval::generated_number(text, "kLetterShapeHidden");
  if (net->hidden <= 0 || net->hidden > kLetterMaxHidden) return false;
  const std::vector<double> w1 = eval::generated_array(text, "kLetterShapeW1");
  const std::vector<double> b1 = eval::generated_array(text, "kLetterShapeB1");
  const std::vector<double> w2 = eval::generated_array(text, "kLetterShapeW2");
  const size_t H = static_cast<size_t>(net->hidden);
  if (w1.size() != H * kLetterGridCells || b1.size() != H || w2.size() != H) return false;
  by_cell->assign(w1.begin(), w1.end());
  net->b1.assign(b1.begin(), b1.end());
  net->w2.assign(w2.begin(), w2.end());
  return true;
}

// The cue of one page side.
LetterShapeCue cue_of(const PageBitmap* page, const LetterShapeNetwork& network) {
  LetterShapeCue cue{};
  RunLockGuard lock;
  ComponentList components{};
  AnalysisParams params{};
  if (analyse_page(page, kOrientationSizeThreshold, &components, &params) == 0) {
    measure_letter_shapes(&params.runs, &components, network, &cue);
  }
  free_component_list(&components);
  free_kept_runs(&params);
  return cue;
}

void check(const std::vector<std::string>& dirs, const LetterShapeNetwork& network) {
  constexpr int32_t kMargins[] = {0, 100, 200, 300, 400, 600, 800, 1000};
  constexpr int32_t kMarginCount = static_cast<int32_t>(sizeof kMargins / sizeof kMargins[0]);
  struct Tally {
    int32_t sides = 0;
    int32_t right[kMarginCount] = {};
    int32_t wrong[kMarginCount] = {};
  };
  std::map<std::string, Tally> tally;
  for (const std::string& dir : dirs) {
    for (auto& [file, group] : pages_in(dir)) {
      std::string error;
      PageBitmap* page = eval::load_page(file.string(), &error);
      if (page == nullptr) continue;
      PageBitmap sides[4] = {};
      page_bitmap_copy(page, &sides[0]);
      for (int32_t k = 1; k < 4; ++k) turn_page_quarter_clockwise(&sides[k - 1], &sides[k]);
      for (int32_t k = 0; k < 4; ++k) {
        const LetterShapeCue cue = cue_of(&sides[k], network);
        if (!size_taken(cue.typical_size)) {
          page_bitmap_clear(&sides[k]);
          continue;
        }
        // The page turned k quarters clockwise needs (4 - k) % 4 more to be upright.
        const int32_t needed = (4 - k) % 4;
        std::printf("side\t%s\t%s\t%d\t%d\t%d\t%d\t%d %d %d %d\t%s\t%d\n", group.c_str(), file.filename().c_str(), needed * 90,
                    cue.letters, cue.rotation * 90, cue.margin_milli, cue.votes[0], cue.votes[1], cue.votes[2], cue.votes[3],
                    cue.letters == 0 ? "none" : cue.rotation == needed ? "right" : "WRONG", cue.typical_size);
        for (const std::string& g : {group, std::string("all")}) {
          Tally& t = tally[g];
          ++t.sides;
          for (int32_t m = 0; m < kMarginCount; ++m) {
            if (cue.letters == 0 || cue.margin_milli < kMargins[m]) continue;
            (cue.rotation == needed ? t.right : t.wrong)[m]++;
          }
        }
        page_bitmap_clear(&sides[k]);
      }
      eval::free_page(page);
    }
  }
  std::printf("%-12s %6s", "script", "sides");
  for (int32_t m : kMargins) std::printf("  margin>=%-4d", m);
  std::printf("\n");
  for (auto& [g, t] : tally) {
    std::printf("%-12s %6d", g.c_str(), t.sides);
    for (int32_t m = 0; m < kMarginCount; ++m) std::printf("  %5d/%-5d ", t.right[m], t.wrong[m]);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  int32_t hidden = 32;
  int32_t epochs = 8;
  uint32_t seed = 1;
  std::string network_file;
  std::vector<std::string> train_dirs, check_dirs;
  std::vector<std::string>* list = nullptr;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--out" && a + 1 < argc) {
      out = argv[++a];
    } else if (arg == "--hidden" && a + 1 < argc) {
      hidden = std::atoi(argv[++a]);
    } else if (arg == "--epochs" && a + 1 < argc) {
      epochs = std::atoi(argv[++a]);
    } else if (arg == "--seed" && a + 1 < argc) {
      seed = static_cast<uint32_t>(std::atoi(argv[++a]));
    } else if (arg == "--network" && a + 1 < argc) {
      network_file = argv[++a];
    } else if (arg == "--small-below" && a + 1 < argc) {
      g_small_below = std::atoi(argv[++a]);
    } else if (arg == "--train") {
      list = &train_dirs;
    } else if (arg == "--check") {
      list = &check_dirs;
    } else if (list != nullptr && arg.rfind("--", 0) != 0) {
      list->push_back(arg);
    } else {
      std::fprintf(stderr, "usage: learn_letter_shapes --out OUT.inc [--hidden H] [--epochs N] [--seed S] [--small-below PX] --train DIR... [--check DIR...]\n"
                 "       learn_letter_shapes [--network T.inc] [--small-below PX] --check DIR...\n");
      return 2;
    }
  }
  Network net;
  std::vector<float> by_cell;
  LetterShapeNetwork network = builtin_letter_shape_network();
  if (!network_file.empty()) {
    if (!read_table(network_file, &net, &by_cell)) {
      std::fprintf(stderr, "learn_letter_shapes: %s: not a table of learn_letter_shapes\n", network_file.c_str());
      return 2;
    }
    network = LetterShapeNetwork{net.hidden, by_cell.data(), net.b1.data(), net.w2.data()};
  }
  if (!train_dirs.empty()) {
    if (out.empty() || hidden <= 0 || hidden > kLetterMaxHidden) {
      std::fprintf(stderr, "learn_letter_shapes: --train needs --out and --hidden from 1 to %d\n", kLetterMaxHidden);
      return 2;
    }
    const std::vector<PageLetters> pages = read_letters(train_dirs);
    size_t letters = 0;
    for (const PageLetters& p : pages) letters += p.grids.size() / kLetterGridCells;
    net.hidden = hidden;
    train(&net, pages, epochs, seed);
    write_table(net, out, pages.size(), letters);
    by_cell = net.w1_by_cell();
    network = LetterShapeNetwork{net.hidden, by_cell.data(), net.b1.data(), net.w2.data()};
  }
  if (!check_dirs.empty()) check(check_dirs, network);
  return 0;
}
