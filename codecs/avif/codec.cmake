# The box format is HEIF's: its header reader is the HEIF codec's.
pkg_check_modules(LIBAVIF REQUIRED IMPORTED_TARGET libavif)
set(codec_deps PkgConfig::LIBAVIF vorlix_codec_heif)
