// Learns the weights of the orientation model (page_library/decision/orientation_model.h)
// from rendered pages, and checks a model on other pages.
//
//   learn_orientation_model --out OUT.inc [--views V] [--hidden H] [--epochs N] [--decay D]
//                           --train DIR... [--check DIR...] [--dump FILE]
//   learn_orientation_model [--model TABLE.inc] --check DIR... [--dump FILE]
//                                                checks the model built in, or a table
//                                                written by --out before it is built in
//
// Each DIR is a folder written by render_script_pages (manifest.tsv and PBM pages) or a folder
// of real scans with MANIFEST.tsv. Every page is analysed upright and turned by half a turn
// with the library's own turn (pages with too few letters for the line shape are left out).
// Each member of the model learns from its own resample of the page sides (drawn with
// replacement): it minimises the logistic loss of its antisymmetric score with full-batch
// Adam and a little weight decay, from a random start fixed by its number, so that the same
// pages give the same table. --check prints, per language and in total, the pages
// the model decides and gets wrong at a range of score thresholds, among all pages and
// among those the combined decision leaves undecided; then the combined decision with the
// model (right, wrong and undecided per language), as built in and as it would be with the
// checked model scoring one side of each page only. --dump writes one line per page side
// (the rules' verdicts at a few model scores and every member's score) for trying other
// ways of combining the members without learning again. --views gives one digit per member:
// 0 reads every feature, 1 only the scalars, 2 only the histograms (default 00012).
// The table in the decision library is made (about 15 minutes on two cores) with
//   for s in $(seq 100 127); do render_script_pages bench/eval/texts rendered-$s 24 $s; done
//   learn_orientation_model --out page_library/decision/orientation_model_weights.inc --train rendered-1??
// Seeds 100 and up are kept for learning; the evaluation's seeds (below 100) never are.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "decision/combined_decision.h"
#include "decision/feature_fingerprint.h"
#include "decision/orientation_model.h"
#include "frame/library_lock.h"
#include "generated_table.h"
#include "page_files.h"

namespace fs = std::filesystem;

namespace {

struct Sample {
  std::string group;      // language, or the script of a real scan
  std::string name;       // folder / file (turned)
  int label;              // +1 upright, -1 turned
  int combined;           // the combined decision's verdict (CUE_...)
  CombinedDecision decision;  // the analysis, to combine again with another model's score
  std::vector<double> features;
};

void add_samples(const fs::path& dir, std::vector<Sample>* samples) {
  const fs::path manifest = fs::exists(dir / "manifest.tsv") ? dir / "manifest.tsv" : dir / "MANIFEST.tsv";
  for (std::map<std::string, std::string> row : eval::read_manifest(manifest)) {
    if (row.count("script_language")) row["language"] = row["script_language"];
    const int truth = row.count("truth") ? std::atoi(row["truth"].c_str()) : 0;
    if (truth != 0 && truth != 180) continue;
    std::string error;
    PageBitmap* page = eval::load_page((dir / row["file"]).string(), &error);
    if (page == nullptr) {
      std::cerr << dir / row["file"] << ": " << error << "\n";
      continue;
    }
    PageBitmap* turned = eval::turned_copy(page);
    for (int side = 0; side < 2 && turned != nullptr; ++side) {
      CombinedDecision decision{};
      int32_t status = 0;
      {
        RunLockGuard lock;
        status = decide_page_orientation(side == 0 ? page : turned, &decision, nullptr);
      }
      if (status != 0 || decision.marks.shape.letters < kShapeMinLetters) continue;
      Sample sample;
      sample.group = row["language"];
      sample.name = (dir.filename() / row["file"]).string() + (side ? " (turned)" : "");
      sample.label = ((truth + 180 * side) % 360 == 0) ? 1 : -1;
      sample.combined = decision.verdict;
      sample.decision = decision;
      sample.features.resize(kModelFeatures);
      orientation_model_features(decision.library, decision.marks, decision.line_ends, sample.features.data());
      samples->push_back(std::move(sample));
    }
    if (turned != nullptr) eval::free_page(turned);
    eval::free_page(page);
  }
}

// The network being learned, in doubles.
struct Network {
  int hidden = 0;
  std::vector<double> mean, scale, w1, b1, w2;
};

void standardise(const Network& net, const double* x, double* input) {
  for (int i = 0; i < kModelFeatures; ++i) input[i] = (x[i] - net.mean[i]) / net.scale[i];
}

// g of one standardised input; keeps the hidden activations for the gradient.
double half(const Network& net, const double* input, double* activations) {
  double g = 0;
  for (int h = 0; h < net.hidden; ++h) {
    double sum = net.b1[h];
    const double* row = &net.w1[static_cast<size_t>(h) * kModelFeatures];
    for (int i = 0; i < kModelFeatures; ++i) sum += row[i] * input[i];
    activations[h] = std::tanh(sum);
    g += net.w2[h] * activations[h];
  }
  return g;
}

// Adds d(loss)/d(weights) of one half, given d(loss)/d(g), to the gradient.
void backward(const Network& net, const double* input, const double* activations, double dg, Network* gradient) {
  for (int h = 0; h < net.hidden; ++h) {
    gradient->w2[h] += dg * activations[h];
    const double dsum = dg * net.w2[h] * (1 - activations[h] * activations[h]);
    gradient->b1[h] += dsum;
    double* row = &gradient->w1[static_cast<size_t>(h) * kModelFeatures];
    for (int i = 0; i < kModelFeatures; ++i) row[i] += dsum * input[i];
  }
}

// The inputs' mean and scale over every page and its mirror, so that standardising keeps
// the mirror's structure (paired features get the same mean and scale).
void input_statistics(const std::vector<Sample>& samples, Network* net) {
  net->mean.assign(kModelFeatures, 0.0);
  net->scale.assign(kModelFeatures, 0.0);
  std::vector<std::vector<double>> both;
  for (const Sample& s : samples) {
    both.push_back(s.features);
    std::vector<double> m(kModelFeatures);
    mirror_orientation_model_features(s.features.data(), m.data());
    both.push_back(m);
  }
  for (const auto& x : both)
    for (int i = 0; i < kModelFeatures; ++i) net->mean[i] += x[i] / both.size();
  for (const auto& x : both)
    for (int i = 0; i < kModelFeatures; ++i) net->scale[i] += (x[i] - net->mean[i]) * (x[i] - net->mean[i]) / both.size();
  for (double& s : net->scale) s = std::max(std::sqrt(s), 1e-3);
}

// One member, learned from a resample of the pages (drawn with replacement, from its seed).
// Which inputs a member reads: every feature, all but the histograms, or the histograms alone.
enum View { kAllFeatures = 0, kScalarsOnly = 1, kHistogramsOnly = 2 };

bool reads(View view, int feature) {
  if (view == kScalarsOnly) return feature >= kShapeFeatures;
  if (view == kHistogramsOnly) return feature < kShapeFeatures;
  return true;
}

Network train(const std::vector<Sample>& all, const Network& statistics, int hidden, int epochs, double decay,
              View view, unsigned seed) {
  Network net = statistics;
  net.hidden = hidden;
  std::mt19937 random(seed);
  std::vector<Sample> samples;
  std::uniform_int_distribution<size_t> pick(0, all.size() - 1);
  for (size_t k = 0; k < all.size(); ++k) samples.push_back(all[pick(random)]);
  std::normal_distribution<double> normal(0.0, 1.0);
  net.w1.resize(static_cast<size_t>(hidden) * kModelFeatures);
  // The inputs a member does not read keep weight 0 (their inputs are 0 while it learns).
  for (size_t k = 0; k < net.w1.size(); ++k)
    net.w1[k] = reads(view, static_cast<int>(k % kModelFeatures)) ? normal(random) / std::sqrt(double(kModelFeatures)) : 0.0;
  net.b1.assign(hidden, 0.0);
  net.w2.resize(hidden);
  for (double& w : net.w2) w = normal(random) / std::sqrt(double(hidden));

  // Inputs standardised once: each sample and its mirror.
  std::vector<std::vector<double>> inputs(samples.size() * 2, std::vector<double>(kModelFeatures));
  for (size_t k = 0; k < samples.size(); ++k) {
    std::vector<double> m(kModelFeatures);
    mirror_orientation_model_features(samples[k].features.data(), m.data());
    standardise(net, samples[k].features.data(), inputs[2 * k].data());
    standardise(net, m.data(), inputs[2 * k + 1].data());
    for (int i = 0; i < kModelFeatures; ++i) {
      if (!reads(view, i)) inputs[2 * k][i] = inputs[2 * k + 1][i] = 0.0;
    }
  }
  const double rate = 0.01, beta1 = 0.9, beta2 = 0.999;
  auto params = [](Network* n) { return std::vector<std::vector<double>*>{&n->w1, &n->b1, &n->w2}; };
  Network moment1 = net, moment2 = net;
  for (auto* p : params(&moment1)) std::fill(p->begin(), p->end(), 0.0);
  for (auto* p : params(&moment2)) std::fill(p->begin(), p->end(), 0.0);
  std::vector<double> a(hidden), b(hidden);
  for (int epoch = 1; epoch <= epochs; ++epoch) {
    Network gradient = moment1;
    for (auto* p : params(&gradient)) std::fill(p->begin(), p->end(), 0.0);
    double loss = 0;
    int wrong = 0;
    for (size_t k = 0; k < samples.size(); ++k) {
      const double score = half(net, inputs[2 * k].data(), a.data()) - half(net, inputs[2 * k + 1].data(), b.data());
      const double margin = samples[k].label * score;
      loss += margin > 30 ? std::exp(-margin) : std::log1p(std::exp(-margin));
      wrong += margin <= 0;
      // d loss / d score = -label * sigmoid(-margin)
      const double dscore = -samples[k].label / (1 + std::exp(margin)) / samples.size();
      backward(net, inputs[2 * k].data(), a.data(), dscore, &gradient);
      backward(net, inputs[2 * k + 1].data(), b.data(), -dscore, &gradient);
    }
    auto pn = params(&net), pg = params(&gradient), p1 = params(&moment1), p2 = params(&moment2);
    for (size_t t = 0; t < pn.size(); ++t) {
      for (size_t i = 0; i < pn[t]->size(); ++i) {
        const double g = (*pg[t])[i] + (t == 1 ? 0.0 : decay * (*pn[t])[i]);
        (*p1[t])[i] = beta1 * (*p1[t])[i] + (1 - beta1) * g;
        (*p2[t])[i] = beta2 * (*p2[t])[i] + (1 - beta2) * g * g;
        const double m = (*p1[t])[i] / (1 - std::pow(beta1, epoch));
        const double v = (*p2[t])[i] / (1 - std::pow(beta2, epoch));
        (*pn[t])[i] -= rate * m / (std::sqrt(v) + 1e-8);
      }
    }
    if (epoch % 200 == 0 || epoch == epochs) {
      std::fprintf(stderr, "member %u, epoch %d: loss %.5f, wrong %d of %zu\n", seed, epoch, loss / samples.size(), wrong,
                   samples.size());
    }
  }
  return net;
}

// The members' weights laid end to end, as the generated table and the library hold them.
struct Flattened {
  std::vector<double> w1, b1, w2;
};

Flattened flatten(const std::vector<Network>& members) {
  Flattened all;
  for (const Network& m : members) {
    all.w1.insert(all.w1.end(), m.w1.begin(), m.w1.end());
    all.b1.insert(all.b1.end(), m.b1.begin(), m.b1.end());
    all.w2.insert(all.w2.end(), m.w2.begin(), m.w2.end());
  }
  return all;
}

void write_table(const std::vector<Network>& members, const std::string& path, size_t pages) {
  std::ofstream out(path);
  auto array = [&](const char* name, const std::vector<double>& values) {
    out << "constexpr float " << name << "[" << std::max<size_t>(values.size(), 1) << "] = {";
    for (size_t i = 0; i < values.size(); ++i) {
      char text[40];
      std::snprintf(text, sizeof text, "%.6g", values[i]);
      // A float literal needs a point or an exponent before its suffix.
      if (std::strpbrk(text, ".e") == nullptr) std::strncat(text, ".0", sizeof text - std::strlen(text) - 1);
      std::strncat(text, "f", sizeof text - std::strlen(text) - 1);
      out << (i ? (i % 8 == 0 ? ",\n    " : ", ") : "\n    ") << text;
    }
    out << "};\n";
  };
  const Flattened all = flatten(members);
  out << "// Generated by bench/eval/learn_orientation_model from " << pages
      << " rendered page sides; do not edit.\n"
      << "// The fingerprint of the features it learned from (feature_fingerprint.h).\n"
      << "constexpr uint32_t kModelFeatureFingerprint = 0x" << std::hex << model_feature_fingerprint() << std::dec
      << "u;\n"
      << "constexpr int32_t kModelMembers = " << members.size() << ";\n"
      << "constexpr int32_t kModelHidden = " << members.front().hidden << ";\n";
  array("kModelMean", members.front().mean);
  array("kModelScale", members.front().scale);
  array("kModelW1", all.w1);
  array("kModelB1", all.b1);
  array("kModelW2", all.w2);
}

// The learned members in floats, as the library will score with them once the table is built
// in.
struct FloatModel {
  std::vector<float> mean, scale, w1, b1, w2;
  OrientationNetwork network{};
  explicit FloatModel(const std::vector<Network>& members) {
    const Flattened all = flatten(members);
    mean.assign(members.front().mean.begin(), members.front().mean.end());
    scale.assign(members.front().scale.begin(), members.front().scale.end());
    w1.assign(all.w1.begin(), all.w1.end());
    b1.assign(all.b1.begin(), all.b1.end());
    w2.assign(all.w2.begin(), all.w2.end());
    network = OrientationNetwork{static_cast<int32_t>(members.size()), members.front().hidden, mean.data(),
                                 scale.data(), w1.data(), b1.data(), w2.data()};
  }
  // network points into the vectors: not to be copied or moved.
  FloatModel(const FloatModel&) = delete;
  FloatModel& operator=(const FloatModel&) = delete;
};

// A table written by write_table, read back (so that a model can be checked before it is
// built in). Empty members when the file does not hold one.
std::vector<Network> read_table(const std::string& path) {
  const std::string text = eval::read_text_file(path);
  auto number_after = [&](const std::string& name) { return eval::generated_number(text, name); };
  auto array = [&](const std::string& name) { return eval::generated_array(text, name); };
  const int count = number_after("kModelMembers"), hidden = number_after("kModelHidden");
  const std::vector<double> mean = array("kModelMean"), scale = array("kModelScale"), w1 = array("kModelW1"),
                            b1 = array("kModelB1"), w2 = array("kModelW2");
  const size_t units = static_cast<size_t>(std::max(count, 0)) * std::max(hidden, 0);
  std::vector<Network> members;
  if (count <= 0 || hidden <= 0 || mean.size() != kModelFeatures || scale.size() != kModelFeatures ||
      w1.size() != units * kModelFeatures || b1.size() != units || w2.size() != units) {
    return members;
  }
  for (int m = 0; m < count; ++m) {
    Network net;
    net.hidden = hidden;
    net.mean = mean;
    net.scale = scale;
    const size_t first = static_cast<size_t>(m) * hidden;
    net.w1.assign(w1.begin() + first * kModelFeatures, w1.begin() + (first + hidden) * kModelFeatures);
    net.b1.assign(b1.begin() + first, b1.begin() + first + hidden);
    net.w2.assign(w2.begin() + first, w2.begin() + first + hidden);
    members.push_back(std::move(net));
  }
  return members;
}

void check(const std::vector<Sample>& samples, const std::vector<double>& scores) {
  const double thresholds[] = {0, 1, 2, 3, 4, 5, 6, 8, 10};
  std::map<std::string, std::vector<size_t>> groups;
  for (size_t k = 0; k < samples.size(); ++k) {
    groups[samples[k].group].push_back(k);
    groups["(all)"].push_back(k);
  }
  std::printf("%-22s %6s", "group", "pages");
  for (double t : thresholds) std::printf("  T=%-4g dec/wrong [undec dec/wrong]", t);
  std::printf("\n");
  for (const auto& [group, members] : groups) {
    std::printf("%-22s %6zu", group.c_str(), members.size());
    for (double t : thresholds) {
      int decided = 0, wrong = 0, undecided_decided = 0, undecided_wrong = 0;
      for (size_t k : members) {
        if (std::fabs(scores[k]) < t || scores[k] == 0) continue;
        const bool right = (scores[k] > 0) == (samples[k].label > 0);
        ++decided;
        wrong += !right;
        if (samples[k].combined == CUE_NO_DECISION) {
          ++undecided_decided;
          undecided_wrong += !right;
        }
      }
      std::printf("  %5d/%-3d [%4d/%-3d]          ", decided, wrong, undecided_decided, undecided_wrong);
    }
    std::printf("\n");
  }
  // The wrong ones at the lowest threshold that matters, strongest first.
  std::vector<size_t> wrong;
  for (size_t k = 0; k < samples.size(); ++k)
    if (scores[k] != 0 && (scores[k] > 0) != (samples[k].label > 0)) wrong.push_back(k);
  std::sort(wrong.begin(), wrong.end(), [&](size_t x, size_t y) { return std::fabs(scores[x]) > std::fabs(scores[y]); });
  for (size_t i = 0; i < wrong.size() && i < 25; ++i) {
    const Sample& s = samples[wrong[i]];
    std::printf("wrong %7.2f  %s  %s  combined %d\n", scores[wrong[i]], s.group.c_str(), s.name.c_str(), s.combined);
  }
}

// The combined decision as the library makes it with this model's scores: right, wrong and
// undecided page sides per language, and how many of them the model decided (rule h).
void check_combined(const std::vector<Sample>& samples, const std::vector<double>& scores) {
  struct Counts {
    int right = 0, wrong = 0, none = 0, by_model = 0;
    void add(int32_t verdict, int label, int32_t rule) {
      if (verdict == CUE_NO_DECISION) {
        ++none;
      } else if ((verdict == CUE_UPRIGHT) == (label > 0)) {
        ++right;
      } else {
        ++wrong;
      }
      by_model += rule == RULE_MODEL;
    }
  };
  const auto print_counts = [](const char* title, const std::map<std::string, Counts>& counts) {
    std::printf("\n%s\n%-22s %6s %6s %6s %6s %8s\n", title, "group", "right", "wrong", "none", "model", "right %");
    for (const auto& [group, c] : counts) {
      const int all = c.right + c.wrong + c.none;
      std::printf("%-22s %6d %6d %6d %6d %8.2f\n", group.c_str(), c.right, c.wrong, c.none, c.by_model,
                  all > 0 ? 100.0 * c.right / all : 0.0);
    }
  };
  std::map<std::string, Counts> groups;
  std::vector<size_t> wrong;
  for (size_t k = 0; k < samples.size(); ++k) {
    CombinedDecision d = samples[k].decision;
    d.model_score_milli = static_cast<int32_t>(std::lround(std::clamp(scores[k], -1e6, 1e6) * 1000));
    combine_cues(&d);
    for (Counts* c : {&groups[samples[k].group], &groups["(all)"]}) c->add(d.verdict, samples[k].label, d.rule);
    if (d.verdict != CUE_NO_DECISION && (d.verdict == CUE_UPRIGHT) != (samples[k].label > 0)) wrong.push_back(k);
  }
  // The decision the library makes with its built-in model, which may confirm the model's
  // reading on the page turned and analysed afresh (the table above cannot: it has only
  // this side's measurements).
  std::map<std::string, Counts> built;
  for (const Sample& s : samples) {
    for (Counts* c : {&built[s.group], &built["(all)"]}) c->add(s.combined, s.label, s.decision.rule);
  }
  print_counts("combined decision as built in", built);
  for (const Sample& s : samples) {
    if (s.combined != CUE_NO_DECISION && (s.combined == CUE_UPRIGHT) != (s.label > 0)) {
      std::printf("built-in wrong %7.3f  %s  %s\n", s.decision.model_score_milli / 1000.0, s.group.c_str(),
                  s.name.c_str());
    }
  }
  print_counts("combined decision with this model", groups);
  for (size_t k : wrong) {
    std::printf("combined wrong %7.2f  %s  %s\n", scores[k], samples[k].group.c_str(), samples[k].name.c_str());
  }
}

// One line per page side for trying other ways of combining the members: language, name,
// truth (+1 upright), the combined verdict when the model scores -1000, -0.001, 0, +0.001 and
// +1000 (the rules alone, with what the model's sign withdraws, and whether a strong score
// would veto them), then each member's score.
void dump_members(const std::vector<Sample>& samples, const OrientationNetwork& network, const std::string& path) {
  std::ofstream out(path);
  for (const Sample& s : samples) {
    out << s.group << '\t' << s.name << '\t' << s.label;
    for (int32_t score : {-1000000, -1, 0, 1, 1000000}) {
      CombinedDecision d = s.decision;
      d.model_score_milli = score;
      combine_cues(&d);
      out << '\t' << d.verdict;
    }
    for (int32_t m = 0; m < network.members; ++m) {
      out << '\t' << orientation_member_score(network, m, s.features.data());
    }
    out << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, dump, model;
  int hidden = 16, epochs = 600;
  std::vector<View> views = {kAllFeatures, kAllFeatures, kAllFeatures, kScalarsOnly, kHistogramsOnly};
  double decay = 1e-4;
  std::vector<fs::path> train_dirs, check_dirs;
  std::vector<fs::path>* list = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (arg == "--model" && i + 1 < argc) {
      model = argv[++i];
    } else if (arg == "--dump" && i + 1 < argc) {
      dump = argv[++i];
    } else if (arg == "--hidden" && i + 1 < argc) {
      hidden = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--decay" && i + 1 < argc) {
      decay = std::atof(argv[++i]);
    } else if (arg == "--views" && i + 1 < argc) {
      views.clear();
      for (const char* v = argv[++i]; *v != '\0'; ++v) {
        if (*v >= '0' && *v <= '2') views.push_back(static_cast<View>(*v - '0'));
      }
      if (views.empty()) return 2;
    } else if (arg == "--epochs" && i + 1 < argc) {
      epochs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--train") {
      list = &train_dirs;
    } else if (arg == "--check") {
      list = &check_dirs;
    } else if (list != nullptr && arg.rfind("--", 0) != 0) {
      list->push_back(arg);
    } else {
      std::cerr << "usage: learn_orientation_model --out OUT.inc [--views V] [--hidden H] [--epochs N] [--decay D] "
                   "--train DIR... "
                   "[--check DIR...] [--dump FILE] | [--model TABLE.inc] --check DIR... [--dump FILE]\n";
      return 2;
    }
  }
  if (train_dirs.empty() != out.empty() || (train_dirs.empty() && check_dirs.empty())) {
    std::cerr << "learn_orientation_model: --out and --train go together; give --train or --check folders\n";
    return 2;
  }
  std::vector<Network> members;
  if (!train_dirs.empty()) {
    std::vector<Sample> samples;
    for (const fs::path& dir : train_dirs) add_samples(dir, &samples);
    std::cerr << "learn_orientation_model: " << samples.size() << " page sides to learn from\n";
    if (samples.empty()) return 1;
    Network statistics;
    input_statistics(samples, &statistics);
    for (size_t m = 0; m < views.size(); ++m) {
      members.push_back(train(samples, statistics, hidden, epochs, decay, views[m], static_cast<unsigned>(m + 1)));
    }
    write_table(members, out, samples.size());
  }
  if (!model.empty() && members.empty()) {
    members = read_table(model);
    if (members.empty()) {
      std::cerr << "learn_orientation_model: " << model << ": not a model table\n";
      return 1;
    }
  }
  if (check_dirs.empty()) return 0;
  std::vector<Sample> samples;
  for (const fs::path& dir : check_dirs) add_samples(dir, &samples);
  // The model just learned, or the one built in.
  std::optional<FloatModel> learned;
  if (!members.empty()) learned.emplace(members);
  const OrientationNetwork network = learned ? learned->network : builtin_orientation_network();
  std::vector<double> scores;
  for (const Sample& s : samples) scores.push_back(orientation_network_score(network, s.features.data()));
  check(samples, scores);
  check_combined(samples, scores);
  if (!dump.empty()) dump_members(samples, network, dump);
  return 0;
}
