/*
 * Rewrites a TIFF file through the kit's structure reader and writer, turning the chosen pages.
 * rewrite_tiff reads the whole structure, then for each page either changes only the Orientation
 * entry or asks turn_tiff_page for a re-coded single-page file. It reads that file back and merges
 * its layout tags and data blocks with the source page's other tags through turned_directory.
 * tiff_rewrite_difference checks a result against the same rules, using the same split into layout
 * and carried tags from is_layout_tag.
 */
#include "tiff_rewrite.h"

#include <algorithm>
#include <memory>

#include "codecs/tiff_page_turn.h"
#include "codecs/tiff_structure.h"

namespace imaging {
namespace {

constexpr uint16_t kTagOrientation = 274;
constexpr uint16_t kTagXResolution = 282;
constexpr uint16_t kTagYResolution = 283;
constexpr uint16_t kTypeShort = 3;

// The tags that describe how a page's pixels are stored: a turned page gets them from its
// new coding. Every other tag of the page is carried over.
bool is_layout_tag(uint16_t tag) {
  // Orientation (274) counts as a layout tag, so callers of carried_entries decide on their own
  // whether it is kept.
  switch (tag) {
    case 256: case 257: case 258: case 259:  // size, bits per sample, compression
    case 262: case 266:                      // photometric interpretation, fill order
    case 273: case 274: case 277: case 278:  // strips, orientation, samples, rows per strip
    case 279: case 284: case 292: case 293:  // byte counts, planar layout, fax options
    case 317: case 320: case 322: case 323:  // predictor, colour map, tile size
    case 324: case 325: case 338: case 339:  // tiles, extra samples, sample format
    case 347: case 530:                      // JPEG tables, YCbCr subsampling
    case 512: case 513: case 514: case 515:  // old-style JPEG
    case 517: case 518: case 519: case 520: case 521:
      return true;
    default:
      return false;
  }
}

int orientation_of(const TiffDirectory& page, bool little_endian) {
  const TiffEntry* entry = page.find(kTagOrientation);
  // A missing Orientation, one not of type SHORT, or one shorter than 2 bytes reads as 1, the
  // upright value. For example, the little-endian bytes {3, 0} give 3.
  if (entry == nullptr || entry->type != kTypeShort || entry->value.size() < 2) return 1;
  return little_endian ? entry->value[0] | entry->value[1] << 8
                       : entry->value[0] << 8 | entry->value[1];
}

void set_orientation(TiffDirectory* page, int orientation, bool little_endian) {
  TiffEntry entry;
  entry.tag = kTagOrientation;
  entry.type = kTypeShort;
  entry.count = 1;
  // The single SHORT is stored as 2 bytes in the file's byte order.
  entry.value = little_endian ? std::vector<uint8_t>{static_cast<uint8_t>(orientation), 0}
                              : std::vector<uint8_t>{0, static_cast<uint8_t>(orientation)};
  // The first Orientation entry is replaced in place, so the order of the entries is kept. If
  // there is none, the entry is appended.
  for (TiffEntry& e : page->entries) {
    if (e.tag == kTagOrientation) {
      e = entry;
      return;
    }
  }
  page->entries.push_back(entry);
}

// The orientation that shows a page turned by half a turn from how orientation shows it;
// 0 for those the kit does not show as they are meant.
int half_turned_orientation(int orientation) {
  switch (orientation) {
    case 1: return 3;
    case 3: return 1;
    // Orientation 2 is mirrored left to right, and a half turn of it shows as 4, mirrored top to
    // bottom.
    case 2: return 4;
    case 4: return 2;
    default: return 0;
  }
}

// A quarter turn makes the page's width its height: so with its resolutions.
void swap_resolutions(TiffDirectory* page) {
  TiffEntry* x = nullptr;
  TiffEntry* y = nullptr;
  for (TiffEntry& e : page->entries) {
    if (e.tag == kTagXResolution) x = &e;
    if (e.tag == kTagYResolution) y = &e;
  }
  // Values are swapped only when both tags exist. Whole value byte vectors are exchanged, so each
  // rational moves intact.
  if (x != nullptr && y != nullptr) std::swap(x->value, y->value);
}

// The carried-over tags of a page: all but those of the layout, and Orientation where the
// page has one (the kit writes its pages upright, so a page without it needs none).
std::vector<TiffEntry> carried_entries(const TiffDirectory& page, bool keep_orientation) {
  std::vector<TiffEntry> entries;
  for (const TiffEntry& e : page.entries) {
    // With keep_orientation false, Orientation is dropped like every other layout tag.
    if (!is_layout_tag(e.tag) || (keep_orientation && e.tag == kTagOrientation)) {
      entries.push_back(e);
    }
  }
  return entries;
}

TiffDirectory turned_directory(const TiffDirectory& source, const TiffDirectory& turned,
                               bool quarter) {
  TiffDirectory page;
  page.entries = carried_entries(source, false);
  const bool had_orientation = source.find(kTagOrientation) != nullptr;
  for (const TiffEntry& e : turned.entries) {
    // Orientation is taken from the turned coding only when the source page had one, so a page
    // without the tag stays without it.
    if (is_layout_tag(e.tag) && (e.tag != kTagOrientation || had_orientation)) {
      page.entries.push_back(e);
    }
  }
  if (quarter) swap_resolutions(&page);
  // Blocks and jpeg_interchange come from the turned page and refer to the turned file's data.
  page.blocks = turned.blocks;
  page.jpeg_interchange = turned.jpeg_interchange;
  return page;
}

std::vector<TiffEntry> sorted(std::vector<TiffEntry> entries) {
  // The sort is stable, so entries sharing a tag keep their relative order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
  return entries;
}

// The first difference between the entries meant and those found; "" when none.
std::string entries_difference(const std::vector<TiffEntry>& meant_entries,
                               const std::vector<TiffEntry>& found_entries) {
  const std::vector<TiffEntry> meant = sorted(meant_entries);
  const std::vector<TiffEntry> found = sorted(found_entries);
  size_t i = 0, j = 0;
  while (i < meant.size() || j < found.size()) {
    // The lists are walked in step by tag. For example, meant {256, 270} against found {256} gives
    // "tag 270 is missing".
    if (j == found.size() || (i < meant.size() && meant[i].tag < found[j].tag)) {
      return "tag " + std::to_string(meant[i].tag) + " is missing";
    }
    if (i == meant.size() || found[j].tag < meant[i].tag) {
      return "tag " + std::to_string(found[j].tag) + " was not meant";
    }
    // Entries with the same tag are compared whole with TiffEntry's ==.
    if (!(meant[i] == found[j])) return "tag " + std::to_string(meant[i].tag) + " differs";
    ++i;
    ++j;
  }
  return "";
}

}  // namespace

bool rewrite_tiff(const std::vector<uint8_t>& file, const std::vector<int>& rotations,
                  const TiffRewriteOptions& options, std::vector<uint8_t>* out,
                  std::string* note, std::string* error) {
  // out is cleared first, so every failure leaves it empty.
  out->clear();
  TiffStructure structure;
  if (!read_tiff_structure(file, &structure, error)) {
    *error = "cannot copy the TIFF file's structure: " + *error;
    return false;
  }
  // There must be exactly one rotation per page.
  if (rotations.size() != structure.pages.size()) {
    *error = std::to_string(rotations.size()) + " turns for a TIFF file of " +
             std::to_string(structure.pages.size()) + " pages";
    return false;
  }
  const bool little = structure.little_endian;
  // pages reads the original file for turn_tiff_page.
  TiffPages pages(file);
  // The turned pages' own files, which their directories' blocks point into.
  std::vector<std::unique_ptr<TurnedTiffPage>> turned_files;
  std::vector<int> lossy_pages;
  for (size_t p = 0; p < rotations.size(); ++p) {
    const int rotation = rotations[p];
    // A page with rotation 0 is left as read and written as stored.
    if (rotation == 0) continue;
    const std::string where = "page " + std::to_string(p + 1) + ": ";
    TiffDirectory& page = structure.pages[p];
    const int orientation = orientation_of(page, little);
    if (options.orientation_tag_only) {
      // Only a half turn of orientation 1 to 4 is accepted. For example, rotation 180 on
      // Orientation 3 gives 1, while rotation 90 gives 0 and fails.
      const int turned = rotation == 180 ? half_turned_orientation(orientation) : 0;
      if (turned == 0) {
        *error = where + "--orientation-tag turns TIFF pages by half a turn only, shown " +
                 "upright or mirrored (Orientation 1 to 4; this page: " +
                 std::to_string(rotation) + " degrees, Orientation " +
                 std::to_string(orientation) + ")";
        return false;
      }
      set_orientation(&page, turned, little);
      continue;
    }
    const int stored = stored_turn(rotation, orientation);
    // A negative stored_turn result is refused, and 0 means only the tag changes.
    if (stored < 0) {
      *error = where + "a TIFF page stored mirrored or transposed (Orientation " +
               std::to_string(orientation) + ") is not turned";
      return false;
    }
    if (stored == 0) {
      // Stored the right way up and shown turned by its tag: the tag alone changes.
      set_orientation(&page, 1, little);
      continue;
    }
    auto turned = std::make_unique<TurnedTiffPage>();
    if (!turn_tiff_page(&pages, static_cast<int>(p), stored, little, structure.big_tiff,
                        options.jpeg_quality, turned.get(), error)) {
      *error = where + *error;
      return false;
    }
    TiffStructure turned_structure;
    // The turned coding must read back as exactly one page.
    if (!read_tiff_structure(turned->file, &turned_structure, error) ||
        turned_structure.pages.size() != 1) {
      *error = where + "the turned page's coding cannot be read: " + *error;
      return false;
    }
    // A quarter turn here means rotation 90 or 270, since pages with rotation 0 were skipped.
    page = turned_directory(page, turned_structure.pages[0], rotation != 180);
    if (turned->lossy) lossy_pages.push_back(static_cast<int>(p) + 1);
    // Moving the unique_ptr keeps the TurnedTiffPage at the same address, so its file outlives
    // write_tiff_structure below.
    turned_files.push_back(std::move(turned));
  }
  // If writing fails, out is cleared again before returning.
  if (!write_tiff_structure(structure, out, error)) {
    out->clear();
    return false;
  }
  if (!lossy_pages.empty()) {
    std::string list;
    // Page numbers are 1-based and separated by commas, giving for example "pages 2, 5".
    for (const int page : lossy_pages) list += (list.empty() ? "" : ", ") + std::to_string(page);
    *note = "JPEG-compressed TIFF page" + std::string(lossy_pages.size() > 1 ? "s " : " ") +
            list + " coded anew at quality " + std::to_string(options.jpeg_quality);
  }
  return true;
}

std::string tiff_rewrite_difference(const std::vector<uint8_t>& file,
                                    const std::vector<uint8_t>& rewritten,
                                    const std::vector<int>& rotations, bool orientation_tag_only) {
  TiffStructure meant;
  TiffStructure found;
  std::string error;
  if (!read_tiff_structure(file, &meant, &error)) return "the input's structure: " + error;
  if (!read_tiff_structure(rewritten, &found, &error)) return "its structure: " + error;
  const size_t count = meant.pages.size();
  // A wrong number of rotations is also reported here, in terms of page counts.
  if (found.pages.size() != count || rotations.size() != count) {
    return std::to_string(found.pages.size()) + " pages, expected " + std::to_string(count);
  }
  if (found.little_endian != meant.little_endian || found.big_tiff != meant.big_tiff) {
    return "the byte order or the kind of TIFF changed";
  }
  for (size_t p = 0; p < count; ++p) {
    const std::string where =
        "page " + std::to_string(p + 1) + " of " + std::to_string(count) + ": ";
    const TiffDirectory& source = meant.pages[p];
    const TiffDirectory& page = found.pages[p];
    const int rotation = rotations[p];
    std::string why;
    // For a kept page, Orientation is compared with the other carried tags. For a tag-only turn,
    // it is left out here and checked last.
    if (rotation == 0 || orientation_tag_only) {
      // Kept, or turned by its tag: everything but that tag as it was.
      why = entries_difference(carried_entries(source, rotation == 0),
                               carried_entries(page, rotation == 0));
      if (why.empty()) {
        // The layout tags other than Orientation must also match, because neither kind of page is
        // re-coded.
        std::vector<TiffEntry> layout_meant, layout_found;
        for (const TiffEntry& e : source.entries) {
          if (is_layout_tag(e.tag) && e.tag != kTagOrientation) layout_meant.push_back(e);
        }
        for (const TiffEntry& e : page.entries) {
          if (is_layout_tag(e.tag) && e.tag != kTagOrientation) layout_found.push_back(e);
        }
        why = entries_difference(layout_meant, layout_found);
      }
      // The stored strip or tile data is compared by same_blocks.
      if (why.empty() && !same_blocks(source, page)) why = "its strips or tiles differ";
      if (why.empty() && rotation != 0) {
        const int shown = orientation_of(page, found.little_endian);
        // The expected Orientation is the half turn of the source's, so a source of 1 expects 3.
        if (shown != half_turned_orientation(orientation_of(source, meant.little_endian))) {
          why = "its Orientation is " + std::to_string(shown);
        }
      }
    } else {
      // A re-coded page is checked only on its carried tags, with the resolutions swapped for 90
      // or 270. Its layout and pixels are left to the caller.
      TiffDirectory carried;
      carried.entries = carried_entries(source, false);
      if (rotation != 180) swap_resolutions(&carried);
      why = entries_difference(carried.entries, carried_entries(page, false));
    }
    if (!why.empty()) return where + why;
  }
  return "";
}

}  // namespace imaging
