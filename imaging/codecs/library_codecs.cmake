# Sources and tests of the JPEG, JPEG 2000, GIF and GraphicsMagick codecs.
target_sources(orvane_imaging PRIVATE
  codecs/jpeg_codec.cpp
  codecs/jpeg2000_codec.cpp
  codecs/gif_codec.cpp
  codecs/magick_codec.cpp)
