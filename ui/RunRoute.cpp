/*
 * Settles, before a run starts, which kind of run takes the chosen files. ChooseRoute judges the
 * input by its first bytes and the output by its name, and either returns a route or throws the
 * reason for refusing. ConfirmHeader then takes that route and the typed comment count; when a
 * plain run would misread the header, it lets the user choose the count to run with or cancel.
 */
#include "ui/RunRoute.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include "picture/picture_run.h"
#include "textio/conversions.h"
#include "textio/process_setup.h"
#include "ui/Controls.h"

namespace {

using tessary::picture::PlainHeader;

const char* const kNoPictureFormat =
    "%1: this is no picture in a format Tessary reads (netpbm, PAM, PNG, JPEG); only a plain PPM output takes it "
    "as it is";
const char* const kNoRegularFile =
    "%1 is no regular file, so its format cannot be looked at; only a plain PPM output takes it as it is";
const char* const kHeaderIntro = "The picture %1 does not fit the run as it is set:";
const char* const kTooFew =
    "Line %1 starts with '#' but is not copied as a comment line, so the size is read from it. The picture has %2.";
const char* const kTooMany = "Line %1 is copied as a comment line but does not start with '#'. The picture has %2.";
const char* const kFirstLine =
    "The first line is %1, not P3 on a line of its own: the header is copied line by line, and the output will be "
    "broken.";
const char* const kMaxval =
    "The maxval is %1, not 255: samples are compared with thresholds from 0 to 255, and the output keeps this maxval.";
const char* const kColour = "The picture is in colour: only the first (red) sample of each pixel counts.";
const char* const kRunWithCount = "Run with Comment %1";
const char* const kRunAsTyped = "Run as typed";

// A short printable excerpt of the bytes, quoted as the command line quotes it.
QString Shown(const std::string& bytes) { return QString::fromLatin1(tessary::picture::ShownExcerpt(bytes)); }

QString CommentLines(int count) {
    return count == 1 ? QStringLiteral("1 comment line") : QString("%1 comment lines").arg(count);
}

// Never returns, so the code after a check in ChooseRoute can count on that check having passed.
[[noreturn]] void Refuse(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    throw tessary::Exception(tessary::Bytes(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace

RunRoute ChooseRoute(const std::string& inputPath, const std::string& outputPath) {
    namespace picture = tessary::picture;
    RunRoute route;
    route.output = picture::OutputFormatForName(outputPath);
    // For an empty path or anything but a regular file nothing is read: the input format stays
    // Unknown and the head empty.
    if (!inputPath.empty() && tessary::KindOfPath(inputPath) == tessary::PathKind::RegularFile) {
        route.head = picture::ReadHead(inputPath, picture::kHeadLimit, route.headComplete);
        if (route.head) route.input = picture::Recognise(*route.head);
    }
    // Decided ahead of the refusals, so that an input of unknown format still goes through where
    // the plain run takes it.
    route.plain = picture::TakesPlainRun(route.input, route.output);
    if (route.plain) return route;
    const QString input = QString::fromUtf8(inputPath.c_str());
    if (!picture::CanWrite(route.output)) {
        Refuse(QString::fromUtf8(outputPath.c_str()) + ": " + QString::fromStdString(picture::CannotWriteReason(route.output)));
    }
    if (route.input == picture::Format::Unknown) Refuse(QString(route.head ? kNoPictureFormat : kNoRegularFile).arg(input));
    if (!picture::CanRead(route.input)) Refuse(input + ": " + QString::fromStdString(picture::CannotReadReason(route.input)));
    return route;
}

std::optional<QString> ConfirmHeader(QWidget* owner, const QString& inputPath, const RunRoute& route,
                                     const QString& typedCount) {
    // The question concerns the plain run alone and needs the head; otherwise the typed count
    // passes unasked.
    if (!route.plain || !route.head) return typedCount;
    std::int32_t count = 0;
    try {
        count = tessary::TextToInteger(typedCount.toStdString());
    } catch (const tessary::Exception&) {
        return typedCount;  // the run says what is wrong with it
    }
    const PlainHeader found = tessary::picture::LookAtPlainHeader(*route.head, route.headComplete, count);
    if (!found.RunGoesWrong()) return typedCount;

    // Several findings can hold at once and share one box, but the count is either too low or too
    // high, so at most one of those two appears.
    QStringList findings;
    if (found.firstLine) findings << QString(kFirstLine).arg(Shown(*found.firstLine));
    if (found.countMisfit == PlainHeader::CountMisfit::TooFew) {
        findings << QString(kTooFew).arg(found.misfitLine).arg(CommentLines(found.commentLines));
    } else if (found.countMisfit == PlainHeader::CountMisfit::TooMany) {
        findings << QString(kTooMany).arg(found.misfitLine).arg(CommentLines(found.commentLines));
    }
    if (found.maxval) findings << QString(kMaxval).arg(Shown(*found.maxval));
    if (found.colour) findings << kColour;

    QMessageBox box;
    MakeConfirmBox(box, owner, "HeaderQuestion", QString(kHeaderIntro).arg(inputPath) + "\n\n" + findings.join("\n\n"));
    const QString fitting = QString::number(found.commentLines);
    QPushButton* runFitting = nullptr;
    // Offered only when the count is wrong, as another count mends none of the other findings.
    // With 1 typed and 2 comment lines found, the button reads "Run with Comment 2" and the
    // function returns "2".
    if (found.countMisfit != PlainHeader::CountMisfit::None) {
        runFitting = box.addButton(QString(kRunWithCount).arg(fitting), QMessageBox::AcceptRole);
        runFitting->setObjectName("RunWithFittingCount");
    }
    QPushButton* runAsTyped = box.addButton(kRunAsTyped, QMessageBox::AcceptRole);
    runAsTyped->setObjectName("RunAsTyped");
    QPushButton* cancel = box.addButton("Cancel", QMessageBox::RejectRole);
    cancel->setObjectName("Cancel");
    // Enter takes the fitting count where one is offered, else the run as typed; Escape cancels.
    box.setDefaultButton(runFitting != nullptr ? runFitting : runAsTyped);
    box.setEscapeButton(cancel);
    box.exec();
    // Both runFitting and clickedButton can be null; without the first test two nulls would match
    // and return a count nobody chose.
    if (runFitting != nullptr && box.clickedButton() == runFitting) return fitting;
    if (box.clickedButton() == runAsTyped) return typedCount;
    return std::nullopt;
}
