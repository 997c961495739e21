# TIFF through Debian's libtiff.
pkg_check_modules(LIBTIFF REQUIRED IMPORTED_TARGET libtiff-4)
vorlix_codec(tiff DEPS PkgConfig::LIBTIFF)
