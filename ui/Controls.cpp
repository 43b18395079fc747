/*
 * Builds labels and question boxes in code. Confirm sets its box up through MakeConfirmBox, which
 * passes it to OwnBy to be tied to the window's native window. OwnBy also installs an event filter
 * that centres the box when it is shown, so it must run before that.
 */
#include "ui/Controls.h"

#include <QMessageBox>
#include <QPushButton>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <QWidget>
#include <QWindow>

QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, int left, int top, int height) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->move(left, top);
    label->adjustSize();
    if (height > 0) label->resize(label->width(), height);
    return label;
}

namespace {

// Qt centres an owned box over its owner; these boxes stand mid-screen the first
// time, as without one. The box's own show handling runs first, as it sizes it.
class ScreenCentring : public QObject {
public:
    explicit ScreenCentring(QWidget* box) : QObject(box), box(box) { setObjectName("ScreenCentring"); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The Show event sent again below comes back through this filter; busy lets it pass to the
        // box instead of recursing.
        if (watched != box || event->type() != QEvent::Show || event->spontaneous() || busy) return false;
        // Read before the box handles the event. The move below sets this attribute, so a later
        // showing keeps its place.
        const bool placed = box->testAttribute(Qt::WA_Moved);
        busy = true;
        QCoreApplication::sendEvent(box, event);
        busy = false;
        if (!placed && box->screen() != nullptr) {
            QRect frame = box->frameGeometry();
            frame.moveCenter(box->screen()->availableGeometry().center());
            box->move(frame.topLeft());
        }
        // The box has already had this event; true stops a second delivery.
        return true;
    }

private:
    QWidget* box;
    bool busy = false;
};

}  // namespace

void OwnBy(QWidget* box, const QWidget* window) {
    // Without a native window to own it, the box gets neither owner nor centring.
    if (window == nullptr || window->window()->windowHandle() == nullptr) return;
    box->winId();  // the box's native window, which carries the owner
    box->windowHandle()->setTransientParent(window->window()->windowHandle());
    // A repeated call changes the owner but adds no second filter; the box owns the filter as its
    // child.
    if (box->findChild<QObject*>("ScreenCentring", Qt::FindDirectChildrenOnly) == nullptr) {
        box->installEventFilter(new ScreenCentring(box));
    }
}

void MakeConfirmBox(QMessageBox& box, const QWidget* window, const char* objectName, const QString& text) {
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle("Confirm");
    box.setText(text);
    box.setObjectName(objectName);
    box.setTextFormat(Qt::PlainText);
    OwnBy(&box, window);
}

bool Confirm(const QWidget* window, const char* objectName, const QString& question) {
    QMessageBox box;
    MakeConfirmBox(box, window, objectName, question);
    QPushButton* yes = box.addButton("&Yes", QMessageBox::YesRole);
    box.addButton("&No", QMessageBox::NoRole);
    QPushButton* cancel = box.addButton("Cancel", QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(cancel);
    box.exec();
    // For buttons added by role exec returns an opaque value, so the clicked button is compared.
    return box.clickedButton() == yes;
}
