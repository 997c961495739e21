#pragma once
// Photographs for the metadata tests: made by Pillow (tests/app/photo_oracle.py), with
// profiles made by Little CMS and segments or chunks put in by hand; read back by Pillow
// and exiftool.
#include <lcms2.h>
#include <zlib.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "app/route_oracles.h"

namespace vorlix::testing {

inline std::string PhotoOracle() {
    return std::string("/usr/bin/python3 '") + VORLIX_SOURCE_DIR + "/tests/app/photo_oracle.py'";
}

inline bool RunOracle(const std::string& args) { return std::system((PhotoOracle() + " " + args).c_str()) == 0; }

inline std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
inline std::string Text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The profile's bytes; the profile is closed.
inline std::vector<uint8_t> SavedProfile(cmsHPROFILE p) {
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(p, nullptr, &n);
    std::vector<uint8_t> bytes(n);
    cmsSaveProfileToMem(p, bytes.data(), &n);
    cmsCloseProfile(p);
    return bytes;
}

// An RGB profile with Adobe RGB's primaries. With curvePoints, each channel's curve is a
// table that long, which makes a profile of any size.
inline std::vector<uint8_t> RgbProfile(int curvePoints = 0) {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curves[3];
    for (int c = 0; c < 3; ++c) {
        if (curvePoints == 0) {
            curves[c] = cmsBuildGamma(nullptr, 2.19921875);
            continue;
        }
        std::vector<cmsUInt16Number> table(static_cast<size_t>(curvePoints));
        for (int i = 0; i < curvePoints; ++i)
            table[size_t(i)] = cmsUInt16Number(65535.0 * std::pow(double(i) / (curvePoints - 1), 2.2 + 0.01 * c));
        curves[c] = cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(curvePoints), table.data());
    }
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    for (cmsToneCurve* c : curves) cmsFreeToneCurve(c);
    return SavedProfile(p);
}

// A CMYK printing profile of a made-up press: each ink takes away its share of the light
// and tints what is left, unlike the plain ink-times-black formula.
inline cmsInt32Number PressSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
    const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
    cmsCIELab lab;
    lab.L = 100.0 * (1 - 0.85 * k) * (1 - 0.35 * c - 0.45 * m - 0.1 * y);
    lab.a = 60.0 * m - 35.0 * c;
    lab.b = 70.0 * y - 40.0 * c - 10.0 * m;
    cmsFloat2LabEncoded(out, &lab);
    return TRUE;
}
inline std::vector<uint8_t> CmykProfile() {
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 4.3);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(clut, PressSampler, nullptr, 0);
    // The stored form takes input curves, the table and output curves.
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(p, cmsSigAToB0Tag, lut);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(lut);
    return SavedProfile(p);
}

// A JPEG file's segments: marker code and data (without the length), up to the scan.
struct Segment {
    uint8_t code;
    std::vector<uint8_t> data;
};
inline std::vector<Segment> JpegSegments(const std::string& file) {
    std::vector<Segment> out;
    size_t at = 2;
    while (at + 4 <= file.size() && uint8_t(file[at]) == 0xFF) {
        const uint8_t code = uint8_t(file[at + 1]);
        if (code == 0xDA) break;
        const size_t n = (size_t(uint8_t(file[at + 2])) << 8 | uint8_t(file[at + 3])) - 2;
        out.push_back({code, Bytes(file.substr(at + 4, n))});
        at += 4 + n;
    }
    return out;
}
// file without its APPn and COM segments.
inline std::string WithoutMetadata(const std::string& file) {
    std::string out = file.substr(0, 2);
    size_t at = 2;
    while (at + 4 <= file.size() && uint8_t(file[at]) == 0xFF && uint8_t(file[at + 1]) != 0xDA) {
        const uint8_t code = uint8_t(file[at + 1]);
        const size_t n = size_t(uint8_t(file[at + 2])) << 8 | uint8_t(file[at + 3]);
        if (!((code >= 0xE0 && code <= 0xEF) || code == 0xFE)) out += file.substr(at, 2 + n);
        at += 2 + n;
    }
    return out + file.substr(at);
}
// file with segments put right after its start of image.
inline std::string WithSegments(const std::string& file, const std::vector<Segment>& segments) {
    std::string add;
    for (const Segment& s : segments) {
        const size_t n = s.data.size() + 2;
        add += {char(0xFF), char(s.code), char(n >> 8), char(n & 0xFF)};
        add += Text(s.data);
    }
    return file.substr(0, 2) + add + file.substr(2);
}

// A PNG file's chunks: type and payload.
struct PngChunk {
    std::string type;
    std::vector<uint8_t> data;
};
inline std::vector<PngChunk> PngChunks(const std::string& file) {
    std::vector<PngChunk> out;
    for (size_t at = 8; at + 12 <= file.size();) {
        const size_t n = size_t(uint8_t(file[at])) << 24 | size_t(uint8_t(file[at + 1])) << 16 |
                         size_t(uint8_t(file[at + 2])) << 8 | uint8_t(file[at + 3]);
        out.push_back({file.substr(at + 4, 4), Bytes(file.substr(at + 8, n))});
        at += 12 + n;
    }
    return out;
}
// file with chunks put right after its header chunk.
inline std::string WithChunks(const std::string& file, const std::vector<PngChunk>& chunks) {
    std::string add;
    for (const PngChunk& c : chunks) {
        const uint32_t n = uint32_t(c.data.size());
        add += {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        const std::string body = c.type + Text(c.data);
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
        add += body;
        add += {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    }
    return file.substr(0, 33) + add + file.substr(33);
}

// What exiftool reads from file for the tags asked (as "-Make -XMP-dc:Title"), by tag
// name, in plain values (-n); one run for all, as each run starts a Perl.
inline std::map<std::string, std::string> ExifTool(const std::string& file, const std::string& tags) {
    const std::string cmd = "exiftool -s -s -n " + tags + " " + Quoted(file) + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    std::map<std::string, std::string> values;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) values[line.substr(0, colon)] = line.substr(colon + 2);
        at = end + 1;
    }
    return values;
}

}  // namespace vorlix::testing
