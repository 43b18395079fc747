/*
 * Turns a PictureRun's choices into what the row engine takes: decode options, row settings, a
 * reader and a writer, all handed to RunRowTransformation at the end. A palette is settled before
 * the reader and writer are made, since it decides whether greys or colours are decoded and which
 * stored values are written. The reader wraps PictureReader to put the run's density in place of
 * the picture's and to pass on the decoding's notes.
 */
#include "picture/picture_run.h"

#include <cctype>
#include <utility>
#include <vector>

namespace tessary::picture {
namespace {

// The extension must come in lower case with its dot, as only the path's letters are lowered. A
// path that is nothing but the extension, such as ".png", does not match.
bool HasExtension(std::string_view path, std::string_view extension) noexcept {
    if (path.size() <= extension.size()) return false;
    const std::string_view tail = path.substr(path.size() - extension.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        // A negative char would be undefined behaviour in tolower, hence the cast.
        if (std::tolower(static_cast<unsigned char>(tail[i])) != extension[i]) return false;
    }
    return true;
}

// The picture's reader; what its decoding noticed is told once its rows are in.
class NoticingReader : public RowDecoder {
public:
    NoticingReader(const PictureRun& run, const DecodeOptions& options) : run_(run), reader_(options, notes_) {}
    PictureShape Start(TextFile& input) override {
        PictureShape shape = reader_.Start(input);
        if (run_.dpi) shape.densityX = shape.densityY = PerMetreFromPerInch(*run_.dpi);
        return shape;
    }
    void Rows(GreyRowSink& sink) override {
        reader_.Rows(sink);
        if (run_.noticed) run_.noticed(notes_);
    }

private:
    const PictureRun& run_;
    // Declared ahead of reader_, whose constructor is given a reference to it: members are
    // initialised in this order.
    DecodeNotes notes_;
    PictureReader reader_;
};

}  // namespace

OutputFormat OutputFormatForName(std::string_view path) noexcept {
    for (const auto& [extension, format] : {std::pair{".pbm", OutputFormat::Pbm}, std::pair{".pgm", OutputFormat::Pgm},
                                            std::pair{".png", OutputFormat::Png}, std::pair{".pam", OutputFormat::Pam}}) {
        if (HasExtension(path, extension)) return format;
    }
    return OutputFormat::Ppm;
}

void RunPictureTransformation(const PictureRun& run, LogSink& log, const ProgressHook& progress, RunFile* failedFile) {
    DecodeOptions options;
    options.grey = run.grey.value_or(run.inputFormat == Format::PlainPpm ? DecodeOptions::Grey::First
                                                                         : DecodeOptions::Grey::Luma);
    options.blackBackground = run.blackBackground;
    options.linear = run.linear;
    options.precise = true;
    options.invert = run.invert;
    RowRunSettings settings;
    settings.levels = run.levels;
    // An empty list tells the writer the two levels are 0 and 255.
    std::vector<std::uint8_t> levels = run.levels == 2 ? std::vector<std::uint8_t>{} : LevelValues(run.levels, run.linear);
    std::vector<std::uint8_t> colours;
    if (run.palette != nullptr) {
        const std::vector<PaletteColour>& given = run.palette->colours;
        std::vector<std::uint8_t> greys;
        for (const PaletteColour& colour : given) greys.push_back(colour.r);
        const int count = static_cast<int>(given.size());
        // The order counts too: greys 0, 85, 170, 255 become four plain levels, but 0, 100, 255
        // stay a palette matched in linear light.
        if (run.palette->Grey() && greys == LevelValues(count, run.linear)) {
            // Evenly spaced greys are so many levels, exactly.
            settings.levels = count;
            levels = count == 2 ? std::vector<std::uint8_t>{} : greys;
        } else {
            for (const PaletteColour& colour : given) colours.insert(colours.end(), {colour.r, colour.g, colour.b});
            settings.paletteLight = PaletteLight(colours);
            options.colour = true;
            if (run.palette->Grey()) levels = greys;
        }
    }
    NoticingReader reader(run, options);
    PictureWriter writer(run.outputFormat, run.plain, levels, colours);
    settings.threshold = run.threshold;
    settings.diffusion = run.diffusion;
    settings.serpentine = run.serpentine;
    if (run.matrixText != nullptr) settings.matrixText = *run.matrixText;
    RunRowTransformation(run.input, run.output, run.matrix, reader, writer, log, progress, failedFile, settings);
}

}  // namespace tessary::picture
