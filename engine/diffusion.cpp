/*
 * Diffuses rows of greys or colours into a packed picture, handing each pixel's error on by a
 * kernel from the built-in table or from ParseKernel. A row that is whole and next in order is
 * diffused as it arrives; otherwise the picture is kept and Finish diffuses it from the top. A
 * ring of error rows links each row to those below, so rows must be diffused in ascending order.
 * Greys under a built-in kernel have loops of their own; other kernels, and colours, go by a list
 * of taps.
 */
#include "engine/diffusion.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/pattern.h"
#include "engine/tiling.h"
#include "textio/errors.h"

namespace tessary {
namespace {

// A kernel known when the program is built: its divisions by constants are cheap.
struct FixedKernel {
    const char* name;
    std::int32_t width, height, origin, divisor;
    std::int32_t weights[15];
};

// As their authors published them: the pixel itself is the origin of the first row.
constexpr FixedKernel kKernels[] = {
    {"floyd-steinberg", 3, 2, 1, 16, {0, 0, 7, 3, 5, 1}},
    {"atkinson", 4, 3, 1, 8, {0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 0, 0}},
    {"jarvis-judice-ninke", 5, 3, 2, 48, {0, 0, 0, 7, 5, 3, 5, 7, 5, 3, 1, 3, 5, 3, 1}},
    {"stucki", 5, 3, 2, 42, {0, 0, 0, 8, 4, 2, 4, 8, 4, 2, 1, 2, 4, 2, 1}},
    {"burkes", 5, 2, 2, 32, {0, 0, 0, 8, 4, 2, 4, 8, 4, 2}},
    {"sierra", 5, 3, 2, 32, {0, 0, 0, 5, 3, 2, 4, 5, 4, 2, 0, 2, 3, 2, 0}},
    {"two-row-sierra", 5, 2, 2, 16, {0, 0, 0, 4, 3, 1, 2, 3, 2, 1}},
    {"sierra-lite", 3, 2, 1, 4, {0, 0, 2, 1, 1, 0}},
};
constexpr int kKernelCount = static_cast<int>(sizeof kKernels / sizeof kKernels[0]);

// a / b rounded to nearest, halves away from zero, for b > 0; without a branch,
// since an error's sign is anyone's guess.
constexpr std::int64_t RoundedQuotient(std::int64_t a, std::int64_t b) {
    // The shift spreads the sign bit, so the xor and subtraction negate a negative a, and the same
    // pair puts the sign back at the end. For -7 / 2 the magnitude is 7, (14 + 2) / 4 gives 4, and
    // the result is -4.
    const std::int64_t sign = a >> 63;  // 0 or -1
    const std::int64_t magnitude = (a ^ sign) - sign;
    return (((2 * magnitude + b) / (2 * b)) ^ sign) - sign;
}

}  // namespace

std::optional<DiffusionKernel> KernelNamed(std::string_view name) {
    for (const FixedKernel& entry : kKernels) {
        if (name == entry.name) {
            // Only the places in use are copied, 6 of the 15 for floyd-steinberg, so that the
            // vector holds width * height weights as ParseKernel's does.
            return DiffusionKernel{entry.name, entry.width, entry.height, entry.origin,
                                   std::vector<std::int32_t>(entry.weights, entry.weights + entry.width * entry.height),
                                   entry.divisor};
        }
    }
    return std::nullopt;
}

namespace {

// The words of a kernel file after its title, one at a time, with their line.
class KernelWords {
public:
    explicit KernelWords(std::string_view text) : text_(text) {}

    // Must come before Next, since it takes the text from its start and sets the line count to 2.
    // A title without a line end leaves at_ at the end of the text, so the first Number reports
    // the missing width.
    std::string_view Title() {
        const std::size_t end = text_.find_first_of("\r\n");
        const std::string_view title = text_.substr(0, end);
        if (end == std::string_view::npos) {
            at_ = text_.size();
        } else {
            at_ = end + (text_.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        }
        line_ = 2;
        return title;
    }

    // The next word; empty at the end.
    std::string_view Next() {
        while (at_ < text_.size() && IsBlank(text_[at_])) {
            // A CR with an LF behind it is not counted, its LF is, so CR LF moves the count by
            // one, as a lone CR or LF does.
            if (text_[at_] == '\n' || (text_[at_] == '\r' && (at_ + 1 == text_.size() || text_[at_ + 1] != '\n'))) ++line_;
            ++at_;
        }
        const std::size_t start = at_;
        while (at_ < text_.size() && !IsBlank(text_[at_])) ++at_;
        wordLine_ = line_;
        return text_.substr(start, at_ - start);
    }

    // A whole number from 1 or 0 to the limit.
    std::int32_t Number(const char* what, std::int32_t least, std::int32_t most) {
        const std::string_view word = Next();
        if (word.empty()) throw EKernelError(std::string("the file ends before its ") + what);
        std::int64_t value = 0;
        // The limit is tested before each further digit, so a long run of digits cannot overflow
        // value. With a limit of 65535, 655360 fails at its sixth digit and 70000 at the test
        // after the loop. A sign fails as no digit.
        for (const char c : word) {
            if (c < '0' || c > '9' || value > most) Fail(std::string("the ") + what + " is '" + Shown(word) + "', not a whole number from " + std::to_string(least) + " to " + std::to_string(most));
            value = value * 10 + (c - '0');
        }
        if (value < least || value > most) Fail(std::string("the ") + what + " is '" + Shown(word) + "', not a whole number from " + std::to_string(least) + " to " + std::to_string(most));
        return static_cast<std::int32_t>(value);
    }

    [[noreturn]] void Fail(const std::string& reason) const {
        throw EKernelError("line " + std::to_string(wordLine_) + ": " + reason);
    }

    static std::string Shown(std::string_view word) { return std::string(word.substr(0, 24)); }

private:
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

    std::string_view text_;
    std::size_t at_ = 0;
    int line_ = 1;
    int wordLine_ = 1;
};

}  // namespace

// Reads in the file's order, since width and height set how many places follow. For the words 3 2
// 16 - * 7 3 5 1 after the title, the origin is 1 and the weights are 0 0 7 3 5 1.
DiffusionKernel ParseKernel(std::string_view text) {
    KernelWords words(text);
    DiffusionKernel kernel;
    kernel.name = Bytes(words.Title());
    kernel.width = words.Number("width", 1, kMaxKernelSide);
    kernel.height = words.Number("height", 1, kMaxKernelSide);
    kernel.divisor = words.Number("divisor", 1, kMaxKernelWeight);
    bool seenSelf = false;
    std::int64_t sum = 0;
    for (std::int32_t r = 0; r < kernel.height; ++r) {
        for (std::int32_t c = 0; c < kernel.width; ++c) {
            // The first row holds marks up to its '*' and numbers after it. Each mark takes a
            // place in the width and stores weight 0, so the index stays r * width + c, and the
            // State drops the pixel itself when it collects its taps.
            if (r == 0 && !seenSelf) {
                const std::string_view word = words.Next();
                if (word == "*") {
                    seenSelf = true;
                    kernel.origin = c;
                    kernel.weights.push_back(0);
                } else if (word == "-") {
                    kernel.weights.push_back(0);
                } else {
                    if (word.empty()) throw EKernelError("the file ends before the first row's '*', the pixel itself");
                    words.Fail("the first row holds '" + KernelWords::Shown(word) +
                               "' before its '*': a pixel's error goes only to pixels after it, so each place before it "
                               "is '-'");
                }
                continue;
            }
            const std::int32_t weight = words.Number("weight", 0, kMaxKernelWeight);
            kernel.weights.push_back(weight);
            sum += weight;
        }
        if (r == 0 && !seenSelf) words.Fail("the first row has no '*' for the pixel itself");
    }
    // Equal is allowed: floyd-steinberg's 7 + 3 + 5 + 1 fills its divisor of 16, while atkinson's
    // six ones over 8 let a quarter of the error go.
    if (sum > kernel.divisor) {
        throw EKernelError("the weights add up to " + std::to_string(sum) + ", more than the divisor " +
                           std::to_string(kernel.divisor) + ": the error would grow as it is handed on");
    }
    if (const std::string_view rest = words.Next(); !rest.empty()) {
        words.Fail("'" + KernelWords::Shown(rest) + "' follows the last row: the width " + std::to_string(kernel.width) +
                   " and height " + std::to_string(kernel.height) + " give " + std::to_string(kernel.width * kernel.height) +
                   " places");
    }
    if (kernel.name.empty()) kernel.name = "kernel";
    return kernel;
}

// The views point at the string literals in kKernels, so they stay valid for the whole run.
std::vector<std::string_view> KernelNames() {
    std::vector<std::string_view> names;
    for (const FixedKernel& entry : kKernels) names.emplace_back(entry.name);
    return names;
}

// The constructor prepares the tables; Take and TakeColours bring a row into greys or into kept;
// Diffuse reads greys, writes the picture's row and moves the error ring on. The kernel and the
// picture are held by reference, so both must outlive the State.
struct DiffusionDither::State {
    State(const DiffusionKernel& kernel, PackedPicture& picture, int levels, bool serpentine,
          const ProgressHook& progress, RowsAhead* ahead, const std::vector<std::uint16_t>& light)
        : kernel(kernel), picture(picture), levels(levels), serpentine(serpentine),
          progress(progress, RunStage::Dithering, picture.PixelCount()), ahead(ahead) {
        for (std::size_t i = 0; i + 2 < light.size(); i += 3) palette.push_back({light[i], light[i + 1], light[i + 2]});
        width = picture.Width();
        // Serpentine rows mirror the kernel, so the pad at either end must take its longer side:
        // atkinson, with 1 place left of its origin and 2 right, needs 2.
        pad = std::max(kernel.origin, kernel.width - 1 - kernel.origin);
        // The weights that pass anything on, each with its share of every
        // remainder of the error over the divisor rounded once here: the error
        // is e = q D + r (both of its sign), and e w / D rounded is w q plus r w / D
        // rounded, since both parts have the sign of e.
        for (std::int32_t r = 0; r < kernel.height; ++r) {
            for (std::int32_t c = 0; c < kernel.width; ++c) {
                const std::int32_t weight = kernel.weights[static_cast<std::size_t>(r * kernel.width + c)];
                if (weight == 0) continue;
                Tap tap{r, c - kernel.origin, weight, {}};
                // Remainders run from -(D - 1) to D - 1, so each tap has 2D - 1 shares, 31 for a
                // divisor of 16.
                for (std::int32_t rest = -(kernel.divisor - 1); rest < kernel.divisor; ++rest) {
                    tap.restShares.push_back(static_cast<std::int32_t>(RoundedQuotient(std::int64_t{rest} * weight, kernel.divisor)));
                }
                taps.push_back(std::move(tap));
            }
        }
        const std::size_t channels = palette.empty() ? 1 : 3;
        errors.assign(static_cast<std::size_t>(kernel.height),
                      std::vector<std::int32_t>(static_cast<std::size_t>(width + 2 * pad) * channels));
        rows.resize(static_cast<std::size_t>(kernel.height));
        // With 4 levels these are 0, 21845, 43690 and 65535, the values a pixel's error is
        // measured from.
        for (int k = 0; k < levels; ++k) values.push_back(static_cast<std::int32_t>(RoundedQuotient(std::int64_t{k} * 65535, levels - 1)));
        greys.resize(static_cast<std::size_t>(width) * channels);
        for (int k = 0; k < kKernelCount; ++k) {
            const FixedKernel& known = kKernels[k];
            // The name alone does not decide, since a kernel file's title can be "stucki" over
            // quite other weights. The sizes are compared first, so that std::equal stays within
            // the table's places.
            if (kernel.name == known.name && kernel.width == known.width && kernel.height == known.height &&
                kernel.origin == known.origin && kernel.divisor == known.divisor &&
                std::equal(kernel.weights.begin(), kernel.weights.end(), known.weights)) {
                fixed = k;
            }
        }
    }

    // One row of 16-bit greys, the next in order.
    void Diffuse(std::int32_t y) {
        // The ring has one row of errors for each row of the kernel, and picture row y + r lives
        // at (y + r) % height. With height 3 and y = 4, the current row is at 1, the next at 2 and
        // the one after at 0.
        std::vector<std::int32_t>& here = errors[static_cast<std::size_t>(y % kernel.height)];
        for (std::int32_t r = 0; r < kernel.height; ++r) {
            rows[static_cast<std::size_t>(r)] = errors[static_cast<std::size_t>((y + r) % kernel.height)].data();
        }
        const bool backwards = serpentine && y % 2 == 1;
        // The template needs its index at build time, hence a case for each entry of kKernels. A
        // kernel without a case falls to PixelsByTaps, which comes to the same shares.
        if (!palette.empty()) {
            Colours(y, backwards);
        } else switch (fixed) {
            case 0: Pixels<0>(y, backwards, here.data()); break;
            case 1: Pixels<1>(y, backwards, here.data()); break;
            case 2: Pixels<2>(y, backwards, here.data()); break;
            case 3: Pixels<3>(y, backwards, here.data()); break;
            case 4: Pixels<4>(y, backwards, here.data()); break;
            case 5: Pixels<5>(y, backwards, here.data()); break;
            case 6: Pixels<6>(y, backwards, here.data()); break;
            case 7: Pixels<7>(y, backwards, here.data()); break;
            default: PixelsByTaps(y, backwards, here.data()); break;
        }
        // The slot now becomes the row kernel.height further down; left uncleared, it would add
        // these errors there a second time.
        std::fill(here.begin(), here.end(), 0);
        done += width;
        progress.Update(done);
        if (ahead != nullptr) ahead->Finished(y + 1);
    }

    // The nearest level of a grey plus its error, those past the ends held to them.
    unsigned Nearest(std::int64_t value) const {
        // Rounds value * (levels - 1) / 65535 in whole numbers. With 2 levels, 32767 gives 131069
        // / 131070 = 0 and 32768 gives 131071 / 131070 = 1. Only the level is clamped: the callers
        // take the error from the value itself, so 70000 against a top level of 65535 passes on
        // 4465.
        return static_cast<unsigned>(std::clamp<std::int64_t>((value * (levels - 1) * 2 + 65535) / 131070, 0, levels - 1));
    }

    void Put(std::uint8_t* row, std::int32_t x, unsigned level) const {
        PackedPicture::SetLevel(row, x, picture.BitsPerPixel(), level);
    }

    // A row by a kernel known when the program is built.
    template <int Index>
    void Pixels(std::int32_t y, bool backwards, const std::int32_t* here) {
        constexpr const FixedKernel& K = kKernels[Index];
        std::uint8_t* row = picture.Row(y);
        // Going backwards flips the column offsets, so floyd-steinberg's 7 goes to x - 1, the next
        // pixel visited; unflipped, it would go to one already written.
        const int direction = backwards ? -1 : 1;
        std::int32_t* below[K.height];
        // Starting past the pad keeps an offset left of x = 0 inside the row. below[0] is the same
        // memory as here, so what a pixel hands along its own row is read when the loop reaches
        // that pixel.
        for (std::int32_t r = 0; r < K.height; ++r) below[r] = rows[static_cast<std::size_t>(r)] + pad;
        const std::uint16_t* grey = greys.data();
        const std::int32_t* value16 = values.data();
        here += pad;
        for (std::int32_t i = 0; i < width; ++i) {
            const std::int32_t x = backwards ? width - 1 - i : i;
            const std::int64_t value = std::int64_t{grey[x]} + here[x];
            const unsigned level = Nearest(value);
            const std::int64_t error = value - value16[level];
#pragma GCC unroll 16
            for (std::int32_t r = 0; r < K.height; ++r) {
#pragma GCC unroll 16
                for (std::int32_t c = 0; c < K.width; ++c) {
                    const std::int32_t weight = K.weights[r * K.width + c];
                    if (weight == 0) continue;
                    // The pad holds what falls off the sides; it is cleared with the row.
                    below[r][x + (c - K.origin) * direction] += static_cast<std::int32_t>(RoundedQuotient(error * weight, K.divisor));
                }
            }
            Put(row, x, level);
        }
    }

    // A row of colours: the nearest palette colour, each channel's error handed on.
    void Colours(std::int32_t y, bool backwards) {
        std::uint8_t* row = picture.Row(y);
        const int direction = backwards ? -1 : 1;
        for (std::int32_t i = 0; i < width; ++i) {
            const std::int32_t x = backwards ? width - 1 - i : i;
            const std::int32_t* here = rows[0] + static_cast<std::int64_t>(x + pad) * 3;
            std::int64_t value[3];
            for (int c = 0; c < 3; ++c) value[c] = std::int64_t{greys[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(c)]} + here[c];
            // All three channels go into one choice, and the colour's index is stored as the
            // pixel's level. Each channel then has an error of its own, which can be positive in
            // one and negative in another.
            const std::size_t nearest = NearestColour(palette, value);
            for (int c = 0; c < 3; ++c) {
                const std::int64_t error = value[c] - palette[nearest][c];
                for (const Tap& tap : taps) {
                    rows[static_cast<std::size_t>(tap.row)][(x + pad + tap.column * direction) * 3 + c] +=
                        static_cast<std::int32_t>(RoundedQuotient(error * tap.weight, kernel.divisor));
                }
            }
            Put(row, x, static_cast<unsigned>(nearest));
        }
    }

    // A row by any other kernel: its shares of each remainder looked up.
    void PixelsByTaps(std::int32_t y, bool backwards, const std::int32_t* here) {
        std::uint8_t* row = picture.Row(y);
        const int direction = backwards ? -1 : 1;
        for (std::int32_t i = 0; i < width; ++i) {
            const std::int32_t x = backwards ? width - 1 - i : i;
            const std::int64_t value = std::int64_t{greys[static_cast<std::size_t>(x)]} + here[x + pad];
            const unsigned level = Nearest(value);
            const auto error = static_cast<std::int32_t>(value - values[level]);
            // Whole multiples of the divisor need no rounding; the rest is looked up. For an error
            // of -20, divisor 16 and weight 7, the quotient is -1 and the remainder -4, at place
            // 11. Its share is -2, so -9 is added, just as -140 / 16 = -8.75 rounds to -9.
            const std::int32_t quotient = error / kernel.divisor;
            const std::int32_t rest = error - quotient * kernel.divisor + kernel.divisor - 1;
            for (const Tap& tap : taps) {
                rows[static_cast<std::size_t>(tap.row)][x + pad + tap.column * direction] +=
                    tap.weight * quotient + tap.restShares[static_cast<std::size_t>(rest)];
            }
            Put(row, x, level);
        }
    }

    // A row of colours, in order, or kept as the rows of greys are.
    void TakeColours(std::int32_t y, const std::uint16_t* from, std::int32_t count, std::int32_t first, std::int32_t step) {
        // Once kept exists each row goes there, even one that would be next in order, because
        // Finish diffuses from row 0.
        if (!kept && first == 0 && step == 1 && count == width && y == nextRow) {
            std::copy_n(from, static_cast<std::size_t>(width) * 3, greys.begin());
            Diffuse(nextRow++);
            return;
        }
        if (!kept) {
            // Rows already diffused were not stored, so keeping can begin only before the first of
            // them.
            if (nextRow != 0) throw Exception("the picture's rows came out of order");
            kept = std::make_unique_for_overwrite<std::uint16_t[]>(static_cast<std::size_t>(picture.PixelCount()) * 3);
        }
        std::uint16_t* to = kept.get() + std::int64_t{y} * width * 3;
        for (std::int32_t i = 0; i < count; ++i) std::copy_n(from + std::int64_t{i} * 3, 3, to + (first + std::int64_t{i} * step) * 3);
    }

    template <class Grey>
    void Take(std::int32_t y, const Grey* from, std::int32_t count, std::int32_t first, std::int32_t step) {
        if (!palette.empty()) throw Exception("greys where colours were asked for");
        // 257 stretches 8 bits to 16 exactly: 255 becomes 65535 and 128 becomes 32896.
        const std::uint32_t scale = sizeof(Grey) == 1 ? 257 : 1;
        if (!kept && first == 0 && step == 1 && count == width && y == nextRow) {
            for (std::int32_t x = 0; x < width; ++x) greys[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(from[x] * scale);
            Diffuse(nextRow++);
            return;
        }
        // Out of order: every grey kept, the picture diffused once it is in.
        if (!kept) {
            if (nextRow != 0) throw Exception("the picture's rows came out of order");
            kept = std::make_unique_for_overwrite<std::uint16_t[]>(static_cast<std::size_t>(picture.PixelCount()));
        }
        std::uint16_t* to = kept.get() + std::int64_t{y} * width;
        // The pixels of a pass land step apart: with first 4 and step 8, the third value, i = 2,
        // goes to x = 20.
        for (std::int32_t i = 0; i < count; ++i) to[first + std::int64_t{i} * step] = static_cast<std::uint16_t>(from[i] * scale);
    }

    const DiffusionKernel& kernel;
    PackedPicture& picture;
    int levels;
    bool serpentine;
    detail::StageProgress progress;
    RowsAhead* ahead;
    std::int32_t width = 0;
    std::int32_t pad = 0;
    struct Tap {
        std::int32_t row;     // below the pixel
        std::int32_t column;  // right of it, on a row run from the left
        std::int32_t weight;
        std::vector<std::int32_t> restShares;  // by the remainder, from -(D - 1)
    };
    std::vector<Tap> taps;
    std::vector<std::vector<std::int32_t>> errors;  // the rows from this one down, in turn
    std::vector<std::int32_t*> rows;  // this row's errors and those below, for the current row
    std::vector<std::int32_t> values;               // each level at 16 bits
    std::vector<std::uint16_t> greys;
    // Null while rows come in order; Take, TakeColours and Finish go by whether it is set.
    std::unique_ptr<std::uint16_t[]> kept;
    std::int32_t nextRow = 0;
    std::int64_t done = 0;
    int fixed = -1;  // which of kKernels the kernel is, if any
    std::vector<std::array<std::int64_t, 3>> palette;  // in linear light, for colours
};

DiffusionDither::DiffusionDither(const DiffusionKernel& kernel, PackedPicture& picture, int levels, bool serpentine,
                                 const ProgressHook& progress, RowsAhead* ahead,
                                 const std::vector<std::uint16_t>& paletteLight)
    : state_(std::make_unique<State>(kernel, picture, levels, serpentine, progress, ahead, paletteLight)) {}

void DiffusionDither::ColourRow(std::int32_t y, const std::uint16_t* rgb, std::int32_t count, std::int32_t first,
                                std::int32_t step) {
    state_->TakeColours(y, rgb, count, first, step);
}

// Defined here, where State is complete, since the unique_ptr must be able to delete it.
DiffusionDither::~DiffusionDither() = default;

void DiffusionDither::Row(std::int32_t y, const std::uint8_t* greys, std::int32_t count, std::int32_t first,
                          std::int32_t step) {
    state_->Take(y, greys, count, first, step);
}

void DiffusionDither::Row(std::int32_t y, const std::uint16_t* greys, std::int32_t count, std::int32_t first,
                          std::int32_t step) {
    state_->Take(y, greys, count, first, step);
}

void DiffusionDither::Finish() {
    State& s = *state_;
    // Rows that came in order were diffused on arrival, so nothing is left to do.
    if (!s.kept) return;
    const std::int64_t channels = s.palette.empty() ? 1 : 3;
    for (std::int32_t y = 0; y < s.picture.Height(); ++y) {
        // Diffuse reads its row from greys, so each kept row is copied there first.
        std::copy_n(s.kept.get() + std::int64_t{y} * s.width * channels, s.width * channels, s.greys.begin());
        s.Diffuse(y);
    }
    // Frees the kept copy and makes a second call do nothing.
    s.kept.reset();
}

}  // namespace tessary
