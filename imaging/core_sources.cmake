# Sources and tests of the image, the codec table and the BMP, PNM, PGX, TIFF and PNG codecs.
target_sources(orvane_imaging PRIVATE
  image.cpp
  image_io.cpp
  atomic_file.cpp
  codec_registry.cpp
  packed_dib_reader.cpp
  packed_dib_writer.cpp
  codecs/bmp_codec.cpp
  codecs/pnm_codec.cpp
  codecs/pgx_codec.cpp
  codecs/tiff_codec.cpp
  codecs/png_codec.cpp)
