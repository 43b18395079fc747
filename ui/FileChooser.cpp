#include "ui/FileChooser.h"

#include <memory>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QToolTip>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScopeGuard>
#include <QTreeView>

#include "textio/process_setup.h"

namespace {

// Qt's icon provider asks the MIME database for every listed file, which reads
// the file's first bytes: a special file (/proc/kmsg) then blocks the dialog, and
// the whole program with it. Icons and type names by kind and suffix read nothing.
class KindIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override {
        if (info.isRoot()) return icon(Drive);
        return icon(info.isDir() ? Folder : File);
    }
    QString type(const QFileInfo& info) const override {
        if (info.isRoot()) return QStringLiteral("Drive");
        if (info.isDir()) return QStringLiteral("Folder");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("File") : suffix + QStringLiteral(" File");
    }
};

// Qt greys out Save or Open for a name the file system cannot hold; this says why.
constexpr int kLongestName = 255;  // bytes, as Linux and Windows file systems allow
const char* const kNameTooLong = "A file name can hold at most 255 bytes.";

void SayWhenTheNameIsTooLong(QFileDialog& dialog) {
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    if (name == nullptr) return;
    QObject::connect(name, &QLineEdit::textChanged, name, [name](const QString& text) {
        const QString last = text.section(QLatin1Char('/'), -1);
        const bool tooLong = QFile::encodeName(last).size() > kLongestName;
        const QString why = tooLong ? QString::fromUtf8(kNameTooLong) : QString();
        if (name->toolTip() == why) return;
        name->setToolTip(why);
        if (tooLong) {
            QToolTip::showText(name->mapToGlobal(QPoint(0, name->height())), why, name);
        } else {
            QToolTip::hideText();
        }
    });
}

KindIconProvider& IconsByKind() {
    static KindIconProvider provider;
    return provider;
}

}  // namespace

FileChooser::FileChooser(const char* objectName, QFileDialog::AcceptMode mode, std::initializer_list<Filter> filters,
                         int firstFilter, const char* defaultSuffix)
    : objectName(objectName), mode(mode), defaultSuffix(defaultSuffix) {
    // Qt shows a filter's caption without its last parenthesised pattern list
    // (HideNameFilterDetails), so "Portable Pix Map (ppm) (*.ppm)" reads as the
    // caption and filters by *.ppm.
    for (const Filter& filter : filters) {
        nameFilters << QString("%1 (%2)").arg(filter.caption, filter.pattern);
        captions << filter.caption;
    }
    lastFilter = firstFilter - 1;
}

QString& FileChooser::LastChosenFolder() {
    static QString folder;
    return folder;
}

QString FileChooser::choose(QWidget* parent) {
    // Qt's dialog reads its state (history, last folder, layout) from the user's
    // settings as it is made and writes it back as it goes; on Windows those are the
    // user's registry, which no folder of the program's own replaces: there neither
    // reaches it.
    std::unique_ptr<QFileDialog> made;
    {
        const tessary::UserSettingsAside aside;
        made = std::make_unique<QFileDialog>(parent);
    }
    const auto unmake = qScopeGuard([&made] {
        const tessary::UserSettingsAside aside;
        made.reset();
    });
    QFileDialog& dialog = *made;
    dialog.setObjectName(objectName);
    dialog.setIconProvider(&IconsByKind());
    dialog.setAcceptMode(mode);
    dialog.setFileMode(QFileDialog::AnyFile);  // the file need not exist
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(nameFilters);
    SayWhenTheNameIsTooLong(dialog);
    dialog.selectNameFilter(nameFilters.value(lastFilter));
    dialog.setDefaultSuffix(defaultSuffix);
    // Wide enough for the detail columns to show sizes and dates in full.
    const QSize wanted(820, 480);
    const QSize screen = (parent != nullptr && parent->screen() != nullptr ? parent->screen()
                                                                             : QGuiApplication::primaryScreen())
                             ->availableSize();
    dialog.resize(wanted.boundedTo(screen));
    // Sizes and dates in full, however long the names are.
    if (auto* details = dialog.findChild<QTreeView*>("treeView")) {
        for (int column = 1; column < details->header()->count(); ++column) {
            details->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
    }
    if (!lastPath.isEmpty()) {
        // Qt reads a path in a missing folder as relative to the current one: show
        // the nearest folder that exists, and the rest of the path in the name box.
        QString folder = QFileInfo(lastPath).absolutePath();
        while (!QFileInfo(folder).isDir() && folder != QFileInfo(folder).absolutePath()) {
            folder = QFileInfo(folder).absolutePath();
        }
        const QDir existing(folder);
        if (folder != QFileInfo(lastPath).absolutePath()) {
            dialog.setDirectory(existing);
            dialog.selectFile(existing.relativeFilePath(lastPath));
        } else {
            dialog.selectFile(lastPath);
        }
    } else if (!startFolder.isEmpty()) {
        dialog.setDirectory(startFolder);
    } else {
        // Qt's own memory of the last folder counts a folder only looked at (the
        // matrix dialog opening among the bundled matrices, say): the window's
        // dialogs follow the last folder a file was chosen in instead.
        dialog.setDirectory(LastChosenFolder().isEmpty() ? QDir::currentPath() : LastChosenFolder());
    }
    if (dialog.exec() != QDialog::Accepted) return QString();
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return QString();
    lastPath = files.first();
    LastChosenFolder() = QFileInfo(lastPath).absolutePath();
    // Qt answers with the caption it shows, which selectNameFilter would read as a
    // caption with a pattern list: keep the entry's number instead.
    const QString chosen = dialog.selectedNameFilter();
    for (int i = 0; i < nameFilters.size(); ++i) {
        if (chosen == captions[i] || chosen == nameFilters[i]) lastFilter = i;
    }
    // Qt answers with '/' on every system; the fields, the questions and the memo
    // show the path as the system writes it.
    return QDir::toNativeSeparators(lastPath);
}
