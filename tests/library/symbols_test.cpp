// liborvane.so exports the five functions of orvane.h and nothing else.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "orvane.h"  // declarations only: the library is loaded at run time

namespace {

// Names of the symbols that a 64-bit ELF shared object defines in its dynamic symbol
// table with global or weak binding, that is, what a program linking it can bind to.
// Fills error and returns an empty set when the file cannot be read as such.
std::set<std::string> exported_names(const std::string& path, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  auto in_file = [&](uint64_t offset, uint64_t size) {
    return offset <= bytes.size() && size <= bytes.size() - offset;
  };
  Elf64_Ehdr header;
  if (!in_file(0, sizeof header)) return *error = "cannot read " + path, std::set<std::string>{};
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    return *error = path + " is not a 64-bit ELF file", std::set<std::string>{};
  }
  if (!in_file(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr))) {
    return *error = "section headers out of the file", std::set<std::string>{};
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  std::memcpy(sections.data(), bytes.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));

  std::set<std::string> names;
  bool found_table = false;
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_type != SHT_DYNSYM) continue;
    found_table = true;
    if (section.sh_link >= sections.size()) return *error = "bad string table link", std::set<std::string>{};
    const Elf64_Shdr& strings = sections[section.sh_link];
    if (!in_file(section.sh_offset, section.sh_size) || !in_file(strings.sh_offset, strings.sh_size)) {
      return *error = "symbol table out of the file", std::set<std::string>{};
    }
    for (uint64_t offset = 0; offset + sizeof(Elf64_Sym) <= section.sh_size; offset += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, bytes.data() + section.sh_offset + offset, sizeof symbol);
      const unsigned binding = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      if (symbol.st_name >= strings.sh_size) return *error = "bad symbol name", std::set<std::string>{};
      const char* name = bytes.data() + strings.sh_offset + symbol.st_name;
      names.insert(std::string(name, strnlen(name, strings.sh_size - symbol.st_name)));
    }
  }
  if (!found_table) *error = "no dynamic symbol table";
  return names;
}

TEST(LibrarySymbols, ExportsExactlyTheFiveFunctions) {
  std::string error;
  const std::set<std::string> names = exported_names(ORVANE_LIBRARY_FILE, &error);
  ASSERT_TRUE(error.empty()) << error;
  const std::set<std::string> expected = {"Orvane_Init", "Orvane_Done", "Orvane_Run",
                                          "Orvane_GetPortretImage", "Orvane_DestroyPortretImage"};
  EXPECT_EQ(names, expected);
}

// Loaded at run time, as the viewer loads it, the five bind by name and work; unloading it
// deletes the run lock that loading created (the leak checker of the sanitizer build would
// report it otherwise).
TEST(LibrarySymbols, LoadedAtRunTimeTheFiveBindAndWork) {
  for (int load = 0; load < 2; ++load) {
    void* library = dlopen(ORVANE_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto init = reinterpret_cast<decltype(&Orvane_Init)>(dlsym(library, "Orvane_Init"));
    auto done = reinterpret_cast<decltype(&Orvane_Done)>(dlsym(library, "Orvane_Done"));
    auto run = reinterpret_cast<decltype(&Orvane_Run)>(dlsym(library, "Orvane_Run"));
    auto get = reinterpret_cast<decltype(&Orvane_GetPortretImage)>(dlsym(library, "Orvane_GetPortretImage"));
    auto destroy =
        reinterpret_cast<decltype(&Orvane_DestroyPortretImage)>(dlsym(library, "Orvane_DestroyPortretImage"));
    ASSERT_TRUE(init && done && run && get && destroy);
    EXPECT_EQ(dlsym(library, "page_bitmap_from_dib"), nullptr);
    EXPECT_EQ(dlsym(library, "library_run_lock"), nullptr);

    PageSession* session = init(nullptr, nullptr);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(run(nullptr, nullptr), 3);
    // A blank 64 x 8 page: the run takes the lock, finds no ink and leaves a header-only result.
    HGLOBAL page = GlobalAlloc(GHND, 48 + 8 * 8);
    auto* bytes = static_cast<uint8_t*>(GlobalLock(page));
    bytes[0] = 40;
    bytes[4] = 64;
    bytes[8] = 8;
    bytes[12] = 1;
    bytes[14] = 1;
    std::memset(bytes + 40, 255, 3);  // entry 0 white: the 0 bits are paper
    GlobalUnlock(page);
    EXPECT_EQ(run(session, page), 4);
    HGLOBAL result = get(session);
    EXPECT_EQ(GlobalSize(result), 48u);
    EXPECT_EQ(destroy(result), nullptr);
    EXPECT_EQ(destroy(result), result);  // already freed: refused
    done(session);
    GlobalFree(page);
    EXPECT_EQ(dlclose(library), 0);
  }
}

}  // namespace
