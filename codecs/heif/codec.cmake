pkg_check_modules(LIBHEIF REQUIRED IMPORTED_TARGET libheif)
set(codec_deps PkgConfig::LIBHEIF)
