#include "app/cli/version.h"

#include <cstdio>
#include <jpeglib.h>
#include <lcms2.h>
#include <zlib.h>
// Only when the PNG encoder is built with it: the header alone may be there without.
#if defined(VORLIX_WITH_LIBDEFLATE) && __has_include(<libdeflate.h>)
#include <libdeflate.h>
#endif

#include "codecs/registry.h"
#include "platform/strings.h"

namespace vorlix::cli {

// LIBJPEG_TURBO_VERSION is a bare 2.1.5, not a string.
#define VORLIX_TEXT_OF(x) #x
#define VORLIX_TEXT(x) VORLIX_TEXT_OF(x)

std::string VersionText() {
    std::string text = "vorlix-cli 1.0\n";
#ifdef LIBJPEG_TURBO_VERSION
    text += Format("libjpeg-turbo %s (libjpeg interface %d)\n", VORLIX_TEXT(LIBJPEG_TURBO_VERSION), JPEG_LIB_VERSION);
#else
    text += Format("libjpeg interface %d\n", JPEG_LIB_VERSION);
#endif
    text += "zlib " ZLIB_VERSION;
    // The library found at run time may be a newer one than the headers built against.
    if (std::string(zlibVersion()) != ZLIB_VERSION) text += Format(" (running %s)", zlibVersion());
    text += "\n";
#ifdef LIBDEFLATE_VERSION_STRING
    text += "libdeflate " LIBDEFLATE_VERSION_STRING "\n";
#endif
    // 2140 is 2.14, 2161 2.16.1; the library may be newer than its header.
    const int cms = cmsGetEncodedCMMversion();
    text += Format("Little CMS %d.%d", cms / 1000, cms / 10 % 100);
    if (cms % 10 != 0) text += Format(".%d", cms % 10);
    text += " (colour profiles)\n";
    // Each format that is read and written through a library names it, as the library
    // itself reports its version.
    for (const TCodec* codec : AllCodecs()) {
        const std::string library = codec->LibraryVersion();
        if (!library.empty()) text += library + " (" + codec->Name() + ")\n";
    }
    return text;
}

}  // namespace vorlix::cli
