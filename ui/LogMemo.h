// Memo1: the log as byte strings, shown decoded.
#pragma once

#include <mutex>
#include <vector>

#include <QPlainTextEdit>

#include "engine/log_sink.h"

class LogMemo : public QPlainTextEdit, public tessary::LogSink {
    Q_OBJECT

public:
    explicit LogMemo(QWidget* parent);

    // Lines enter the list at once, from the run's thread too, and are shown by
    // showLines on the window's, which adds those not shown yet: its cost is
    // that of the new lines, not of the whole memo.
    void Append(tessary::Bytes line) override;
    void showLines();
    // Leaves no line at all.
    void clearLines();
    std::vector<tessary::Bytes> lines() const;

    // UTF-8 where the line is valid UTF-8, Latin-1 otherwise.
    static QString decode(const tessary::Bytes& line);

protected:
    // A focus mark on the frame, which the style leaves plain for a memo.
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    mutable std::mutex linesLock_;  // the list is shared with the run's thread
    std::vector<tessary::Bytes> lines_;
    std::size_t shown_ = 1;  // the empty document shows the one empty line
};
