pkg_check_modules(LIBAVIF REQUIRED IMPORTED_TARGET libavif)
set(codec_deps PkgConfig::LIBAVIF)
