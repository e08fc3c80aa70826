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

// The reports of AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer in a program's output, each from its
// first line to its summary (at most 80 lines), joined; empty when there is none. A child's report reaches no log:
// it is in the output alone.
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
        reports << lines.mid(first, i - first + 1).join(u'\n');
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
