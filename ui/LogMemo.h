// Memo1: the log as byte strings, shown decoded.
#pragma once

#include <vector>

#include <QPlainTextEdit>

#include "engine/log_sink.h"

class LogMemo : public QPlainTextEdit, public tessary::LogSink {
    Q_OBJECT

public:
    explicit LogMemo(QWidget* parent);

    // Lines enter the list at once and are shown by showLines.
    void Append(tessary::Bytes line) override;
    void showLines();
    // Leaves no line at all.
    void clearLines();
    const std::vector<tessary::Bytes>& lines() const { return lines_; }

    // UTF-8 where the line is valid UTF-8, Latin-1 otherwise.
    static QString decode(const tessary::Bytes& line);

protected:
    // A focus mark on the frame, which the style leaves plain for a memo.
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::vector<tessary::Bytes> lines_;
};
