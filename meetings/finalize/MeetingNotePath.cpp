#include "meetings/finalize/MeetingNotePath.h"

#include <QStringView>

namespace tollvane {

namespace {

QStringView trimmedSpacesAndTabs(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

} // namespace

QString MeetingNotePath::stampedSessionID(const QString& note)
{
    const QList<QStringView> lines = QStringView(note).split(u'\n');
    if (lines.isEmpty() || lines.front() != u"---")
        return {};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringView line = lines[i];
        if (line == u"---")
            return {};
        if (line.startsWith(u"session:"))
            return trimmedSpacesAndTabs(line.mid(8)).toString();
    }
    return {};
}

} // namespace tollvane
