// How close reductions come to the exact mean of each block of source pixels, in PSNR over
// the red, green and blue samples; bench/compare_resize.sh runs it on the photographs.
//   resize_quality SOURCE FACTOR [NAME=CANDIDATE ...]
// SOURCE is a PNG or a binary PPM whose sides are multiples of FACTOR; each CANDIDATE (PNG or
// PPM, SOURCE reduced FACTOR times by another program) is compared, and so are Vorlix's own
// filters, run here on one thread and timed. A CANDIDATE written lanczos:FILE is a smaller
// decode of SOURCE (a JPEG's 1/2 or 1/4 scale) taken to the size by Vorlix's Lanczos first.
#include <png.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pixels/resize.h"

using namespace vorlix;

namespace {

struct Rgb {
    int width = 0, height = 0;
    std::vector<uint8_t> bgr;  // three bytes a pixel, row after row
};

bool ReadPpm(const std::string& path, Rgb& out) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    if (!(f >> magic >> out.width >> out.height >> maxval) || magic != "P6" || maxval != 255) return false;
    f.get();
    std::vector<uint8_t> rgb(size_t(out.width) * out.height * 3);
    if (!f.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()))) return false;
    out.bgr.resize(rgb.size());
    for (size_t i = 0; i < rgb.size(); i += 3) {
        out.bgr[i] = rgb[i + 2];
        out.bgr[i + 1] = rgb[i + 1];
        out.bgr[i + 2] = rgb[i];
    }
    return true;
}

bool Read(const std::string& path, Rgb& out) {
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".ppm") == 0) return ReadPpm(path, out);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_BGR;
    out.width = int(image.width);
    out.height = int(image.height);
    out.bgr.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.bgr.data(), 0, nullptr) != 0;
}

// The exact mean of every factor x factor block, unrounded.
std::vector<double> BlockMeans(const Rgb& in, int factor) {
    const int w = in.width / factor, h = in.height / factor;
    std::vector<double> out(size_t(w) * h * 3, 0.0);
    for (int y = 0; y < h * factor; ++y)
        for (int x = 0; x < w * factor; ++x)
            for (int c = 0; c < 3; ++c)
                out[(size_t(y / factor) * w + x / factor) * 3 + c] += in.bgr[(size_t(y) * in.width + x) * 3 + c];
    for (double& v : out) v /= double(factor) * factor;
    return out;
}

double Psnr(const std::vector<double>& reference, const Rgb& got) {
    if (got.bgr.size() != reference.size()) return -1;
    double sum = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        const double d = reference[i] - got.bgr[i];
        sum += d * d;
    }
    const double mse = sum / double(reference.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

Rgb Ours(const Rgb& in, int factor, ResizeFilter filter, double& ms) {
    Bitmap source;
    source.SetPixelLayout(PixelLayout::Bgr24);
    source.SetSize(in.width, in.height);
    for (int y = 0; y < in.height; ++y)
        std::memcpy(source.Row(y), &in.bgr[size_t(y) * in.width * 3], size_t(in.width) * 3);
    const auto t0 = std::chrono::steady_clock::now();
    Bitmap out = ResizePicture(source, in.width / factor, in.height / factor, filter);
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    Rgb result{out.Width(), out.Height(), {}};
    for (int y = 0; y < out.Height(); ++y)
        result.bgr.insert(result.bgr.end(), out.Row(y), out.Row(y) + size_t(out.Width()) * 3);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SOURCE FACTOR [NAME=CANDIDATE ...]\n", argv[0]);
        return 2;
    }
    Rgb source;
    if (!Read(argv[1], source)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 2;
    }
    const int factor = std::atoi(argv[2]);
    if (factor < 1 || source.width % factor || source.height % factor) {
        std::fprintf(stderr, "%s: %dx%d is not a multiple of %d\n", argv[0], source.width, source.height, factor);
        return 2;
    }
    const std::vector<double> reference = BlockMeans(source, factor);
    const struct {
        const char* name;
        ResizeFilter filter;
    } filters[] = {{"vorlix-nearest", ResizeFilter::Nearest},
                   {"vorlix-box", ResizeFilter::Box},
                   {"vorlix-triangle", ResizeFilter::Triangle},
                   {"vorlix-lanczos", ResizeFilter::Lanczos3}};
    for (const auto& f : filters) {
        double ms = 0;
        const Rgb got = Ours(source, factor, f.filter, ms);
        std::printf("%s %.2f %.1f\n", f.name, Psnr(reference, got), ms);
    }
    int status = 0;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        Rgb got;
        std::string file = eq == std::string::npos ? "" : arg.substr(eq + 1);
        const bool scale = file.rfind("lanczos:", 0) == 0;
        if (scale) file = file.substr(8);
        if (eq == std::string::npos || !Read(file, got)) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], arg.c_str());
            status = 1;
            continue;
        }
        if (scale) {
            // A smaller decode of the source, brought to the size by Vorlix's Lanczos.
            Bitmap b;
            b.SetPixelLayout(PixelLayout::Bgr24);
            b.SetSize(got.width, got.height);
            for (int y = 0; y < got.height; ++y)
                std::memcpy(b.Row(y), &got.bgr[size_t(y) * got.width * 3], size_t(got.width) * 3);
            Bitmap out = ResizePicture(b, source.width / factor, source.height / factor, ResizeFilter::Lanczos3);
            got = Rgb{out.Width(), out.Height(), {}};
            for (int y = 0; y < out.Height(); ++y)
                got.bgr.insert(got.bgr.end(), out.Row(y), out.Row(y) + size_t(out.Width()) * 3);
        }
        std::printf("%s %.2f -\n", arg.substr(0, eq).c_str(), Psnr(reference, got));
    }
    return status;
}
