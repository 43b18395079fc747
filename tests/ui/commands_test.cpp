#include <QTest>
class CommandsTest : public QObject {
    Q_OBJECT
private slots:
    void placeholder() {}
};
QTEST_MAIN(CommandsTest)
#include "commands_test.moc"
