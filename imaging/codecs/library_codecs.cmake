# Sources and tests of the JPEG, JPEG 2000, GIF and GraphicsMagick codecs.
