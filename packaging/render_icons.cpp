// Writes the program's icon for a desktop icon theme, from the drawing the window
// uses: PNGs at the sizes given, and with --svg a scalable version of the
// 32-pixel picture in which every pixel is a square.
//
// usage: render_icons FOLDER NAME [--svg] SIZE...
// writes FOLDER/SIZExSIZE/apps/NAME.png and FOLDER/scalable/apps/NAME.svg
#include <cstdio>
#include <map>

#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QStringList>

#include "ui/Glyphs.h"

#ifdef TESSARY_HAVE_SVG
#include <QSvgGenerator>
#endif

namespace {

constexpr int kScalableGrid = 32;

bool Fail(const QString& what) {
    std::fprintf(stderr, "render_icons: %s\n", qPrintable(what));
    return false;
}

QString IconPath(const QString& folder, const QString& sizeFolder, const QString& file) {
    const QString directory = folder + "/" + sizeFolder + "/apps";
    QDir().mkpath(directory);
    return directory + "/" + file;
}

bool WritePng(const QString& folder, const QString& name, int size) {
    const QString path = IconPath(folder, QString("%1x%1").arg(size), name + ".png");
    return glyphs::ProgramPicture(size).save(path, "PNG") || Fail("cannot write " + path);
}

#ifdef TESSARY_HAVE_SVG
// One filled path a colour, made of the picture's runs of equal pixels.
bool WriteSvg(const QString& folder, const QString& name) {
    const QImage picture = glyphs::ProgramPicture(kScalableGrid);
    std::map<QRgb, QPainterPath> areas;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width();) {
            const QRgb colour = picture.pixel(x, y);
            int end = x + 1;
            while (end < picture.width() && picture.pixel(end, y) == colour) ++end;
            if (qAlpha(colour) != 0) areas[colour].addRect(x, y, end - x, 1);
            x = end;
        }
    }
    const QString path = IconPath(folder, "scalable", name + ".svg");
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(picture.size());
    svg.setViewBox(QRect(QPoint(0, 0), picture.size()));
    svg.setTitle("Tessary");
    QPainter p;
    if (!p.begin(&svg)) return Fail("cannot write " + path);
    p.setPen(Qt::NoPen);
    for (auto& [colour, area] : areas) {
        area.setFillRule(Qt::WindingFill);
        p.fillPath(area.simplified(), QColor::fromRgba(colour));
    }
    return p.end() || Fail("cannot write " + path);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (arguments.size() < 4) {
        std::fputs("usage: render_icons FOLDER NAME [--svg] SIZE...\n", stderr);
        return 2;
    }
    const QString folder = arguments[1];
    const QString name = arguments[2];
    bool ok = true;
    for (const QString& argument : arguments.mid(3)) {
        if (argument == "--svg") {
#ifdef TESSARY_HAVE_SVG
            ok = WriteSvg(folder, name) && ok;
#else
            ok = Fail("built without Qt's SVG module");
#endif
            continue;
        }
        bool isNumber = false;
        const int size = argument.toInt(&isNumber);
        if (!isNumber || size < 16 || size > 1024) {
            Fail("not an icon size: " + argument);
            return 2;
        }
        ok = WritePng(folder, name, size) && ok;
    }
    return ok ? 0 : 1;
}
