// Small helpers for building windows in code.
#pragma once

#include <QString>

class QLabel;
class QMessageBox;
class QWidget;

// A label that sizes itself to its text; a height above 0 replaces the height of
// its font.
QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, int left, int top, int height = 0);

// Makes a modal box a dialog of the window: transient for it, so that no window
// manager offers to minimise or maximise the box on its own and leave the window
// disabled behind it. Keeps the box where Qt would place it without an owner.
void OwnBy(QWidget* box, const QWidget* window);

// Sets up a box of the confirmation kind, as a dialog of the window: titled
// "Confirm", with the question icon and the text as plain text (it may hold
// paths, which are no markup). The caller adds the buttons.
void MakeConfirmBox(QMessageBox& box, const QWidget* window, const char* objectName, const QString& text);
// The confirmation itself: "&Yes" (the default), "&No" and "Cancel" (Escape and
// the close box); true only for Yes.
bool Confirm(const QWidget* window, const char* objectName, const QString& question);
