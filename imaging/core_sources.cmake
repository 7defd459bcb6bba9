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
  codecs/tiff_memory.cpp
  codecs/tiff_alpha.cpp
  codecs/tiff_writer.cpp
  codecs/tiff_structure.cpp
  codecs/tiff_page_turn.cpp
  tiff_rewrite.cpp
  page_reader.cpp
  codecs/png_codec.cpp
  codecs/compressed_size_bounds.cpp
  png_chunks.cpp
  png_turn.cpp
  bmp_turn.cpp
  pnm_turn.cpp)

orvane_add_test(imaging_test
  SOURCES
    image_test.cpp
    image_global_test.cpp
    image_io_test.cpp
    atomic_file_test.cpp
    codecs/bmp_codec_test.cpp
    codecs/pnm_codec_test.cpp
    codecs/pgx_codec_test.cpp
    codecs/tiff_codec_test.cpp
    codecs/png_codec_test.cpp
    codecs/damaged_files_test.cpp
    codecs/compressed_size_bounds_test.cpp
    codecs/tiff_alpha_test.cpp
    codecs/tiff_damage_test.cpp
    png_chunks_test.cpp
    tiff_rewrite_test.cpp
    png_turn_test.cpp
    bmp_turn_test.cpp
    pnm_turn_test.cpp
    testing/fixture_files.cpp
    testing/tiff_fixtures.cpp
    testing/tiff_layout.cpp
    testing/metadata_fixtures.cpp
  LIBS orvane_imaging PNG::PNG JPEG::JPEG ZLIB::ZLIB TIFF::TIFF)
if(TARGET imaging_test)
  target_include_directories(imaging_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/testing)
endif()
