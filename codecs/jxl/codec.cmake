pkg_check_modules(LIBJXL REQUIRED IMPORTED_TARGET libjxl)
set(codec_deps PkgConfig::LIBJXL)
