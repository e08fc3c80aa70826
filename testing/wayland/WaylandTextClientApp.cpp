// A text field in a window of its own on the Wayland session it is started in, for tests of what reaches a
// Wayland client. It prints "ready" once its window has the keyboard focus, then "text:" and the field's text
// (a JSON string) after every change; it reads "quit" on stdin. With "--read-only" the field takes no paste, so it
// never reads the clipboard; "--text" and a text start the field with it, the caret at its end. The field stands in a
// window of its own, as in an application, so what the accessibility bus tells of it is an application's.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Wayland text client"));
    window.resize(640, 240);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    QPlainTextEdit field;
    layout->addWidget(&field);
    field.setReadOnly(app.arguments().contains(QStringLiteral("--read-only")));
    if (const qsizetype at = app.arguments().indexOf(QStringLiteral("--text")); at >= 0) {
        field.setPlainText(app.arguments().value(at + 1));
        field.moveCursor(QTextCursor::End);
    }
    QObject::connect(&field, &QPlainTextEdit::textChanged, [&] {
        const QByteArray json = QJsonDocument(QJsonArray {field.toPlainText()}).toJson(QJsonDocument::Compact);
        std::printf("text:%s\n", json.mid(1, json.size() - 2).constData());
        std::fflush(stdout);
    });
    field.setFocus();
    window.show();

    QTimer readiness;
    readiness.setInterval(20);
    QObject::connect(&readiness, &QTimer::timeout, [&] {
        if (field.isActiveWindow() && field.hasFocus()) {
            readiness.stop();
            std::printf("ready\n");
            std::fflush(stdout);
        }
    });
    readiness.start();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0 || QByteArray(buffer, 4) == "quit")
            app.quit();
    });
    return app.exec();
}
