/*
 * Turns two colour code numbers into the bytes of an ICC profile. The transfer number picks a tone
 * curve and the primaries number a white point with three chromaticities; Little CMS joins them
 * into a profile that is saved to memory. An empty vector is the one answer for numbers without an
 * entry, for the plain sRGB pairing and for a failed library call, so a caller cannot tell these
 * apart.
 */
#include "codecs/nclx_profile.h"

#include <lcms2.h>

namespace vorlix {

namespace {

struct TPrimaries {
    cmsCIExyY White;
    cmsCIExyYTRIPLE Rgb;
};

// The primaries of H.273's table, by their number; false for numbers without a white and
// three primaries (unspecified, XYZ, reserved).
bool PrimariesOf(int n, TPrimaries& p) {
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0}, c = {0.310, 0.316, 1.0}, dci = {0.314, 0.351, 1.0};
    switch (n) {
        case 1: p = {d65, {{0.640, 0.330, 1}, {0.300, 0.600, 1}, {0.150, 0.060, 1}}}; return true;
        case 4: p = {c, {{0.670, 0.330, 1}, {0.210, 0.710, 1}, {0.140, 0.080, 1}}}; return true;
        case 5: p = {d65, {{0.640, 0.330, 1}, {0.290, 0.600, 1}, {0.150, 0.060, 1}}}; return true;
        case 6:
        case 7: p = {d65, {{0.630, 0.340, 1}, {0.310, 0.595, 1}, {0.155, 0.070, 1}}}; return true;
        case 8: p = {c, {{0.681, 0.319, 1}, {0.243, 0.692, 1}, {0.145, 0.049, 1}}}; return true;
        case 9: p = {d65, {{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}}}; return true;
        case 11: p = {dci, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}}; return true;
        case 12: p = {d65, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}}; return true;
        case 22: p = {d65, {{0.630, 0.340, 1}, {0.295, 0.605, 1}, {0.155, 0.077, 1}}}; return true;
        default: return false;
    }
}

enum class TCurve { Srgb, Gamma22, Gamma28, Linear, None };

// Several transfer numbers share the sRGB curve, so 1 or 6 is handled just as 13 is. None makes
// ProfileForNclx give up before it looks at the primaries.
TCurve CurveOf(int n) {
    switch (n) {
        case 1:
        case 2:
        case 6:
        case 13:
        case 14:
        case 15: return TCurve::Srgb;
        case 4: return TCurve::Gamma22;
        case 5: return TCurve::Gamma28;
        case 8: return TCurve::Linear;
        default: return TCurve::None;
    }
}

cmsToneCurve* Build(TCurve curve) {
    switch (curve) {
        case TCurve::Gamma22: return cmsBuildGamma(nullptr, 2.2);
        case TCurve::Gamma28: return cmsBuildGamma(nullptr, 2.8);
        case TCurve::Linear: return cmsBuildGamma(nullptr, 1.0);
        default: {
            // Parametric type 4 takes gamma, a, b, c, d: (a*x + b)^gamma from d upwards and c*x
            // below it.
            const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
            return cmsBuildParametricToneCurve(nullptr, 4, srgb);
        }
    }
}

}  // namespace

std::vector<uint8_t> ProfileForNclx(int primaries, int transfer) {
    const TCurve curve = CurveOf(transfer);
    if (curve == TCurve::None) return {};
    TPrimaries p;
    // Unstated primaries count as 1: the pair 2, 13 gives no profile, while 2, 4 gives one with
    // gamma 2.2.
    if (primaries == 2) primaries = 1;
    if (!PrimariesOf(primaries, p)) return {};
    if (primaries == 1 && curve == TCurve::Srgb) return {};
    cmsToneCurve* c = Build(curve);
    if (!c) return {};
    cmsToneCurve* curves[3] = {c, c, c};
    cmsHPROFILE profile = cmsCreateRGBProfile(&p.White, &p.Rgb, curves);
    // The profile holds its own copies of the curve, so the single curve behind all three channels
    // is freed once, here, whether or not the profile was made.
    cmsFreeToneCurve(c);
    if (!profile) return {};
    std::vector<uint8_t> bytes;
    cmsUInt32Number n = 0;
    // The first call, without a buffer, only measures; the second fills the block. A failed second
    // call must not leave half-written bytes for the caller.
    if (cmsSaveProfileToMem(profile, nullptr, &n) && n > 0) {
        bytes.resize(n);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &n)) bytes.clear();
    }
    cmsCloseProfile(profile);
    return bytes;
}

}  // namespace vorlix
