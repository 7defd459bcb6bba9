// JPEG 2000 files with sub-sampled components, written here with OpenJPEG's encoder
// (ImageMagick writes none): colour components at half resolution are stretched back to
// the full grid, and a raw code stream with sub-sampled colour differences reads as YCC.
#include <openjpeg.h>

#include <cstring>

#include "codec_test_support.h"

namespace imaging {
namespace {

struct OutStream {
  std::vector<uint8_t> bytes;
  size_t position = 0;
};

OPJ_SIZE_T write_out(void* buffer, OPJ_SIZE_T count, void* user) {
  OutStream* out = static_cast<OutStream*>(user);
  if (out->bytes.size() < out->position + count) out->bytes.resize(out->position + count);
  std::memcpy(out->bytes.data() + out->position, buffer, count);
  out->position += count;
  return count;
}

OPJ_OFF_T skip_out(OPJ_OFF_T count, void* user) {
  OutStream* out = static_cast<OutStream*>(user);
  out->position += static_cast<size_t>(count);
  if (out->bytes.size() < out->position) out->bytes.resize(out->position);
  return count;
}

OPJ_BOOL seek_out(OPJ_OFF_T position, void* user) {
  static_cast<OutStream*>(user)->position = static_cast<size_t>(position);
  return OPJ_TRUE;
}

// Sampling steps (dx, dy) of components 1 and 2; component 0 is at full size.
struct Steps {
  int dx1 = 2, dy1 = 2, dx2 = 2, dy2 = 2;
};

// Encodes a width × height picture losslessly: component 0 at full size, components 1
// and 2 at the given steps (half size each way unless told), samples from the three
// functions of (x, y) on their grids.
template <typename F0, typename F1, typename F2>
std::vector<uint8_t> encode_subsampled(OPJ_CODEC_FORMAT format, OPJ_COLOR_SPACE space, int width,
                                       int height, F0 c0, F1 c1, F2 c2, Steps steps = {}) {
  opj_image_cmptparm_t parts[3];
  std::memset(parts, 0, sizeof parts);
  const int dx[3] = {1, steps.dx1, steps.dx2};
  const int dy[3] = {1, steps.dy1, steps.dy2};
  for (int i = 0; i < 3; ++i) {
    parts[i].dx = dx[i];
    parts[i].dy = dy[i];
    parts[i].w = static_cast<OPJ_UINT32>((width + dx[i] - 1) / dx[i]);
    parts[i].h = static_cast<OPJ_UINT32>((height + dy[i] - 1) / dy[i]);
    parts[i].prec = 8;
    parts[i].sgnd = 0;
  }
  opj_image_t* image = opj_image_create(3, parts, space);
  image->x0 = 0;
  image->y0 = 0;
  image->x1 = static_cast<OPJ_UINT32>(width);
  image->y1 = static_cast<OPJ_UINT32>(height);
  for (int i = 0; i < 3; ++i) {
    const opj_image_comp_t& comp = image->comps[i];
    for (OPJ_UINT32 y = 0; y < comp.h; ++y) {
      for (OPJ_UINT32 x = 0; x < comp.w; ++x) {
        const int value = i == 0 ? c0(int(x), int(y)) : (i == 1 ? c1(int(x), int(y)) : c2(int(x), int(y)));
        comp.data[y * comp.w + x] = value;
      }
    }
  }
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  parameters.tcp_rates[0] = 0;  // lossless
  parameters.cp_disto_alloc = 1;
  parameters.numresolution = 2;
  parameters.tcp_mct = 0;
  opj_codec_t* codec = opj_create_compress(format);
  OutStream out;
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
  opj_stream_set_user_data(stream, &out, nullptr);
  opj_stream_set_write_function(stream, write_out);
  opj_stream_set_skip_function(stream, skip_out);
  opj_stream_set_seek_function(stream, seek_out);
  const bool ok = opj_setup_encoder(codec, &parameters, image) && opj_start_compress(codec, image, stream) &&
                  opj_encode(codec, stream) && opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  if (!ok) out.bytes.clear();
  return out.bytes;
}

TEST(Jpeg2000Subsampled, HalfSizeColourComponentsAreStretched) {
  // sRGB in a jp2 file: red at full size, green and blue at half size.
  const std::vector<uint8_t> file = encode_subsampled(
      OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, 16, 12, [](int x, int y) { return x * 10 + y; },
      [](int x, int y) { return 30 * x + y; }, [](int x, int y) { return 200 - 30 * y + x; });
  ASSERT_FALSE(file.empty());
  Image image;
  ASSERT_TRUE(jpeg2000_codec().decode(file, 0, &image)) << image.last_error();
  EXPECT_EQ(image.width(), 16);
  EXPECT_EQ(image.height(), 12);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 16; ++x) {
      const Rgb want{uint8_t(x * 10 + y), uint8_t(30 * (x / 2) + y / 2), uint8_t(200 - 30 * (y / 2) + x / 2)};
      ASSERT_EQ(image.pixel_color(x, y), want) << x << ", " << y;
    }
  }
}

TEST(Jpeg2000Subsampled, RawCodeStreamWithSubsampledChromaReadsAsYcc) {
  // Luma ramp, neutral colour differences on the left half, strong red difference on the right.
  const std::vector<uint8_t> file = encode_subsampled(
      OPJ_CODEC_J2K, OPJ_CLRSPC_UNSPECIFIED, 8, 4, [](int x, int) { return 60 + 10 * x; },
      [](int, int) { return 128; }, [](int x, int) { return x < 2 ? 128 : 228; });
  ASSERT_FALSE(file.empty());
  Image image;
  ASSERT_TRUE(jpeg2000_codec().decode(file, 0, &image)) << image.last_error();
  EXPECT_EQ(image.pixel_color(1, 1), (Rgb{70, 70, 70}));
  // Right half: luma 60 + 10 x, Cr + 100: red up by 140, green down by 71.
  const Rgb right = image.pixel_color(6, 1);
  EXPECT_TRUE(testing::color_near(right, Rgb{255, 49, 120}, 1));
}

// Second and third components sampled differently from each other (like the conformance
// stream p0_06.j2k) are no colour-difference pair: the stream reads as RGB.
TEST(Jpeg2000Subsampled, RawCodeStreamWithUnlikeSubsamplingReadsAsRgb) {
  const std::vector<uint8_t> file = encode_subsampled(
      OPJ_CODEC_J2K, OPJ_CLRSPC_UNSPECIFIED, 8, 4, [](int x, int) { return 60 + 10 * x; },
      [](int, int) { return 128; }, [](int, int) { return 200; }, Steps{2, 1, 1, 2});
  ASSERT_FALSE(file.empty());
  Image image;
  ASSERT_TRUE(jpeg2000_codec().decode(file, 0, &image)) << image.last_error();
  EXPECT_EQ(image.pixel_color(1, 1), (Rgb{70, 128, 200}));
  EXPECT_EQ(image.pixel_color(6, 3), (Rgb{120, 128, 200}));
}

}  // namespace
}  // namespace imaging
