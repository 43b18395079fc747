#include "ui/Controls.h"

#include <QLabel>

QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, int left, int top, int height) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->move(left, top);
    label->adjustSize();
    if (height > 0) label->resize(label->width(), height);
    return label;
}
