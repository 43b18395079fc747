// Small helpers for building windows in code.
#pragma once

#include <QString>

class QLabel;
class QWidget;

// A label that sizes itself to its text; a height above 0 replaces the height of
// its font.
QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, int left, int top, int height = 0);
