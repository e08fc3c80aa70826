#pragma once
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QProcess;

namespace tollvane::test {

// The paste target application (PasteTargetApp.cpp) in a process of its own on a given X display, and what it
// reports: the text of its field, the clipboard as it sees it.
class PasteTargetProcess {
public:
    // Starts it and waits until its window is active with the field focused; started() says whether it came.
    PasteTargetProcess(const QString& display, const QString& className, const QString& title = {});
    ~PasteTargetProcess();

    bool started() const { return m_ready; }
    QString error() const { return m_error; }
    qint64 pid() const;

    // The field's text as last reported.
    QString text();
    // Waits up to `timeoutMs` for the field to hold `expected`.
    bool waitForText(const QString& expected, int timeoutMs = 5000);
    // The text once it has settled after a paste: waits up to `timeoutMs` for any text, then until two reads half a
    // second apart agree (five seconds at most). Empty when none came.
    QString settledText(int timeoutMs);
    // The clipboard's text as this process reads it (asks and waits); none when it did not answer.
    std::optional<QString> clipboard(int timeoutMs = 3000);
    // Closes its window and waits for the process to end.
    void close();

    static QString programPath();

private:
    void readLines();
    std::unique_ptr<QProcess> m_process;
    QString m_error;
    QString m_text;
    QStringList m_clipboardAnswers;
    bool m_ready = false;
    QByteArray m_pending;
};

} // namespace tollvane::test
