# Sources and tests of the image, the codec table and the BMP, PNM, PGX, TIFF and PNG codecs.
target_sources(orvane_imaging PRIVATE image.cpp)
