# TIFF through Debian's libtiff.
pkg_check_modules(LIBTIFF REQUIRED IMPORTED_TARGET libtiff-4)
set(codec_deps PkgConfig::LIBTIFF)
