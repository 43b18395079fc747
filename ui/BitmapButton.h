// A push button with a glyph beside its caption that shows a dotted focus mark
// around its content while it has the focus: the window's style draws the default
// button's frame in the focus colour, so focus alone would not show.
#pragma once

#include <QPushButton>

class BitmapButton : public QPushButton {
    Q_OBJECT

public:
    BitmapButton(const QIcon& glyph, const QString& caption, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
