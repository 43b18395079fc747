#include "ui/PictureReading.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "engine/row_run.h"
#include "matrixgen/matrix_kinds.h"
#include "picture/picture.h"
#include "textio/errors.h"
#include "textio/process_setup.h"
#include "textio/text_file.h"
#include "ui/LogMemo.h"

namespace pictures {
namespace {

const char* const kCannotShow = "Cannot show %1: %2";
const char* const kNoPreview = "No preview: %1";
const char* const kNotRegular = "%1 is no regular file: only a run reads it.";

// Thrown between rows once the reading is no longer wanted.
struct Stopped {};

class DiscardingLog : public tessary::LogSink {
public:
    void Append(tessary::Bytes) override {}
};

tessary::Bytes PathBytes(const QString& path) { return tessary::Bytes(QFile::encodeName(path).toStdString()); }

// The format by the file's first bytes; the file is closed again, so that the
// reading proper opens it as the run does.
tessary::picture::Format FormatOf(const tessary::Bytes& path) {
    tessary::TextFile file;
    file.Bind(path);
    file.OpenRead();
    tessary::CheckIo();
    unsigned char head[16] = {};
    std::size_t got = 0;
    while (got < sizeof head) {
        const std::size_t more = file.ReadBlock(head + got, sizeof head - got);
        tessary::CheckIo();
        if (more == 0) break;
        got += more;
    }
    file.CloseText();
    tessary::CheckIo();
    return tessary::picture::Recognise(std::string_view(reinterpret_cast<const char*>(head), got));
}

// A sink that passes each row on while the reading is wanted.
class StoppingSink : public tessary::GreyRowSink {
public:
    StoppingSink(tessary::GreyRowSink& next, const std::atomic<bool>& stop) : next_(next), stop_(stop) {}
    void Row(std::int32_t y, const std::uint8_t* greys, std::int32_t count, std::int32_t first,
             std::int32_t step) override {
        if (stop_.load(std::memory_order_relaxed)) throw Stopped();
        next_.Row(y, greys, count, first, step);
    }
    void Row(std::int32_t y, const std::uint16_t* greys, std::int32_t count, std::int32_t first,
             std::int32_t step) override {
        if (stop_.load(std::memory_order_relaxed)) throw Stopped();
        next_.Row(y, greys, count, first, step);
    }
    void ColourRow(std::int32_t y, const std::uint16_t* rgb, std::int32_t count, std::int32_t first,
                   std::int32_t step) override {
        if (stop_.load(std::memory_order_relaxed)) throw Stopped();
        next_.ColourRow(y, rgb, count, first, step);
    }

private:
    tessary::GreyRowSink& next_;
    const std::atomic<bool>& stop_;
};

// A decoder whose rows stop once the reading is no longer wanted.
class StoppingDecoder : public tessary::RowDecoder {
public:
    StoppingDecoder(tessary::RowDecoder& decoder, const std::atomic<bool>& stop) : decoder_(decoder), stop_(stop) {}
    tessary::PictureShape Start(tessary::TextFile& input) override { return decoder_.Start(input); }
    void Rows(tessary::GreyRowSink& sink) override {
        StoppingSink stopping(sink, stop_);
        decoder_.Rows(stopping);
    }

private:
    tessary::RowDecoder& decoder_;
    const std::atomic<bool>& stop_;
};

// Greys written straight into the picture's rows, 16-bit ones rounded to a byte.
class ImageSink : public tessary::GreyRowSink {
public:
    explicit ImageSink(QImage& image) : image_(image) {}
    void Row(std::int32_t y, const std::uint8_t* greys, std::int32_t count, std::int32_t first,
             std::int32_t step) override {
        uchar* row = image_.scanLine(y);
        if (step == 1) {
            std::memcpy(row + first, greys, static_cast<std::size_t>(count));
            return;
        }
        for (std::int32_t i = 0; i < count; ++i) row[first + i * step] = greys[i];
    }
    void Row(std::int32_t y, const std::uint16_t* greys, std::int32_t count, std::int32_t first,
             std::int32_t step) override {
        uchar* row = image_.scanLine(y);
        for (std::int32_t i = 0; i < count; ++i) row[first + i * step] = static_cast<uchar>((greys[i] * 255u + 32767u) / 65535u);
    }

private:
    QImage& image_;
};

QImage GreyImage(std::int32_t width, std::int32_t height) {
    QImage image(width, height, QImage::Format_Grayscale8);
    if (image.isNull()) tessary::RaiseOutOfMemory();
    return image;
}

// The decoder the run would read the picture with: the plain run's reading for
// a plain P3 picture, else the picture reader by the grey rule.
struct Decoder {
    Decoder(tessary::picture::Format format, bool precise) {
        if (format == tessary::picture::Format::PlainPpm) {
            plain = std::make_unique<tessary::PlainRunDecoder>();
        } else {
            options.precise = precise;
            reader = std::make_unique<tessary::picture::PictureReader>(options, notes);
        }
    }
    tessary::RowDecoder& Get() { return plain ? static_cast<tessary::RowDecoder&>(*plain) : *reader; }
    tessary::picture::DecodeOptions options;
    tessary::picture::DecodeNotes notes;
    std::unique_ptr<tessary::PlainRunDecoder> plain;
    std::unique_ptr<tessary::picture::PictureReader> reader;
};

// The reason of whatever a reading raised, with its period; or the outcome of a
// reading that was stopped.
template <class Work>
Outcome Guarded(Work work, const QString& form, const QString& path) {
    tessary::Bytes reason;
    try {
        return work();
    } catch (const Stopped&) {
        Outcome outcome;
        outcome.stopped = true;
        return outcome;
    } catch (const tessary::Exception& error) {
        reason = error.Message();
    } catch (const std::bad_alloc&) {
        reason = tessary::EOutOfMemory().Message();
    } catch (const std::exception& error) {
        reason = error.what();
    } catch (...) {
        reason = "unknown failure";
    }
    Outcome outcome;
    const QString words = LogMemo::decode(tessary::MessageWithPeriod(reason));
    outcome.problem = path.isEmpty() ? form.arg(words) : form.arg(path, words);
    return outcome;
}

}  // namespace

Outcome ReadAsTheRun(const QString& path, const std::atomic<bool>& stop) {
    return Guarded(
        [&] {
            const tessary::Bytes name = PathBytes(path);
            Outcome outcome;
            // A FIFO or a device gives its bytes once: they are the run's.
            if (tessary::KindOfPath(name) == tessary::PathKind::Other) {
                outcome.problem = QString(kNotRegular).arg(path);
                return outcome;
            }
            const tessary::picture::Format format = FormatOf(name);
            Decoder decoder(format, false);
            StoppingDecoder stopping(decoder.Get(), stop);
            tessary::TextFile file;
            file.Bind(name);
            file.OpenRead();
            tessary::CheckIo();
            const tessary::PictureShape shape = stopping.Start(file);
            QImage image = GreyImage(shape.width, shape.height);
            ImageSink sink(image);
            stopping.Rows(sink);
            file.CloseText();
            tessary::CheckIo();
            outcome.picture = std::move(image);
            outcome.firstSamples = format == tessary::picture::Format::PlainPpm;
            return outcome;
        },
        kCannotShow, path);
}

Outcome PreviewOfTheRun(const QString& path, const QString& matrixField, const std::atomic<bool>& stop) {
    return Guarded(
        [&] {
            const tessary::Bytes name = PathBytes(path);
            Outcome outcome;
            if (tessary::KindOfPath(name) == tessary::PathKind::Other) {
                outcome.problem = QString(kNoPreview).arg(QString(kNotRegular).arg(path));
                return outcome;
            }
            // The matrix as the run resolves it, a made one made here.
            const tessary::matrixgen::RunMatrix matrix = tessary::matrixgen::MatrixToRun(PathBytes(matrixField));
            const tessary::picture::Format format = FormatOf(name);
            // Greys as tessary-cli's picture path compares them: 16-bit where the source has them.
            Decoder decoder(format, true);
            StoppingDecoder stopping(decoder.Get(), stop);
            tessary::RowRunSettings settings;
            settings.matrixText = matrix.text;
            tessary::PackedPicture packed;
            DiscardingLog log;
            tessary::DitherRowsInMemory(name, matrix.path, stopping, packed, log, {}, nullptr, settings);
            // One bit a pixel to a byte a pixel, each packed block given back once read.
            QImage image = GreyImage(packed.Width(), packed.Height());
            for (std::int32_t y = 0; y < packed.Height(); ++y) {
                if (stop.load(std::memory_order_relaxed)) throw Stopped();
                const std::uint8_t* bits = packed.Row(y);
                uchar* row = image.scanLine(y);
                for (std::int32_t x = 0; x < packed.Width(); ++x) row[x] = (bits[x >> 3] << (x & 7) & 0x80) ? 255 : 0;
                packed.ReleaseRowsBefore(y + 1);
            }
            outcome.picture = std::move(image);
            return outcome;
        },
        kNoPreview, QString());
}

}  // namespace pictures
