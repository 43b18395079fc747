// How far a dithered picture is from its source as the eye sees it from a
// distance: both blurred by the same Gaussian (sigma 1.5), then the RMS of the
// difference, in 0-255 units. Once on the stored values and once in linear light
// (the sRGB curve decoded first, so that a dot pattern is judged by the light it
// gives off). Reads raw netpbm, 8-bit: PBM (P4), PGM (P5), PPM (P6).
// Prints "stored MEAN" and "light MEAN", each with the channels' figures after
// it for a colour picture.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Picture {
    int width = 0, height = 0, channels = 0;
    std::vector<double> samples;  // 0-255, interleaved, row after row
};

// A header number, after white space and '#' comments.
int header_number(const std::string& data, size_t& at) {
    for (;;) {
        while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at]))) ++at;
        if (at < data.size() && data[at] == '#') {
            while (at < data.size() && data[at] != '\n') ++at;
            continue;
        }
        break;
    }
    if (at >= data.size() || !std::isdigit(static_cast<unsigned char>(data[at])))
        throw std::runtime_error("bad header");
    long value = 0;
    while (at < data.size() && std::isdigit(static_cast<unsigned char>(data[at]))) {
        value = value * 10 + (data[at++] - '0');
        if (value > 1000000) throw std::runtime_error("header number too large");
    }
    return static_cast<int>(value);
}

Picture read_picture(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open");
    const std::string data{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (data.size() < 2 || data[0] != 'P' || data[1] < '4' || data[1] > '6')
        throw std::runtime_error("not a raw PBM, PGM or PPM");
    const char kind = data[1];
    size_t at = 2;
    Picture picture;
    picture.width = header_number(data, at);
    picture.height = header_number(data, at);
    picture.channels = kind == '6' ? 3 : 1;
    const int maxval = kind == '4' ? 1 : header_number(data, at);
    if (picture.width < 1 || picture.height < 1 || maxval < 1 || maxval > 255)
        throw std::runtime_error("size or maxval out of range (8-bit only)");
    ++at;  // the one white space byte before the raster
    const size_t w = static_cast<size_t>(picture.width), h = static_cast<size_t>(picture.height);
    const size_t row_bytes = kind == '4' ? (w + 7) / 8 : w * static_cast<size_t>(picture.channels);
    if (data.size() < at + row_bytes * h) throw std::runtime_error("raster cut short");
    picture.samples.resize(w * h * static_cast<size_t>(picture.channels));
    for (size_t y = 0; y < h; ++y) {
        const unsigned char* row = reinterpret_cast<const unsigned char*>(data.data() + at + y * row_bytes);
        double* out = &picture.samples[y * w * static_cast<size_t>(picture.channels)];
        if (kind == '4') {  // a set bit is black
            for (size_t x = 0; x < w; ++x) out[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0.0 : 255.0;
        } else {  // a maxval below 255 (a PGM of levels, say) is scaled up to 255
            for (size_t i = 0; i < row_bytes; ++i) out[i] = row[i] * 255.0 / maxval;
        }
    }
    return picture;
}

double srgb_to_light(double value) {  // 0-255 stored -> 0-255 of light
    const double c = value / 255.0;
    return 255.0 * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

// A separable Gaussian, sigma 1.5, radius 5 (beyond 3 sigma the weights are
// negligible), edges clamped so that a border is not darkened. Blurs in place.
void blur(Picture& picture) {
    constexpr int radius = 5;
    constexpr double sigma = 1.5;
    double weights[2 * radius + 1];
    double total = 0;
    for (int k = -radius; k <= radius; ++k) total += weights[k + radius] = std::exp(-k * k / (2 * sigma * sigma));
    for (double& weight : weights) weight /= total;  // flat areas keep their value
    const int w = picture.width, h = picture.height, c = picture.channels;
    std::vector<double> pass(picture.samples.size());
    auto at = [&](std::vector<double>& v, int x, int y, int ch) -> double& {
        return v[(static_cast<size_t>(y) * w + x) * c + ch];
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < c; ++ch) {
                double sum = 0;
                for (int k = -radius; k <= radius; ++k)
                    sum += weights[k + radius] * at(picture.samples, std::clamp(x + k, 0, w - 1), y, ch);
                at(pass, x, y, ch) = sum;
            }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < c; ++ch) {
                double sum = 0;
                for (int k = -radius; k <= radius; ++k)
                    sum += weights[k + radius] * at(pass, x, std::clamp(y + k, 0, h - 1), ch);
                at(picture.samples, x, y, ch) = sum;
            }
}

// The RMS of the blurred difference, one figure a channel.
std::vector<double> blurred_rms(Picture source, Picture result, bool light) {
    if (light) {
        for (double& v : source.samples) v = srgb_to_light(v);
        for (double& v : result.samples) v = srgb_to_light(v);
    }
    blur(source);
    blur(result);
    const int c = source.channels;
    std::vector<double> sums(static_cast<size_t>(c), 0.0);
    for (size_t i = 0; i < source.samples.size(); ++i) {
        const double d = source.samples[i] - result.samples[i];
        sums[i % static_cast<size_t>(c)] += d * d;
    }
    const double count = static_cast<double>(source.width) * source.height;
    for (double& sum : sums) sum = std::sqrt(sum / count);
    return sums;
}

void print(const char* name, const std::vector<double>& rms) {
    double mean = 0;
    for (double r : rms) mean += r / static_cast<double>(rms.size());
    std::printf("%s %.4f", name, mean);
    if (rms.size() > 1)
        for (double r : rms) std::printf(" %.4f", r);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: quality_error SOURCE RESULT  (raw PBM, PGM or PPM, 8-bit, same size)\n", stderr);
        return 2;
    }
    Picture source, result;
    const char* path = argv[1];
    try {
        source = read_picture(path);
        path = argv[2];
        result = read_picture(path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quality_error: %s: %s\n", path, e.what());
        return 1;
    }
    if (source.width != result.width || source.height != result.height || source.channels != result.channels) {
        std::fprintf(stderr, "quality_error: %s is %dx%d with %d channel(s), %s is %dx%d with %d\n", argv[1],
                     source.width, source.height, source.channels, argv[2], result.width, result.height,
                     result.channels);
        return 1;
    }
    print("stored", blurred_rms(source, result, false));
    print("light", blurred_rms(source, result, true));
    return 0;
}
