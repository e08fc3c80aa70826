#pragma once
#include <QByteArray>
#include <QList>

namespace tollvane {

// Cuts a byte stream into lines. LF, CR and CR LF each end a line, also when CR and LF arrive in different
// pieces; the line ends are not part of the lines. Empty lines are kept (event streams use them as separators).
class HttpLineReader {
public:
    QList<QByteArray> feed(const QByteArray& bytes);
    // At the end of the stream: the last line when it had no line end.
    QList<QByteArray> finish();

private:
    QByteArray m_pending;
    bool m_afterCR = false;
};

} // namespace tollvane
