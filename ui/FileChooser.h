// One of the window's file dialogs: built afresh for every opening, so nothing of
// an earlier opening (a typed but cancelled name, a completion list) is left over,
// while the path and filter last chosen in it are offered again.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

class FileChooser {
public:
    // A filter is a caption and the pattern that filters; the caption alone is shown.
    struct Filter {
        const char* caption;
        const char* pattern;
    };

    FileChooser(const char* objectName, QFileDialog::AcceptMode mode, std::initializer_list<Filter> filters,
                int firstFilter, const char* defaultSuffix);

    // Shows the dialog modally over the parent; the chosen full path, or the empty
    // text when it was cancelled.
    QString choose(QWidget* parent);
    // The folder it opens in while no path has been chosen in it.
    void startIn(const QString& folder) { startFolder = folder; }

private:
    // The folder a file was last chosen in by any of them.
    static QString& LastChosenFolder();

    const char* objectName;
    QFileDialog::AcceptMode mode;
    QStringList nameFilters;
    QStringList captions;  // as the dialog shows them
    QString defaultSuffix;
    int lastFilter = 0;  // index into nameFilters
    QString lastPath;
    QString startFolder;
};
