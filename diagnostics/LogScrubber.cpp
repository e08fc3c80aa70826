#include "diagnostics/LogScrubber.h"

#include "platform/paths/AppPaths.h"
#include <QDir>

#include <QRegularExpression>
#include <functional>

namespace tollvane {

namespace {

// Unicode properties so that \b sees letters beyond ASCII as word characters, as ICU does.
QRegularExpression pattern(const char* source)
{
    return QRegularExpression(QString::fromUtf8(source), QRegularExpression::UseUnicodePropertiesOption);
}

// Names of secrets come in any case ("Bearer", "API_KEY", "apiKey").
QRegularExpression secretPattern(const char* source)
{
    return QRegularExpression(QString::fromUtf8(source),
        QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption);
}

// Replaces every match with what `with` builds from it. A pattern that did not compile changes nothing.
QString replaceAll(const QString& text, const QRegularExpression& re,
    const std::function<QString(const QRegularExpressionMatch&)>& with)
{
    if (!re.isValid())
        return text;
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += with(m);
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

std::optional<QRegularExpression> LogScrubber::homeFolderPattern()
{
    // The user's own home wherever it lies (/root, /var/lib/..., a test folder), up to the end of the line.
    // A bare "/" is no home worth blanking the line for. A longer name that merely starts like it is not it.
    const QString home = QDir::cleanPath(AppPaths::homeDir());
    if (home.size() < 2 || !home.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return pattern((QRegularExpression::escape(home) + QStringLiteral("(?![A-Za-z0-9._-]).*$")).toUtf8().constData());
}

const QString& LogScrubber::marker()
{
    static const QString text = QString::fromUtf8("\u2039redacted\u203A");
    return text;
}

QString LogScrubber::scrub(const QString& line)
{
    static const QRegularExpression reportedPrefix = pattern(R"((\[[a-z][a-z0-9_]*\.[a-z0-9_]+\] ))");
    static const QRegularExpression reportedLine = pattern(R"((\[[a-z][a-z0-9_]*\.[a-z0-9_]+\] ).*$)");
    static const QRegularExpression vaultTiming = pattern(R"((vault: [0-9.]+s → ).*$)");
    static const QRegularExpression bracketedPath = pattern(R"(\[[^\]]*/[^\]]*\])");
    static const QRegularExpression pasteLine = pattern(R"((paste \(accessibility=(?:YES|NO), → ).*(\) — TOTAL))");
    // Home folders of the Mac and of Linux, where the log names /home/ paths.
    static const QRegularExpression homePath = pattern(R"((?:/Users/|/home/).*$)");
    static const QRegularExpression filePath = pattern(R"(/[^\n]*\.(?:md|wav|caf|m4a|json)\b.*$)");
    static const QRegularExpression email = pattern(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})");

    // Secrets: what follows "Bearer", the value of a JSON member or a name=value pair whose name ends in token,
    // secret, password or API key (query strings, forms, environment lines), the password of a URL, JWTs and API
    // keys of the "sk-" families wherever they stand.
    static const QRegularExpression bearer = secretPattern(R"(\b(bearer\s+)[A-Za-z0-9._~+/=-]+)");
    static const QRegularExpression jsonSecret = secretPattern(
        R"re(("[A-Za-z0-9_-]*(?:token|secret|password|passwd|api[_-]?key)"\s*:\s*")[^"\\]*(?:\\.[^"\\]*)*(?="))re");
    static const QRegularExpression pairSecret
        = secretPattern(R"(\b([A-Za-z0-9_-]*(?:token|secret|password|passwd|api[_-]?key)=)[^\s&"',;]+)");
    static const QRegularExpression urlPassword = secretPattern(R"(\b([a-z][a-z0-9+.-]*://)[^/\s@:]+:[^/\s@]*@)");
    static const QRegularExpression jwt = pattern(R"(\beyJ[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]*)");
    static const QRegularExpression apiKey = pattern(R"(\bsk-[A-Za-z0-9_-]{8,})");

    const QString& mark = marker();
    const auto group1 = [&](const QRegularExpressionMatch& m) { return m.captured(1) + mark; };
    const auto whole = [&](const QRegularExpressionMatch&) { return mark; };

    if (reportedPrefix.isValid() && reportedPrefix.match(line).hasMatch())
        return replaceAll(line, reportedLine, group1);

    QString s = replaceAll(line, bearer, group1);
    s = replaceAll(s, jsonSecret, group1);
    s = replaceAll(s, pairSecret, group1);
    s = replaceAll(s, urlPassword, [&](const QRegularExpressionMatch& m) { return m.captured(1) + mark + u'@'; });
    s = replaceAll(s, jwt, whole);
    s = replaceAll(s, apiKey, whole);
    s = replaceAll(s, vaultTiming, group1);
    s = replaceAll(
        s, bracketedPath, [&](const QRegularExpressionMatch&) { return QLatin1Char('[') + mark + QLatin1Char(']'); });
    s = replaceAll(
        s, pasteLine, [&](const QRegularExpressionMatch& m) { return m.captured(1) + mark + m.captured(2); });
    s = replaceAll(s, homePath, whole);
    if (const auto home = homeFolderPattern())
        s = replaceAll(s, *home, whole);
    s = replaceAll(s, filePath, whole);
    s = replaceAll(s, email, whole);
    return s;
}

} // namespace tollvane
