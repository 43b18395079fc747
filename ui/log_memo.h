// Memo1: the log as byte strings, shown decoded.
#pragma once

#include <vector>

#include <QPlainTextEdit>

#include "engine/log_sink.h"

class LogMemo : public QPlainTextEdit, public tessary::LogSink {
public:
    explicit LogMemo(QWidget* parent);

    // Lines enter the list at once and are shown by ShowLines.
    void Append(tessary::Bytes line) override;
    void ShowLines();
    // Leaves no line at all.
    void ClearLines();
    const std::vector<tessary::Bytes>& Lines() const { return lines_; }

    // UTF-8 where the line is valid UTF-8, Latin-1 otherwise.
    static QString Decode(const tessary::Bytes& line);

private:
    std::vector<tessary::Bytes> lines_;
};
