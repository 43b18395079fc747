#include "ui/HintTracker.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>

HintTracker& HintTracker::instance() {
    static HintTracker* tracker = new HintTracker;  // lives as long as the application
    return *tracker;
}

HintTracker::HintTracker() : QObject(qApp) { qApp->installEventFilter(this); }

void HintTracker::watchMenu(QMenu* menu) {
    connect(menu, &QMenu::hovered, this, [this](QAction* action) { setHint(longHint(action->statusTip())); });
    connect(menu, &QMenu::aboutToHide, this, [this] { setHint(QString()); });
}

QString HintTracker::longHint(const QString& hint) {
    const qsizetype bar = hint.indexOf(u'|');
    return bar < 0 ? hint : hint.mid(bar + 1);
}

QString HintTracker::shortHint(const QString& hint) {
    const qsizetype bar = hint.indexOf(u'|');
    return bar < 0 ? hint : hint.left(bar);
}

QString HintTracker::hintFor(QWidget* widget) {
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (!widget->statusTip().isEmpty()) return longHint(widget->statusTip());
    }
    return QString();
}

void HintTracker::refresh() {
    if (QApplication::activePopupWidget() != nullptr) return;
    // widgetAt counts disabled controls too, as the pointer's events do here.
    setHint(hintFor(QApplication::widgetAt(QCursor::pos())));
}

bool HintTracker::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::StatusTip:
            // The hints are shown by this tracker alone.
            return true;
        case QEvent::MouseMove:
        case QEvent::Enter: {
            // While a menu is open, its highlighted item decides.
            if (QApplication::activePopupWidget() != nullptr || !watched->isWidgetType()) break;
            auto* receiver = static_cast<QWidget*>(watched);
            const QPointF global = event->type() == QEvent::Enter ? static_cast<QEnterEvent*>(event)->globalPosition()
                                                                  : static_cast<QMouseEvent*>(event)->globalPosition();
            // Disabled controls count too, so look the control up instead of
            // relying on which one got the event.
            QWidget* window = receiver->window();
            QWidget* under = window->childAt(window->mapFromGlobal(global.toPoint()));
            setHint(hintFor(under != nullptr ? under : window));
            break;
        }
        case QEvent::Leave:
            if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow() &&
                QApplication::activePopupWidget() == nullptr) {
                setHint(QString());
            }
            break;
        default:
            break;
    }
    return false;
}

void HintTracker::setHint(const QString& hint) {
    if (hint == hint_) return;
    hint_ = hint;
    if (handler_) handler_();
}
