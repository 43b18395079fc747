/*
 * Answers modal windows from a timer, which keeps firing in the event loop a modal window runs
 * while its opener waits. Each poll passes a newly shown window to the next action; the free
 * functions build such actions. Drivers stack through newest_, so they must be destroyed in
 * reverse order of creation.
 */
#include "tests/ui/modal_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

ModalDriver* ModalDriver::newest_ = nullptr;

ModalDriver::ModalDriver(std::vector<Action> actions) : previous_(newest_), actions_(std::move(actions)) {
    newest_ = this;
    connect(&timer_, &QTimer::timeout, this, &ModalDriver::Poll);
    timer_.start(5);
}

ModalDriver::~ModalDriver() { newest_ = previous_; }

void ModalDriver::Poll() {
    if (newest_ != this) return;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) {
        last_ = nullptr;
        return;
    }
    if (modal == last_ || !modal->isVisible()) return;
    last_ = modal;
    // The same window may open again later: forget it once it hides.
    modal->installEventFilter(this);
    seen_ << modal->objectName();
    if (answered_ >= static_cast<int>(actions_.size())) {
        // An unexpected window: close it so that the test does not hang.
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        ++answered_;
        return;
    }
    // The count moves on before the action runs, since an action such as ChooseFile spins the
    // event loop and can re-enter Poll. With one action, the first window gets index 0; a second
    // finds 1 >= 1 and is rejected.
    actions_[static_cast<std::size_t>(answered_++)](modal);
}

bool ModalDriver::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && watched == last_) {
        watched->removeEventFilter(this);
        last_ = nullptr;
    }
    // False lets the window still handle the event.
    return false;
}

ModalDriver::Action ChooseFile(const QString& typedName) {
    return [typedName](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr) return;
        // Typing into the focused name box drops the selection the dialog started with.
        (void)QTest::qWaitForWindowActive(dialog);
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        name->setFocus();
        name->setText(typedName);
        // QFileDialog::accept is protected, so it is called by name.
        QMetaObject::invokeMethod(dialog, "accept");
    };
}

ModalDriver::Action CancelDialog() {
    return [](QWidget* modal) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    };
}

ModalDriver::Action ClickButton(const QString& text) {
    return [text](QWidget* modal) {
        for (QAbstractButton* button : modal->findChildren<QAbstractButton*>()) {
            // The match is exact, including any mnemonic ampersand.
            if (button->text() == text) {
                button->click();
                return;
            }
        }
    };
}

ModalDriver::Action ReadMessage(QString& text) {
    // Captured by reference: the string must outlive the action.
    return [&text](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            text = box->text();
            box->accept();
        }
    };
}
