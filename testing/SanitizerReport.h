#pragma once
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace tollvane::test {

// Whether this build carries AddressSanitizer (the sanitizer preset builds the program and its tests alike).
constexpr bool sanitizedBuild()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// Whether a leak report's every leak was allocated by a library already unloaded when the report was made: each
// frame past the allocator's own is an unknown module. A driver that a system library loads and unloads (Mesa's,
// behind Qt's Wayland buffers) leaves its once-made state so, and with the module gone no suppression can name it;
// our code is linked into the program and is never unloaded, so a leak of ours always names a frame.
inline bool onlyUnloadedLibrariesLeak(const QStringList& report)
{
    static const QRegularExpression leak(QStringLiteral("^(Direct|Indirect) leak of "));
    static const QRegularExpression frame(QStringLiteral("^\\s*#(\\d+) "));
    int leaks = 0;
    int framed = 0; // leaks with a frame past the allocator's
    for (const QString& line : report) {
        if (leak.match(line).hasMatch()) {
            ++leaks;
            continue;
        }
        const QRegularExpressionMatch m = frame.match(line);
        if (!m.hasMatch() || m.captured(1) == QLatin1String("0"))
            continue;
        if (!line.endsWith(QLatin1String("(<unknown module>)")))
            return false;
        if (m.captured(1) == QLatin1String("1"))
            ++framed;
    }
    return leaks > 0 && framed == leaks && report.last().startsWith(QLatin1String("SUMMARY: "));
}

// The reports of AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer in a program's output, each from its
// first line to its summary (at most 80 lines), joined; empty when there is none. A leak report of unloaded
// libraries alone is left out. A child's report reaches no log: it is in the output alone.
inline QString sanitizerReports(const QString& output)
{
    static const QRegularExpression start(
        QStringLiteral("^==\\d+==ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer)|runtime error: "));
    static const QRegularExpression end(QStringLiteral("^SUMMARY: |^==\\d+==ABORTING"));
    const QStringList lines = output.split(u'\n');
    QStringList reports;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!start.match(lines[i]).hasMatch())
            continue;
        const qsizetype first = i;
        while (i + 1 < lines.size() && i - first < 79 && !end.match(lines[i]).hasMatch())
            ++i;
        const QStringList report = lines.mid(first, i - first + 1);
        if (!(report.first().contains(QLatin1String("LeakSanitizer")) && onlyUnloadedLibrariesLeak(report)))
            reports << report.join(u'\n');
    }
    return reports.join(QStringLiteral("\n\n"));
}

// In a sanitized build, fails the running test with the reports `output` of `program` holds; false when it did.
inline bool expectNoSanitizerReport(const QString& output, const char* program)
{
    if (!sanitizedBuild())
        return true;
    const QString reports = sanitizerReports(output);
    if (reports.isEmpty())
        return true;
    ADD_FAILURE() << program << " printed a sanitizer report:\n" << reports.toStdString();
    return false;
}

} // namespace tollvane::test
