set(codec_deps ZLIB::ZLIB PkgConfig::LIBDEFLATE)
