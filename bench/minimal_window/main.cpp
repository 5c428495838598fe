// A minimal Qt Quick window, its QML compiled in as the program's is; the start-up benchmark
// chooses its renderer through QT_QUICK_BACKEND, as the program chose its own.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

int main(int argc, char **argv) {
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine(QUrl(QStringLiteral("qrc:/MinimalWindow/Main.qml")));
    if (engine.rootObjects().isEmpty()) return 1;
    return QGuiApplication::exec();
}
