// One icon everywhere: the window icon, the About picture and the icon files the
// build installs are all the program's one drawing.
#include <QDir>
#include <QIcon>
#include <QPainter>
#include <QSet>
#include <QTest>

#include "ui/Glyphs.h"

#ifdef TESSARY_HAVE_SVG
#include <QSvgRenderer>
#endif

namespace {

// QImage's equality also compares the pixel format, so both sides of a comparison are brought to
// the same one first.
QImage Argb(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

// The macros are string literals joined at compile time, leaving two places to fill: "48x48" and
// "png" give the folder 48x48/apps and a file named after the application id.
QString IconFile(const QString& sizeFolder, const QString& extension) {
    return QString(TESSARY_ICONS "/%1/apps/" TESSARY_APP_ID ".%2").arg(sizeFolder, extension);
}

}  // namespace

// Qt Test runs each private slot as a test, except those ending in _data, which supply the rows
// for the test of the same name.
class IconsTest : public QObject {
    Q_OBJECT

private slots:
    // Not a test itself: the _data slots below call it to share one list of sizes, and each row
    // runs the test once.
    void sizes_data() {
        QTest::addColumn<int>("size");
        for (int size : {16, 32, 48, 64, 128, 256}) QTest::addRow("%d", size) << size;
    }

    void drawnOpaqueInTheSixteenStandardColours_data() { sizes_data(); }
    void drawnOpaqueInTheSixteenStandardColours() {
        QFETCH(int, size);
        // qRgb sets alpha to 255, so looking a pixel up here also proves it opaque; a
        // half-transparent red is not in the set.
        static const QSet<QRgb> kStandard = {
            qRgb(0, 0, 0),     qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
            qRgb(0, 0, 128),   qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(128, 128, 128),
            qRgb(192, 192, 192), qRgb(255, 0, 0), qRgb(0, 255, 0),   qRgb(255, 255, 0),
            qRgb(0, 0, 255),   qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
        const QImage picture = Argb(glyphs::ProgramPicture(size));
        QCOMPARE(picture.size(), QSize(size, size));
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                if (!kStandard.contains(picture.pixel(x, y))) {
                    // The colour is printed in hexadecimal with alpha first, so a pixel that fails
                    // only for its transparency can be told apart.
                    QFAIL(qPrintable(QString("pixel %1, %2 is #%3").arg(x).arg(y).arg(picture.pixel(x, y), 8, 16)));
                }
            }
        }
    }

    // Large icons keep the 32-pixel picture's dither visible instead of a fine grey.
    void largeSizesEnlargeThe32PixelPictureByWholePixels() {
        const QImage small = Argb(glyphs::ProgramPicture(32));
        for (int size : {64, 128, 256}) {
            const QImage large = Argb(glyphs::ProgramPicture(size));
            // 2, 4 or 8. At size 256, pixel 255 maps to 255 / 8 = 31, the last one of the small
            // picture. 48 is no whole multiple of 32 and is left out.
            const int cell = size / 32;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) QCOMPARE(large.pixel(x, y), small.pixel(x / cell, y / cell));
            }
        }
    }

    void windowIconAndAboutPictureShowTheSameDrawing() {
        const QIcon windowIcon = glyphs::Program();
        for (int size : {16, 32}) {
            QCOMPARE(Argb(windowIcon.pixmap(size).toImage()), Argb(glyphs::ProgramPicture(size)));
        }
        const QImage about = Argb(glyphs::AboutPicture().toImage());
        // The drawing sits one row below the top of the About picture, so the copy starts at y =
        // 1.
        QCOMPARE(about.copy(0, 1, glyphs::kAboutIconSize, glyphs::kAboutIconSize),
                 Argb(glyphs::ProgramPicture(glyphs::kAboutIconSize)));
    }

    void installedPngsAreTheDrawing_data() { sizes_data(); }
    void installedPngsAreTheDrawing() {
        QFETCH(int, size);
        const QImage file(IconFile(QString("%1x%1").arg(size), "png"));
        // Checked first so that a missing or unreadable file is reported by its path instead of as
        // a difference between images.
        QVERIFY2(!file.isNull(), qPrintable(IconFile(QString("%1x%1").arg(size), "png")));
        QCOMPARE(Argb(file), Argb(glyphs::ProgramPicture(size)));
    }

#ifdef TESSARY_HAVE_SVG
    // Drawn at 32 pixels or a whole multiple, the scalable icon is the picture itself.
    void scalableIconDrawsThePicture() {
        QSvgRenderer svg(IconFile("scalable", "svg"));
        QVERIFY(svg.isValid());
        for (int size : {32, 64, 256}) {
            QImage drawn(size, size, QImage::Format_ARGB32);
            // A new QImage holds uninitialised pixels, and whatever the drawing does not cover
            // would keep them.
            drawn.fill(Qt::transparent);
            QPainter painter(&drawn);
            svg.render(&painter);
            // Ends the painting before the image is compared, while the painter is still in scope.
            painter.end();
            QCOMPARE(drawn, Argb(glyphs::ProgramPicture(size)));
        }
    }
#endif
};

// Creates the GUI application object before the tests run; the pixmaps used above need one.
QTEST_MAIN(IconsTest)
#include "icons_test.moc"
