// The application's current hint: the status-bar text for the control under the
// pointer (or its first parent with a hint) and for the highlighted menu item.
#pragma once

#include <functional>

#include <QObject>
#include <QString>

class QMenu;
class QWidget;

class HintTracker : public QObject {
    Q_OBJECT

public:
    // The one tracker of the application, watching every widget's events.
    static HintTracker& instance();

    const QString& hint() const { return hint_; }
    // The one hint handler, called whenever the hint changes.
    void setHintHandler(std::function<void()> handler) { handler_ = std::move(handler); }
    const std::function<void()>& hintHandler() const { return handler_; }
    // The hint of the control under the pointer now, for when the pointer moved
    // unseen (its events were held back during a run); nothing while a menu is open.
    void refresh();
    // Menus report their highlighted item's hint, and the empty hint when they close.
    void watchMenu(QMenu* menu);

    // The long part of a hint: the text after "|", or the whole hint.
    static QString longHint(const QString& hint);
    static QString shortHint(const QString& hint);
    // The hint of the widget, or of its first parent that has one.
    static QString hintFor(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HintTracker();
    void setHint(const QString& hint);

    QString hint_;
    std::function<void()> handler_;
};
