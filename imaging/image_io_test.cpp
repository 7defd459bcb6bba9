// The codec table, detection by content, page counts and the atomic writers.
#include "image_io.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "codec.h"
#include "picture_checks.h"

namespace imaging {
namespace {

using testing::ScratchFolder;

TEST(ImageIoTest, ExtensionTable) {
  struct Case {
    const char* extension;
    int format;
  };
  // Extensions are compared as given. "TIF" gives 0 where "tif" gives 6, and "pbm" gives 0 so that
  // PBM is recognised by content. "emf" shares code 10 with "wmf", and "j2k" and "j2c" share 11
  // and 12 with "jp2" and "jpc".
  const Case cases[] = {
      {"bmp", 1},  {"gif", 2},  {"jpg", 3},  {"jpeg", 3}, {"png", 4}, {"ico", 5},  {"tif", 6},
      {"tiff", 6}, {"tga", 7},  {"pcx", 8},  {"wbmp", 9}, {"wmf", 10}, {"emf", 10}, {"jp2", 11},
      {"j2k", 11}, {"jpc", 12}, {"j2c", 12}, {"pgx", 13}, {"pnm", 14}, {"pgm", 14}, {"ppm", 14},
      {"ras", 15}, {"pbm", 0},  {"TIF", 0},  {"", 0},     {"txt", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(format_code_for_extension(c.extension), c.format) << c.extension;
}

// Folders are searched for every extension the codecs read; formats without a signature
// are known by name alone.
TEST(ImageIoTest, ExtensionsTheKitReadsComeFromTheCodecTable) {
  struct Case {
    const char* extension;
    bool read;
    int named_only;
  };
  // Unlike format_code_for_extension, kit_reads_extension ignores case and accepts "pbm". Only TGA
  // and WBMP are named by extension alone, in either case.
  const Case cases[] = {
      {"pbm", true, 0},  {"PBM", true, 0},  {"tif", true, 0},   {"TIFF", true, 0},
      {"jpeg", true, 0}, {"j2c", true, 0},  {"ras", true, 0},   {"tga", true, kFormatTga},
      {"TGA", true, kFormatTga}, {"wbmp", true, kFormatWbmp}, {"pdf", false, 0},
      {"txt", false, 0}, {"", false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kit_reads_extension(c.extension), c.read) << c.extension;
    EXPECT_EQ(format_named_only_by_extension(c.extension), c.named_only) << c.extension;
  }
  // Every entry names a format its own codec reads, and no extension has two entries.
  for (const Codec* codec : all_codecs()) {
    // Each codec lists at least one extension.
    EXPECT_FALSE(codec->extensions.empty()) << codec->name;
    for (const CodecExtension& entry : codec->extensions) {
      EXPECT_EQ(codec_for_format(entry.format), codec) << entry.extension;
      // codec_extension must return this very entry. If an extension were listed twice, by one
      // codec or by two, the second entry would not be returned for it.
      EXPECT_EQ(codec_extension(entry.extension), &entry) << entry.extension;
    }
  }
}

TEST(ImageIoTest, FormatCodesMapToTheirCodecs) {
  // Six format codes share one codec and two share the JPEG 2000 codec, so nine codecs cover the
  // fifteen codes. Codes 0 and 16 match none.
  for (int format : {5, 7, 8, 9, 10, 15}) EXPECT_EQ(codec_for_format(format), &magick_codec()) << format;
  EXPECT_EQ(codec_for_format(11), &jpeg2000_codec());
  EXPECT_EQ(codec_for_format(12), &jpeg2000_codec());
  EXPECT_EQ(codec_for_format(1), &bmp_codec());
  EXPECT_EQ(codec_for_format(2), &gif_codec());
  EXPECT_EQ(codec_for_format(3), &jpeg_codec());
  EXPECT_EQ(codec_for_format(4), &png_codec());
  EXPECT_EQ(codec_for_format(6), &tiff_codec());
  EXPECT_EQ(codec_for_format(13), &pgx_codec());
  EXPECT_EQ(codec_for_format(14), &pnm_codec());
  EXPECT_EQ(codec_for_format(0), nullptr);
  EXPECT_EQ(codec_for_format(16), nullptr);
  EXPECT_EQ(all_codecs().size(), 9u);
}

class ImageIoFixtures : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts from a colour PPM and a bilevel PBM written into its own scratch folder.
    testing::write_text(folder_.path("colour.ppm"), testing::colour_picture_ppm());
    testing::write_text(folder_.path("bilevel.pbm"), testing::bilevel_picture_pbm());
  }
  ScratchFolder folder_;
};

TEST_F(ImageIoFixtures, DetectsFormatsByContentWhateverTheName) {
  // Command-line tools run in the folder make every sample. Each is named .dat so that only its
  // content can tell the format. A non-zero exit status stops the test.
  ASSERT_EQ(testing::run_in(folder_, "convert colour.ppm png:png.dat && convert colour.ppm bmp3:bmp.dat && "
                                     "convert colour.ppm tiff:tif.dat && pamtopnm colour.ppm > pnm.dat && "
                                     "printf 'PG ML + 8 1 1\\n\\001' > pgx.dat && echo hello > text.dat && "
                                     "convert colour.ppm jp2:jp2.dat && convert colour.ppm j2k:jpc.dat && "
                                     "convert colour.ppm sun:ras.dat && convert colour.ppm pcx:pcx.dat && "
                                     "convert colour.ppm -resize 16x16! ico:ico.dat && "
                                     "convert colour.ppm jpeg:jpg.dat && convert colour.ppm gif:gif.dat"),
            0);
  struct Case {
    const char* name;
    int format;
  };
  const Case cases[] = {{"png.dat", 4},  {"bmp.dat", 1},  {"tif.dat", 6},     {"pnm.dat", 14},
                        {"pgx.dat", 13}, {"jp2.dat", 11}, {"jpc.dat", 12},    {"ras.dat", 15},
                        {"pcx.dat", 8},  {"ico.dat", 5},  {"jpg.dat", 3},     {"gif.dat", 2},
                        {"text.dat", 0}, {"missing.dat", 0}};
  // A missing file reads as unknown, the same as text, rather than failing.
  for (const Case& c : cases) EXPECT_EQ(detect_format(folder_.path(c.name)), c.format) << c.name;
}

TEST_F(ImageIoFixtures, ContentOverrulesAWrongFormatCodeSilently) {
  ASSERT_EQ(testing::run_in(folder_, "convert colour.ppm png:really_png.bmp"), 0);
  // The BMP code is overruled, because the PNG signature picks the PNG codec.
  Image image(folder_.path("really_png.bmp"), kFormatBmp);
  EXPECT_TRUE(testing::pixels_match(image, testing::colour_picture));
  EXPECT_EQ(image.source().format, kFormatPng);
  // An empty last error also means the image is not marked damaged.
  EXPECT_EQ(image.last_error(), "");
  // A .pbm file has format code 0 and is recognised by content.
  Image pbm(folder_.path("bilevel.pbm"), format_code_for_extension("pbm"));
  EXPECT_TRUE(testing::pixels_match(pbm, testing::bilevel_colour));
}

TEST_F(ImageIoFixtures, OpenErrorsNameTheProblem) {
  testing::write_text(folder_.path("text.png"), "not an image at all");
  testing::write_text(folder_.path("empty.png"), "");
  struct Case {
    std::string path;
    int format;
    std::string error;
  };
  // "text.png" fails differently by code. With the PNG or TIFF code, no signature matches, so that
  // codec's decoder rejects the content. With no code, no codec is chosen at all.
  const Case cases[] = {
      {folder_.path("text.png"), kFormatPng, "not a PNG file"},
      {folder_.path("text.png"), kFormatTiff, "not a TIFF file"},
      {folder_.path("text.png"), kFormatUnknown, "unknown image format"},
      {folder_.path("empty.png"), kFormatPng, "empty file"},
      {folder_.path("nothing.png"), kFormatPng,
       "cannot open file: " + folder_.path("nothing.png") + " (No such file or directory)"},
      {folder_.root(), kFormatPng, "not a regular file: " + folder_.root()},
  };
  for (const Case& c : cases) {
    Image image(c.path, c.format);
    EXPECT_FALSE(image.is_valid());
    EXPECT_EQ(image.last_error(), c.error);
  }
  // A second page of a single-image file.
  Image image;
  // Page index 1 is the second page; the message counts pages from 1.
  EXPECT_FALSE(image.load(folder_.path("colour.ppm"), 0, 1));
  EXPECT_EQ(image.last_error(), "no page 2 in the file");
  // A failed load leaves an earlier image empty, not half replaced.
  Image reused(folder_.path("colour.ppm"), 0);
  ASSERT_TRUE(reused.is_valid());
  EXPECT_FALSE(reused.load(folder_.path("text.png"), kFormatPng));
  EXPECT_FALSE(reused.is_valid());
}

TEST_F(ImageIoFixtures, CountsPages) {
  std::string error;
  EXPECT_EQ(count_pages(folder_.path("colour.ppm"), 0, &error), 1);
  // A missing file gives 0 pages and the open error.
  EXPECT_EQ(count_pages(folder_.path("missing.tif"), kFormatTiff, &error), 0);
  EXPECT_NE(error.find("cannot open file"), std::string::npos);
  const Image page = testing::bilevel_image(40, 20);
  // The same page is written three times as three TIFF directories.
  ASSERT_TRUE(write_tiff_pages({&page, &page, &page}, folder_.path("three.tif"), WriteOptions{}, &error));
  EXPECT_EQ(count_pages(folder_.path("three.tif"), kFormatTiff, &error), 3);
}

TEST_F(ImageIoFixtures, DecodesEveryPageFromBytesInMemory) {
  std::string error;
  const Image narrow = testing::bilevel_image(40, 20);
  const Image wide = testing::bilevel_image(72, 30);
  ASSERT_TRUE(write_tiff_pages({&narrow, &wide}, folder_.path("two.tif"), WriteOptions{}, &error));
  const std::vector<uint8_t> bytes = testing::read_bytes(folder_.path("two.tif"));
  ASSERT_FALSE(bytes.empty());
  // The file goes away: every page still comes from the bytes read once.
  std::remove(folder_.path("two.tif").c_str());
  EXPECT_EQ(detect_format_in_memory(bytes), kFormatTiff);
  // With format code 0, the TIFF is found by content, both for counting and for loading.
  EXPECT_EQ(count_pages_in_memory(bytes, 0, &error), 2);
  struct Case {
    int page;
    int width;
  };
  for (const Case& c : {Case{0, 40}, Case{1, 72}}) {
    Image image;
    ASSERT_TRUE(image.load_from_memory(bytes, 0, c.page)) << image.last_error();
    EXPECT_EQ(image.width(), c.width);
    EXPECT_EQ(image.bits_per_pixel(), 1);
    // source().page_index records which page was decoded.
    EXPECT_EQ(image.source().page_index, c.page);
  }
  Image beyond;
  // Page index 2 would be the third page of a two-page file.
  EXPECT_FALSE(beyond.load_from_memory(bytes, 0, 2));
  EXPECT_FALSE(beyond.is_valid());
  const std::vector<uint8_t> empty;
  EXPECT_EQ(detect_format_in_memory(empty), kFormatUnknown);
  // Even with the TIFF code, an empty buffer stops at the codec choice with "empty file".
  EXPECT_EQ(count_pages_in_memory(empty, kFormatTiff, &error), 0);
  EXPECT_EQ(error, "empty file");
}

// Every writer, every depth: what comes back is what went in (PNM holds no resolution).
TEST_F(ImageIoFixtures, EveryWriterRoundTripsEveryDepth) {
  // p8.bmp is the colour picture as an uncompressed palette BMP. three.ppm is a 3 x 1 picture of
  // three colours, so its palette BMP is expected at 4 bpp, which the asserts below require.
  ASSERT_EQ(testing::run_in(folder_, "convert colour.ppm -type Palette -compress None bmp3:p8.bmp && "
                                     "printf 'P3 3 1 255 255 0 0 0 9 9 1 2 3\\n' > three.ppm && "
                                     "convert three.ppm -type Palette bmp3:p4.bmp"),
            0);
  Image bilevel = testing::bilevel_image(testing::kPictureWidth, testing::kPictureHeight);
  Image four(folder_.path("p4.bmp"), 0);
  Image eight(folder_.path("p8.bmp"), 0);
  Image colour(folder_.path("colour.ppm"), 0);
  ASSERT_EQ(four.bits_per_pixel(), 4);
  ASSERT_EQ(eight.bits_per_pixel(), 8);
  Image* images[] = {&bilevel, &four, &eight, &colour};
  // Different x and y resolutions let a swapped pair be told apart after the round trip.
  for (Image* image : images) image->set_resolution(300, 200);
  struct Case {
    const char* name;
    bool keeps_depth;
    bool keeps_resolution;
  };
  // "w.TIFF" tests that the writer lower-cases the extension. PNM need not keep the depth and
  // holds no resolution, so the resolution reads back as 96.
  const Case cases[] = {{"w.tif", true, true}, {"w.TIFF", true, true}, {"w.png", true, true},
                        {"w.bmp", true, true}, {"w.pnm", false, false}};
  for (const Case& c : cases) {
    for (const Image* image : images) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(image->bits_per_pixel()) + " bpp");
      std::string error;
      ASSERT_TRUE(write_image_file(*image, folder_.path(c.name), WriteOptions{}, &error)) << error;
      Image back(folder_.path(c.name), 0);
      ASSERT_TRUE(back.is_valid()) << back.last_error();
      EXPECT_TRUE(testing::same_pixels(back, *image));
      // Pixels must match for every writer; the depth must match only where the format keeps it.
      if (c.keeps_depth) {
        EXPECT_EQ(back.bits_per_pixel(), image->bits_per_pixel());
      }
      EXPECT_EQ(back.x_resolution(), c.keeps_resolution ? 300 : 96);
      EXPECT_EQ(back.y_resolution(), c.keeps_resolution ? 200 : 96);
      // Another program reads our file too.
      EXPECT_EQ(testing::run_in(folder_, std::string("identify ") + c.name), 0);
    }
  }
  // Each name was written again for every image, yet the listing holds no extra names, so no
  // temporary file outlives a write.
  EXPECT_EQ(folder_.file_names(), (std::vector<std::string>{"bilevel.pbm", "colour.ppm", "p4.bmp", "p8.bmp",
                                                            "three.ppm", "w.TIFF", "w.bmp", "w.png",
                                                            "w.pnm", "w.tif"}));
}

TEST_F(ImageIoFixtures, JpegTargetsGoToTheJpegEncoder) {
  Image colour(folder_.path("colour.ppm"), 0);
  std::string error;
  // The upper-case ".JPG" still reaches the JPEG writer, because the extension is lower-cased.
  ASSERT_TRUE(write_image_file(colour, folder_.path("w.JPG"), WriteOptions{}, &error)) << error;
  EXPECT_EQ(detect_format(folder_.path("w.JPG")), kFormatJpeg);
  EXPECT_EQ(testing::run_in(folder_, "identify w.JPG"), 0);
}

TEST_F(ImageIoFixtures, WritingRefusesEmptyImagesAndUnknownTypes) {
  std::string error;
  EXPECT_FALSE(write_image_file(Image(), folder_.path("a.png"), WriteOptions{}, &error));
  EXPECT_EQ(error, "image is empty");
  const Image page = testing::bilevel_image(8, 8);
  // GIF is read but has no writer: its extension gives format 0.
  EXPECT_FALSE(write_image_file(page, folder_.path("a.gif"), WriteOptions{}, &error));
  EXPECT_EQ(error, "no writer for the file type of " + folder_.path("a.gif"));
  // A name without an extension also gives format 0; the message is not checked here.
  EXPECT_FALSE(write_image_file(page, folder_.path("noextension"), WriteOptions{}, &error));
  EXPECT_FALSE(write_tiff_pages({}, folder_.path("a.tif"), WriteOptions{}, &error));
  EXPECT_EQ(error, "no pages to write");
  // None of the refused writes created a file.
  EXPECT_EQ(folder_.file_names(), (std::vector<std::string>{"bilevel.pbm", "colour.ppm"}));
}

// Encoding to memory gives exactly the bytes the writers put in the file, so a caller can
// check them before they replace anything.
TEST_F(ImageIoFixtures, EncodersGiveTheBytesTheWritersWrite) {
  const Image bilevel = testing::bilevel_image(testing::kPictureWidth, testing::kPictureHeight);
  const Image colour(folder_.path("colour.ppm"), 0);
  struct Case {
    const char* name;
    int format;
    const Image* image;
  };
  const Case cases[] = {{"e.tif", kFormatTiff, &bilevel}, {"e.png", kFormatPng, &bilevel},
                        {"e.bmp", kFormatBmp, &colour},   {"e.pnm", kFormatPnm, &bilevel},
                        {"e.jpg", kFormatJpeg, &colour}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteOptions options;
    options.format = c.format;
    std::vector<uint8_t> encoded;
    std::string error;
    ASSERT_TRUE(encode_image(*c.image, options, &encoded, &error)) << error;
    // The file write takes its format from the extension, while encode_image takes it from
    // options.format. Equal bytes show that both paths produce one encoding.
    ASSERT_TRUE(write_image_file(*c.image, folder_.path(c.name), WriteOptions{}, &error)) << error;
    EXPECT_EQ(encoded, testing::read_bytes(folder_.path(c.name)));
    EXPECT_EQ(detect_format_in_memory(encoded), c.format);
  }

  // Pages of 1 bpp and 24 bpp mix in one TIFF.
  const std::vector<const Image*> pages = {&bilevel, &colour, &bilevel};
  std::vector<uint8_t> encoded;
  std::string error;
  ASSERT_TRUE(encode_tiff_file(pages, WriteOptions{}, &encoded, &error)) << error;
  ASSERT_TRUE(write_tiff_pages(pages, folder_.path("pages.tif"), WriteOptions{}, &error)) << error;
  EXPECT_EQ(encoded, testing::read_bytes(folder_.path("pages.tif")));
  EXPECT_EQ(count_pages_in_memory(encoded, kFormatTiff, &error), 3);
}

TEST(ImageIoTest, EncodersRefuseEmptyImagesAndTypesWithoutAWriter) {
  const Image page = testing::bilevel_image(8, 8);
  struct Case {
    const Image* image;
    int format;
    const char* error;
  };
  const Image empty;
  const Case cases[] = {{&empty, kFormatPng, "image is empty"},
                        {&page, kFormatUnknown, "no writer for that file type"},
                        {&page, kFormatGif, "no writer for that file type"}};
  for (const Case& c : cases) {
    WriteOptions options;
    options.format = c.format;
    // The output is filled beforehand, to show that a refusal clears it.
    std::vector<uint8_t> bytes = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(encode_image(*c.image, options, &bytes, &error)) << c.error;
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(bytes.empty()) << c.error;
  }
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(encode_tiff_file({}, WriteOptions{}, &bytes, &error));
  EXPECT_EQ(error, "no pages to write");
  // A valid first page does not let the empty second one through.
  EXPECT_FALSE(encode_tiff_file({&page, &empty}, WriteOptions{}, &bytes, &error));
  EXPECT_EQ(error, "image is empty");
}

class AtomicWriteTest : public ImageIoFixtures {
 protected:
  void SetUp() override {
    ImageIoFixtures::SetUp();
    target_ = folder_.path("target.tif");
    // The old contents are plain text, not an image; only the bytes are compared afterwards.
    testing::write_text(target_, "the old contents");
  }
  // The target still holds its old contents and nothing else was left in the folder.
  void expect_untouched() {
    const std::vector<uint8_t> bytes = testing::read_bytes(target_);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "the old contents");
    EXPECT_EQ(folder_.file_names(), (std::vector<std::string>{"bilevel.pbm", "colour.ppm", "target.tif"}));
  }
  std::string target_;
};

TEST_F(AtomicWriteTest, AnImageTheEncoderRefusesLeavesTheTargetAsItWas) {
  Image colour(folder_.path("colour.ppm"), 0);
  WriteOptions g4;
  // G4 compression (code 4) is asked for a 24-bpp colour page. The encoding is refused, so the
  // write stops before the target is touched.
  g4.tiff_compression = 4;
  std::string error;
  EXPECT_FALSE(write_image_file(colour, target_, g4, &error));
  EXPECT_FALSE(error.empty());
  expect_untouched();
}

TEST_F(AtomicWriteTest, AWriteThatFailsHalfWayLeavesTheTargetAsItWas) {
  // Files may grow to 4 KiB only: the encoded page is larger, so the write fails midway.
  const Image page = testing::bilevel_image(2000, 2000);
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  // With SIGXFSZ ignored, a write past the size limit fails with an error instead of ending the
  // process.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // Only the soft limit is lowered, so the old limit can be set back without privilege.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  WriteOptions uncompressed;
  // Uncompressed (code 1), the page is 2000 rows of (2000 + 31) / 32 × 4 = 252 bytes, about 504000
  // bytes, far over 4096.
  uncompressed.tiff_compression = 1;
  std::string error;
  const bool written = write_image_file(page, target_, uncompressed, &error);
  // The limit and the handler are restored before any expectation is checked, so later tests run
  // with the old limit.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(written);
  // rfind with position 0 returns 0 exactly when the error starts with this prefix.
  EXPECT_EQ(error.rfind("cannot write " + target_ + ": ", 0), 0u) << error;
  expect_untouched();
}

TEST_F(AtomicWriteTest, AFolderThatCannotBeWrittenLeavesNothing) {
  const Image page = testing::bilevel_image(16, 16);
  std::string error;
  EXPECT_FALSE(write_image_file(page, folder_.path("no/such/folder/x.tif"), WriteOptions{}, &error));
  // The error names the folder where the temporary file would be created, not the target.
  EXPECT_EQ(error, "cannot create a file in " + folder_.path("no/such/folder") + ": No such file or directory");
  // A target that is a folder is not replaced.
  ASSERT_EQ(mkdir(folder_.path("dir.tif").c_str(), 0755), 0);
  EXPECT_FALSE(write_image_file(page, folder_.path("dir.tif"), WriteOptions{}, &error));
  // Writing over a folder fails at the replace step, and the folder stays.
  EXPECT_EQ(error.rfind("cannot replace", 0), 0u) << error;
  EXPECT_EQ(folder_.file_names(),
            (std::vector<std::string>{"bilevel.pbm", "colour.ppm", "dir.tif", "target.tif"}));
  if (geteuid() != 0) {  // the superuser writes into read-only folders
    // With the folder read-only, no temporary file can be created beside the target. Its mode is
    // restored right after, so the scratch folder can be emptied later.
    chmod(folder_.root().c_str(), 0555);
    EXPECT_FALSE(write_image_file(page, target_, WriteOptions{}, &error));
    chmod(folder_.root().c_str(), 0755);
  }
  // The folder is removed before expect_untouched, whose listing holds only the three files.
  rmdir(folder_.path("dir.tif").c_str());
  expect_untouched();
}

TEST_F(AtomicWriteTest, ASuccessfulWriteReplacesTheTargetAndKeepsItsPermissions) {
  // A mode of 0640 rather than a common default makes it visible whether the replacement keeps the
  // target's permissions.
  ASSERT_EQ(chmod(target_.c_str(), 0640), 0);
  const Image page = testing::bilevel_image(16, 16);
  std::string error;
  ASSERT_TRUE(write_image_file(page, target_, WriteOptions{}, &error)) << error;
  // Format code 0: the replaced target is decoded by content.
  EXPECT_TRUE(testing::same_image(Image(target_, 0), page));
  struct stat info {};
  ASSERT_EQ(stat(target_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // The listing shows that no temporary file was left next to the replaced target.
  EXPECT_EQ(folder_.file_names(), (std::vector<std::string>{"bilevel.pbm", "colour.ppm", "target.tif"}));
}

}  // namespace
}  // namespace imaging
