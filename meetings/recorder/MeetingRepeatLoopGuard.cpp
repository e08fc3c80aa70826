#include "meetings/recorder/MeetingRepeatLoopGuard.h"

#include <algorithm>

namespace tollvane {

namespace {

bool isSeparator(QChar c)
{
    return c == u' ' || c == u'\n' || c == u'\t' || c == u'\r';
}

bool isDelimiter(QChar c)
{
    static const QString delimiters = QStringLiteral(",.!?;:\"()[]{}");
    return delimiters.contains(c);
}

} // namespace

QStringList MeetingRepeatLoopGuard::tokens(const QString& text)
{
    const QString lower = text.toLower();
    QStringList out;
    qsizetype i = 0;
    while (i < lower.size()) {
        if (isSeparator(lower.at(i))) {
            ++i;
            continue;
        }
        qsizetype start = i;
        while (i < lower.size() && !isSeparator(lower.at(i)))
            ++i;
        qsizetype end = i;
        while (start < end && isDelimiter(lower.at(start)))
            ++start;
        while (end > start && isDelimiter(lower.at(end - 1)))
            --end;
        if (end > start)
            out.append(lower.mid(start, end - start));
    }
    return out;
}

double MeetingRepeatLoopGuard::maxRepeatCoverage(const QStringList& tokens)
{
    const qsizetype n = tokens.size();
    if (n == 0)
        return 0;
    qsizetype best = 0;
    for (qsizetype p = 1; p <= 6 && n >= 4 * p; ++p) {
        for (qsizetype k = 0; k + p <= n; ++k) {
            qsizetype copies = 1;
            for (qsizetype next = k + p; next + p <= n; next += p) {
                if (!std::equal(tokens.begin() + k, tokens.begin() + k + p, tokens.begin() + next))
                    break;
                ++copies;
            }
            if (copies >= 4)
                best = std::max(best, p * copies);
        }
    }
    return double(best) / double(n);
}

} // namespace tollvane
