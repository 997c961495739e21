set(codec_deps JPEG::JPEG)
