/*
 * Keeps the log as raw byte lines behind a mutex and brings them into a read-only text box on
 * demand. Append only extends the list, while showLines and clearLines also change the document
 * and so belong on the window's thread. shown_ ties the two together: it counts the leading lines
 * that the document already holds.
 */
#include "ui/LogMemo.h"

#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QStringDecoder>

LogMemo::LogMemo(QWidget* parent) : QPlainTextEdit(parent), lines_{tessary::Bytes()} {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);
    setUndoRedoEnabled(false);
}

void LogMemo::Append(tessary::Bytes line) {
    const std::lock_guard lock(linesLock_);
    lines_.push_back(std::move(line));
}

std::vector<tessary::Bytes> LogMemo::lines() const {
    const std::lock_guard lock(linesLock_);
    return lines_;
}

void LogMemo::showLines() {
    QString text;
    {
        const std::lock_guard lock(linesLock_);
        if (shown_ >= lines_.size()) return;
        // The list starts with one empty line and shown_ at 1, so after appending "a" and "b" the
        // text is "\na\nb" and the document has three blocks. After clearLines the first line gets
        // no break and fills the empty block.
        for (std::size_t i = shown_; i < lines_.size(); ++i) {
            // A document of n blocks shows n lines: a line after the first starts a block.
            if (i > 0) text += u'\n';
            text += decode(lines_[i]);
        }
        shown_ = lines_.size();
    }
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    moveCursor(QTextCursor::End);
}

void LogMemo::clearLines() {
    {
        const std::lock_guard lock(linesLock_);
        lines_.clear();
        shown_ = 0;
    }
    clear();
}

QString LogMemo::decode(const tessary::Bytes& line) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Stateless makes a sequence cut off at the line's end count as an error, so such a line falls
    // back to Latin-1.
    QString text = utf8(QByteArrayView(line.data(), static_cast<qsizetype>(line.size())));
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
}

bool LogMemo::event(QEvent* event) {
    const bool handled = QPlainTextEdit::event(event);
    // The frame is painted here, outside the viewport's paint event.
    if (event->type() == QEvent::Paint && hasFocus()) {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Highlight));
        // A one-pixel outline reaches one pixel past its rectangle at the right and bottom, hence
        // the -1.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    return handled;
}

void LogMemo::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    update();
}

void LogMemo::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    update();
}
