#include "meetings/session/MeetingTranscript.h"

#include "meetings/attribution/MeetingTurnOrder.h"
#include "meetings/recorder/MeetingTranscriptLines.h"

#include <QTextBoundaryFinder>

namespace tollvane {

namespace {

qsizetype graphemes(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

QStringList MeetingTranscript::lines(const QList<TranscriptSegment>& segments, MeetingCaptureMode mode)
{
    const QList<TranscriptSegment> ordered = MeetingTurnOrder::ordered(segments);
    QStringList out;
    out.reserve(ordered.size());
    for (const TranscriptSegment& segment : ordered)
        out.append(
            mode == MeetingCaptureMode::inPerson ? segment.text : MeetingTranscriptLines::label(segment) + QStringLiteral(": ") + segment.text);
    return out;
}

QList<std::optional<double>> MeetingTranscript::lineStarts(
    const QList<TranscriptSegment>& segments, MeetingCaptureMode mode)
{
    Q_UNUSED(mode); // both modes keep every segment, so the starts are the same
    const QList<TranscriptSegment> ordered = MeetingTurnOrder::ordered(segments);
    QList<std::optional<double>> out;
    out.reserve(ordered.size());
    for (const TranscriptSegment& segment : ordered)
        out.append(segment.start);
    return out;
}

QStringList TranscriptWindows::split(const QString& text, int maxChars)
{
    QStringList windows;
    if (text.isEmpty())
        return windows;
    QString window;
    qsizetype windowLength = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const qsizetype lineLength = graphemes(line);
        if (!window.isEmpty() && windowLength + lineLength + 1 > maxChars) {
            windows.append(window);
            window.clear();
            windowLength = 0;
        }
        if (!window.isEmpty()) {
            window += QLatin1Char('\n') + line;
            windowLength += lineLength + 1;
        } else {
            // An empty line cannot open a window: it stays empty and the next line starts it.
            window = line;
            windowLength = lineLength;
        }
    }
    if (!window.isEmpty())
        windows.append(window);
    return windows;
}

} // namespace tollvane
