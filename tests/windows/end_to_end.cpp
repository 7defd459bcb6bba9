// orvane.dll as the viewer uses it: loaded at run time, its five functions bound by ordinal,
// pages handed over in movable blocks of the system's global memory.
//
// The pages of real text are rendered on Linux (tests/windows/pages). The DLL and the page
// folder are those the build names, or those named by the environment variables ORVANE_DLL
// and ORVANE_WINDOWS_PAGES.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/testing/dib_block.h"
#include "orvane.h"

namespace {

using InitFn = PageSession*(ORVANE_CALL*)(const char*, const char*);
using DoneFn = void(ORVANE_CALL*)(PageSession*);
using RunFn = int32_t(ORVANE_CALL*)(PageSession*, HGLOBAL);
using GetImageFn = HGLOBAL(ORVANE_CALL*)(PageSession*);
using DestroyImageFn = HGLOBAL(ORVANE_CALL*)(HGLOBAL);

// Indexed by ordinal minus one, so the order must match the ordinals 1 to 5 that Library binds.
const char* const kExportNames[] = {"Orvane_Init", "Orvane_Done", "Orvane_Run",
                                    "Orvane_GetPortretImage", "Orvane_DestroyPortretImage"};

// An unset or empty environment variable falls back to the path the build supplies.
std::string setting(const char* name, const char* built_in) {
  const char* value = std::getenv(name);
  return value == nullptr || *value == 0 ? std::string(built_in) : std::string(value);
}

std::string dll_path() { return setting("ORVANE_DLL", ORVANE_DLL_PATH); }
std::string pages_folder() { return setting("ORVANE_WINDOWS_PAGES", ORVANE_PAGES_PATH); }

// The library, loaded and bound by ordinal. Unloads it when destroyed.
struct Library {
  // Each pointer stays null when the DLL fails to load or lacks that ordinal; bound() tells
  // whether all five were found.
  HMODULE module = nullptr;
  InitFn init = nullptr;
  DoneFn done = nullptr;
  RunFn run = nullptr;
  GetImageFn get_image = nullptr;
  DestroyImageFn destroy_image = nullptr;

  // Loads from dll_path() on every construction, so each test fixture gets a load of its own.
  Library() {
    module = LoadLibraryA(dll_path().c_str());
    if (module == nullptr) return;
    init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(1))));
    done = reinterpret_cast<DoneFn>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(2))));
    run = reinterpret_cast<RunFn>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(3))));
    get_image = reinterpret_cast<GetImageFn>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(4))));
    destroy_image =
        reinterpret_cast<DestroyImageFn>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(5))));
  }
  // A test may unload the library itself and clear module, and the null check then keeps this from
  // freeing it a second time.
  ~Library() {
    if (module != nullptr) FreeLibrary(module);
  }
  // A copy would call FreeLibrary once more for the same load.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool bound() const {
    return init != nullptr && done != nullptr && run != nullptr && get_image != nullptr &&
           destroy_image != nullptr;
  }
};

// A page file: the bytes of a packed DIB block.
std::vector<uint8_t> read_file(const std::string& path) {
  // A missing or unreadable file gives an empty vector, which the callers' size assertions then
  // reject.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A movable block holding the given bytes, as the viewer builds one.
HGLOBAL movable_block(const std::vector<uint8_t>& bytes) {
  // With GMEM_MOVEABLE the handle is not the data's address, so the bytes can be reached only
  // through GlobalLock.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (block == nullptr) return nullptr;
  void* target = GlobalLock(block);
  if (target == nullptr) {
    GlobalFree(block);
    return nullptr;
  }
  std::memcpy(target, bytes.data(), bytes.size());
  // Unlocked before returning, so the block reaches the library with a lock count of zero, which
  // the tests check again after each run.
  GlobalUnlock(block);
  return block;
}

// A handle that cannot be locked, null among them, yields an empty vector.
std::vector<uint8_t> block_bytes(HGLOBAL block) {
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
  if (bytes == nullptr) return {};
  std::vector<uint8_t> copy(bytes, bytes + GlobalSize(block));
  GlobalUnlock(block);
  return copy;
}

// Offsets 4 and 8 of the 40-byte header hold the width and the height.
int32_t read32(const std::vector<uint8_t>& dib, int offset) {
  return static_cast<int32_t>(dibtest::get32(dib.data(), offset));
}

// True when two packed DIBs of the same size hold the same pixels; the padding bits at the end
// of each row are not compared.
::testing::AssertionResult same_pixels(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual) {
  // The 48 bytes are the 40-byte header and two 4-byte palette entries; the pixel rows start right
  // after them.
  if (expected.size() < 48 || actual.size() < 48) return ::testing::AssertionFailure() << "block too short";
  const int32_t width = read32(expected, 4), rows = read32(expected, 8);
  if (read32(actual, 4) != width || read32(actual, 8) != rows)
    return ::testing::AssertionFailure() << "size " << read32(actual, 4) << "x" << read32(actual, 8)
                                         << ", expected " << width << "x" << rows;
  const int32_t stride = dibtest::dib_stride(width);
  if (actual.size() < 48 + size_t(stride) * rows || expected.size() < 48 + size_t(stride) * rows)
    return ::testing::AssertionFailure() << "block shorter than its rows";
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* a = expected.data() + 48 + size_t(r) * stride;
    const uint8_t* b = actual.data() + 48 + size_t(r) * stride;
    for (int32_t x = 0; x < width; ++x) {
      // Only columns below width are tested, so the padding at the end of each row is skipped; for
      // x = 10 the mask is 0x20 in byte 1.
      const uint8_t bit = uint8_t(0x80 >> (x % 8));
      if ((a[x / 8] & bit) != (b[x / 8] & bit))
        return ::testing::AssertionFailure() << "first difference at row " << r << ", column " << x;
    }
  }
  return ::testing::AssertionSuccess();
}

// A fatal assertion in SetUp keeps the test body from running against a missing library.
class DllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(library_.module, nullptr) << "cannot load " << dll_path()
                                        << " (error " << GetLastError() << ")";
    ASSERT_TRUE(library_.bound()) << "an ordinal from 1 to 5 is missing";
  }

  Library library_;
};

// Binding by ordinal is right only if each ordinal names the same entry as its export name;
// nothing may be exported at ordinal 6.
TEST_F(DllTest, OrdinalsAndNamesNameTheSameFunctions) {
  for (int ordinal = 1; ordinal <= 5; ++ordinal) {
    SCOPED_TRACE(kExportNames[ordinal - 1]);
    FARPROC by_ordinal = GetProcAddress(library_.module, MAKEINTRESOURCEA(ordinal));
    FARPROC by_name = GetProcAddress(library_.module, kExportNames[ordinal - 1]);
    EXPECT_NE(by_ordinal, nullptr);
    EXPECT_EQ(by_ordinal, by_name);
  }
  EXPECT_EQ(GetProcAddress(library_.module, MAKEINTRESOURCEA(6)), nullptr);
}

// Each page of real text, handed in upright and turned by half a turn.
class RealTextPage : public DllTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(RealTextPage, UprightPageComesBackAsAnExactCopy) {
  const std::string base = pages_folder() + "/" + GetParam();
  const std::vector<uint8_t> upright = read_file(base + ".upright.dib");
  ASSERT_GT(upright.size(), 48u) << base << ".upright.dib";
  HGLOBAL input = movable_block(upright);
  ASSERT_NE(input, nullptr);

  PageSession* session = library_.init(nullptr, nullptr);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(library_.run(session, input), 0);
  // The caller's block is only read: same bytes, not locked, still the caller's to free.
  EXPECT_EQ(dibtest::lock_count(input), 0u);
  EXPECT_EQ(block_bytes(input), upright);

  HGLOBAL output = library_.get_image(session);
  ASSERT_NE(output, nullptr);
  void* locked = GlobalLock(output);
  // GlobalLock returns the handle itself for a fixed block, so a different pointer shows that the
  // result is movable.
  EXPECT_NE(locked, static_cast<void*>(output)) << "the result is not a movable block";
  GlobalUnlock(output);
  const dibtest::DibFields fields = dibtest::read_dib(output);
  const int32_t width = read32(upright, 4), rows = read32(upright, 8);
  // The expected byte count follows from the input's own width and rows, because an upright page
  // must come back unchanged.
  const uint32_t image_size = uint32_t(dibtest::dib_stride(width)) * uint32_t(rows);
  EXPECT_EQ(fields.header_size, 40u);
  EXPECT_EQ(fields.width, width);
  EXPECT_EQ(fields.height, rows);
  EXPECT_EQ(fields.planes, 1);
  EXPECT_EQ(fields.bits_per_pixel, 1);
  EXPECT_EQ(fields.image_size, image_size);
  EXPECT_EQ(fields.colours_used, 2u);
  // Byte 40 is the first byte of palette entry 0, right after the header.
  EXPECT_EQ(fields.entry0[0], upright[40]);  // palette order follows the ink polarity
  ASSERT_GE(fields.pixels.size(), image_size);
  EXPECT_TRUE(std::equal(fields.pixels.begin(), fields.pixels.begin() + image_size, upright.begin() + 48))
      << "rows differ from the rows handed in";

  EXPECT_EQ(library_.destroy_image(output), nullptr);
  library_.done(session);
  // GlobalFree returns null on success, so this also checks that the block is still valid and
  // still the caller's after done().
  EXPECT_EQ(GlobalFree(input), nullptr);
}

TEST_P(RealTextPage, TurnedPageComesBackUpright) {
  const std::string base = pages_folder() + "/" + GetParam();
  const std::vector<uint8_t> upright = read_file(base + ".upright.dib");
  const std::vector<uint8_t> turned = read_file(base + ".turned.dib");
  ASSERT_GT(upright.size(), 48u) << base << ".upright.dib";
  // A half turn keeps the width and the height, so both files must have the same size.
  ASSERT_EQ(turned.size(), upright.size()) << base << ".turned.dib";
  HGLOBAL input = movable_block(turned);
  ASSERT_NE(input, nullptr);

  PageSession* session = library_.init(nullptr, nullptr);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(library_.run(session, input), 0);
  EXPECT_EQ(dibtest::lock_count(input), 0u);
  // The caller may free its block as soon as the run returns.
  EXPECT_EQ(GlobalFree(input), nullptr);

  HGLOBAL output = library_.get_image(session);
  ASSERT_NE(output, nullptr);
  // same_pixels compares pixels only, so padding bits in the output may differ from those in the
  // file.
  EXPECT_TRUE(same_pixels(upright, block_bytes(output)));
  EXPECT_EQ(library_.destroy_image(output), nullptr);
  library_.done(session);
}

std::vector<std::string> page_names() {
  std::vector<std::string> names;
  std::ifstream list(pages_folder() + "/pages.txt");
  // Blank lines are skipped, and a missing pages.txt gives an empty list.
  for (std::string name; std::getline(list, name);) {
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

// page_names() runs when the test program starts, before any test. Each page name becomes a test
// name, so it may hold only letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Pages, RealTextPage, ::testing::ValuesIn(page_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
// With an empty page list the suite has no instances. This keeps gtest from treating that as an
// error, and PageListIsThere reports the empty list instead.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealTextPage);

TEST_F(DllTest, PageListIsThere) {
  EXPECT_FALSE(page_names().empty()) << "no pages.txt in "
                                     << pages_folder();
}

TEST_F(DllTest, FailedRunsReportTheirStatus) {
  // A null session gets status 3, and fetching from or ending a null session must return without
  // harm.
  EXPECT_EQ(library_.run(nullptr, nullptr), 3);
  EXPECT_EQ(library_.get_image(nullptr), nullptr);
  library_.done(nullptr);

  PageSession* session = library_.init(nullptr, nullptr);
  ASSERT_NE(session, nullptr);

  // 8 bits per pixel: not accepted, nothing to fetch.
  dibtest::DibSpec grey;
  grey.width = 16;
  grey.height = 4;
  grey.bits_per_pixel = 8;
  grey.pixels.assign(16 * 4, 0x80);
  HGLOBAL grey_block = dibtest::make_dib(grey);
  // The block is refused with status 2 and left unlocked, and no result is kept for get_image.
  EXPECT_EQ(library_.run(session, grey_block), 2);
  EXPECT_EQ(dibtest::lock_count(grey_block), 0u);
  EXPECT_EQ(library_.get_image(session), nullptr);
  GlobalFree(grey_block);

  // A block that is no block at all.
  EXPECT_EQ(library_.run(session, nullptr), 2);

  // A blank page: nothing to analyse, and the result is a header without pixels.
  dibtest::DibSpec blank;
  blank.width = 200;
  blank.height = 100;
  blank.pixels.assign(size_t(dibtest::dib_stride(200)) * 100, 0xFF);  // entry 0 black: 1 bits are paper
  HGLOBAL blank_block = dibtest::make_dib(blank);
  // Unlike status 2, status 4 still leaves a result to fetch.
  EXPECT_EQ(library_.run(session, blank_block), 4);
  HGLOBAL header_only = library_.get_image(session);
  ASSERT_NE(header_only, nullptr);
  const dibtest::DibFields fields = dibtest::read_dib(header_only);
  // The 48 bytes are the header and palette alone, with no pixel rows and a width and height of 0.
  EXPECT_EQ(fields.block_size, 48);
  EXPECT_EQ(fields.width, 0);
  EXPECT_EQ(fields.height, 0);
  EXPECT_EQ(fields.image_size, 0u);
  EXPECT_EQ(library_.destroy_image(header_only), nullptr);
  GlobalFree(blank_block);

  library_.done(session);
}

TEST_F(DllTest, FetchedBlocksOutliveTheSessionAndTheLibrary) {
  // With an empty list the path ends in "/.turned.dib", which does not exist, so the size
  // assertion below fails.
  const std::vector<uint8_t> page = read_file(pages_folder() + "/" +
                                              (page_names().empty() ? std::string() : page_names().front()) +
                                              ".turned.dib");
  ASSERT_GT(page.size(), 48u);
  HGLOBAL input = movable_block(page);
  PageSession* session = library_.init(nullptr, nullptr);
  ASSERT_EQ(library_.run(session, input), 0);
  HGLOBAL first = library_.get_image(session);
  HGLOBAL second = library_.get_image(session);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Each get_image call makes a new block, so the two handles differ while their bytes match.
  EXPECT_NE(first, second);
  // Both blocks are read only after done(), so they must not depend on the session.
  library_.done(session);
  const std::vector<uint8_t> first_bytes = block_bytes(first);
  EXPECT_EQ(block_bytes(second), first_bytes);
  EXPECT_EQ(library_.destroy_image(first), nullptr);
  // A refused block comes back as the return value, as with GlobalFree.
  EXPECT_EQ(library_.destroy_image(first), first) << "a freed block is refused";

  // The second block is system memory: it stays valid after the library is unloaded.
  FreeLibrary(library_.module);
  // Cleared so that the fixture's destructor does not free the library a second time.
  library_.module = nullptr;
  EXPECT_EQ(block_bytes(second), first_bytes);
  EXPECT_EQ(GlobalFree(second), nullptr);

  // Loaded again, the library has a new run lock and runs as before.
  Library again;
  ASSERT_TRUE(again.bound());
  session = again.init(nullptr, nullptr);
  // The same input block is run again, which works only because the earlier runs left it unchanged
  // and unlocked.
  EXPECT_EQ(again.run(session, input), 0);
  HGLOBAL third = again.get_image(session);
  EXPECT_EQ(block_bytes(third), first_bytes);
  EXPECT_EQ(again.destroy_image(third), nullptr);
  again.done(session);
  GlobalFree(input);
}

// Sessions on several threads at once: the run lock, a critical section created when the
// DLL was attached, keeps their runs apart.
struct ThreadWork {
  // The pointers refer to the test's locals, which stay alive because the test waits for every
  // thread before it returns.
  const Library* library = nullptr;
  const std::vector<uint8_t>* turned = nullptr;
  const std::vector<uint8_t>* upright = nullptr;
  int rounds = 0;
  // Only the thread that owns this entry writes it, and it is read after the wait, so no lock
  // guards it.
  int failures = 0;
};

// Each thread has its own session and its own input block, and only the Library is shared, so any
// clash between runs must come from inside the DLL.
DWORD WINAPI run_pages(LPVOID argument) {
  auto* work = static_cast<ThreadWork*>(argument);
  PageSession* session = work->library->init(nullptr, nullptr);
  HGLOBAL input = movable_block(*work->turned);
  for (int i = 0; i < work->rounds; ++i) {
    if (work->library->run(session, input) != 0) {
      ++work->failures;
      continue;
    }
    HGLOBAL output = work->library->get_image(session);
    // A null output gives an empty byte vector, which same_pixels rejects as too short, so it
    // counts as a failure.
    if (!same_pixels(*work->upright, block_bytes(output))) ++work->failures;
    if (work->library->destroy_image(output) != nullptr) ++work->failures;
  }
  work->library->done(session);
  GlobalFree(input);
  return 0;
}

TEST_F(DllTest, SessionsOnManyThreadsRunApart) {
  const std::vector<std::string> names = page_names();
  ASSERT_FALSE(names.empty());
  const std::string base = pages_folder() + "/" + names.back();
  const std::vector<uint8_t> upright = read_file(base + ".upright.dib");
  const std::vector<uint8_t> turned = read_file(base + ".turned.dib");
  ASSERT_GT(turned.size(), 48u);

  constexpr int kThreads = 4;
  ThreadWork work[kThreads];
  HANDLE threads[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    // Four threads of three rounds each make twelve runs of the same turned page.
    work[t] = ThreadWork{&library_, &turned, &upright, 3, 0};
    threads[t] = CreateThread(nullptr, 0, run_pages, &work[t], 0, nullptr);
    ASSERT_NE(threads[t], nullptr);
  }
  // With bWaitAll TRUE, the wait returns WAIT_OBJECT_0 only once every thread has ended.
  EXPECT_EQ(WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE), WAIT_OBJECT_0);
  for (int t = 0; t < kThreads; ++t) {
    CloseHandle(threads[t]);
    EXPECT_EQ(work[t].failures, 0) << "thread " << t;
  }
}

}  // namespace
