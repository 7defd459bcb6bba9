# Sources and tests of the JPEG, JPEG 2000, GIF and GraphicsMagick codecs.
target_sources(orvane_imaging PRIVATE
  codecs/jpeg_codec.cpp
  jpeg_markers.cpp
  jpeg_lossless.cpp
  codecs/jpeg2000_codec.cpp
  codecs/gif_codec.cpp
  codecs/magick_codec.cpp)

# The tests make their fixtures with ImageMagick's convert at run time (skipped without it).
orvane_add_test(imaging_codecs_test
  SOURCES codecs/jpeg_codec_test.cpp codecs/gif_codec_test.cpp codecs/jpeg2000_codec_test.cpp
    codecs/magick_codec_test.cpp codecs/library_codecs_damage_test.cpp
    codecs/jpeg2000_subsampled_test.cpp jpeg_markers_test.cpp testing/metadata_fixtures.cpp
  LIBS orvane_imaging PkgConfig::OPENJPEG PNG::PNG JPEG::JPEG)
if(TARGET imaging_codecs_test)
  target_include_directories(imaging_codecs_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/testing)
endif()
