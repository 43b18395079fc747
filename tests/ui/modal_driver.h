// Helpers of the window tests. ModalDriver answers modal windows (file dialogs, message boxes, the About box) as they
// open during a command, one action for each, in order.
#pragma once

#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class ModalDriver : public QObject {
    Q_OBJECT

public:
    using Action = std::function<void(QWidget*)>;
    // Only the newest driver alive answers.
    explicit ModalDriver(std::vector<Action> actions);
    ~ModalDriver() override;
    // How many modal windows were answered.
    int Answered() const { return answered_; }
    // Object names of the windows answered, in order.
    const QStringList& Seen() const { return seen_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Poll();

    static ModalDriver* newest_;
    ModalDriver* previous_;
    std::vector<Action> actions_;
    QTimer timer_;
    QPointer<QWidget> last_;
    int answered_ = 0;
    QStringList seen_;
};

// The control of that name in the window; the test stops when there is none.
template <class T = QWidget>
T* FindControl(const QWidget* window, const char* name) {
    T* found = window->findChild<T*>(name);
    if (found == nullptr) qFatal("no control %s", name);
    return found;
}

// Common actions.
ModalDriver::Action ChooseFile(const QString& typedName);  // types the name and accepts
ModalDriver::Action CancelDialog();
ModalDriver::Action ClickButton(const QString& text);     // in a message box
// Records the message box's text, then presses OK.
ModalDriver::Action ReadMessage(QString& text);
