#include "editor/inline/RtfToHtml.h"

#include <QDeadlineTimer>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>

namespace tollvane {

namespace {

QString program()
{
    return QStandardPaths::findExecutable(QStringLiteral("unrtf"));
}

} // namespace

bool RtfToHtml::available()
{
    return !program().isEmpty();
}

std::optional<QString> RtfToHtml::convert(const QByteArray& rtf)
{
    if (rtf.isEmpty() || rtf.size() > maxInputBytes || !rtf.startsWith("{\\rtf"))
        return std::nullopt;
    const QString unrtf = program();
    if (unrtf.isEmpty())
        return std::nullopt;
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return std::nullopt;
    QProcess process;
    process.setWorkingDirectory(scratch.path());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(unrtf, {QStringLiteral("--html"), QStringLiteral("--nopict")});
    const QDeadlineTimer deadline(timeLimit);
    if (!process.waitForStarted(int(deadline.remainingTime())))
        return std::nullopt;
    QByteArray html;
    const auto stop = [&] {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    };
    // Fed in pieces while the output is read, so neither side waits on a full pipe.
    qsizetype written = 0;
    while (written < rtf.size()) {
        const qsizetype piece = std::min<qsizetype>(64 * 1024, rtf.size() - written);
        process.write(rtf.constData() + written, piece);
        written += piece;
        while (process.bytesToWrite() > 0) {
            if (deadline.hasExpired() || process.state() != QProcess::Running)
                return stop();
            process.waitForBytesWritten(int(std::min<qint64>(deadline.remainingTime(), 50)));
            html += process.readAllStandardOutput();
            if (html.size() > maxOutputBytes)
                return stop();
        }
    }
    process.closeWriteChannel();
    while (process.state() == QProcess::Running) {
        if (deadline.hasExpired())
            return stop();
        process.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 50)));
        html += process.readAllStandardOutput();
        if (html.size() > maxOutputBytes)
            return stop();
    }
    html += process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || html.size() > maxOutputBytes
        || html.trimmed().isEmpty())
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(html);
    if (decoder.hasError())
        return std::nullopt;
    // It breaks its source lines after each line break: in HTML that is a space at the next line's start.
    text.replace(QStringLiteral("<br>\n"), QStringLiteral("<br>"));
    return text;
}

std::optional<QString> RtfToHtml::fromClipboard(const QMimeData& data)
{
    for (const QString& type : {QStringLiteral("text/rtf"), QStringLiteral("application/rtf")})
        if (data.hasFormat(type))
            return convert(data.data(type));
    return std::nullopt;
}

} // namespace tollvane
