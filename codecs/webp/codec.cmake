# WebP through Debian's libwebp: decoding, encoding, and the container's chunks and frames
# through its demux and mux libraries.
pkg_check_modules(LIBWEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux libwebpmux)
set(codec_deps PkgConfig::LIBWEBP)
