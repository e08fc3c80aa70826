// A small application for the paste tests: one window of its own WM_CLASS with a text field that has the
// keyboard focus. It reports on stdout, one line each: "ready" once its window is active, "text:" and the
// field's text (as a JSON string) after every change, and answers commands read from stdin: "clipboard"
// ("clipboard:" and the clipboard's text), "quit" ("final:" and the text, then exit), "close" (closes the
// window at once, without a word, then exits).
//   tollvane_paste_target --class <class name> [--title <window title>]
#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const char* prefix, const QString& text)
{
    QByteArray json = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    json = json.mid(1, json.size() - 2); // the string alone, without the array brackets
    std::printf("%s%s\n", prefix, json.constData());
    std::fflush(stdout);
}

QString option(const QStringList& arguments, const QString& name, const QString& fallback)
{
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // The X11 class name of Qt's windows is the application name.
    QApplication::setApplicationName(option(arguments, QStringLiteral("--class"), QStringLiteral("PasteTarget")));
    QApplication app(argc, argv);

    QPlainTextEdit field;
    field.setWindowTitle(option(arguments, QStringLiteral("--title"), QStringLiteral("Paste target")));
    field.resize(480, 200);
    QObject::connect(&field, &QPlainTextEdit::textChanged, [&] { say("text:", field.toPlainText()); });

    bool announced = false;
    QTimer readiness;
    readiness.setInterval(20);
    QObject::connect(&readiness, &QTimer::timeout, [&] {
        if (!announced && field.isActiveWindow() && field.hasFocus()) {
            announced = true;
            readiness.stop();
            std::printf("ready\n");
            std::fflush(stdout);
        }
    });
    readiness.start();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, int(n));
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray command = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (command == "clipboard") {
                say("clipboard:", QGuiApplication::clipboard()->text(QClipboard::Clipboard));
            } else if (command == "quit") {
                say("final:", field.toPlainText());
                app.quit();
            } else if (command == "close") {
                field.close();
                app.quit();
            }
        }
    });

    field.show();
    field.activateWindow();
    field.setFocus();
    return app.exec();
}
