#include "window/notechrome/NoteFooterStats.h"

#include <QTextBoundaryFinder>

namespace tollvane {

namespace {

QStringView trimSpacesTabs(QStringView s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && (s[a] == u' ' || s[a] == u'\t'))
        ++a;
    while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t'))
        --b;
    return s.mid(a, b - a);
}

bool isDictation(const VaultDoc& doc)
{
    if (doc.origin && doc.origin->compare(QLatin1String("dictation"), Qt::CaseInsensitive) == 0)
        return true;
    const QStringList pieces = doc.folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return !pieces.isEmpty() && pieces.first().compare(QLatin1String("dictations"), Qt::CaseInsensitive) == 0;
}

} // namespace

int NoteFooterStats::propertiesCount(const QString& raw)
{
    if (!raw.startsWith(QLatin1String("---\n")))
        return 0;
    QList<QStringView> lines;
    qsizetype pos = 4;
    bool closed = false;
    while (pos <= raw.size()) {
        qsizetype end = raw.indexOf(QLatin1Char('\n'), pos);
        const bool last = end < 0;
        if (last)
            end = raw.size();
        const QStringView line = QStringView(raw).mid(pos, end - pos);
        if (line == QLatin1String("---")) {
            closed = true;
            break;
        }
        lines.append(line);
        if (last)
            break;
        pos = end + 1;
    }
    if (!closed)
        return 0;
    int count = 0;
    for (QStringView line : lines) {
        const QStringView t = trimSpacesTabs(line);
        if (t.isEmpty() || t.startsWith(QLatin1String("- ")))
            continue;
        const qsizetype colon = t.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        if (!trimSpacesTabs(t.left(colon)).isEmpty())
            ++count;
    }
    return count;
}

int NoteFooterStats::backlinkCount(
    const QString& title, const VaultDocs& library, const std::optional<QString>& selfPath)
{
    if (title.isEmpty())
        return 0;
    const QString needle = QStringLiteral("[[") + title + QStringLiteral("]]");
    bool countDictations = false;
    if (selfPath)
        for (const VaultDoc& doc : library)
            if (doc.path == *selfPath && isDictation(doc))
                countDictations = true;
    int count = 0;
    QByteArray unpacked;
    for (const VaultDoc& doc : library) {
        if (selfPath && doc.path == *selfPath)
            continue;
        if (!countDictations && isDictation(doc))
            continue;
        if (doc.title.compare(title, Qt::CaseInsensitive) == 0)
            continue;
        if (!doc.project.isEmpty() && doc.project.compare(title, Qt::CaseInsensitive) == 0) {
            ++count;
            continue;
        }
        if (const QByteArrayView body = doc.body.view(unpacked);
            body.contains("[[") && QString::fromUtf8(body).contains(needle, Qt::CaseInsensitive))
            ++count;
    }
    return count;
}

int NoteFooterStats::wordCount(const QString& text)
{
    int words = 0;
    bool inWord = false;
    for (const char32_t c : text.toUcs4()) {
        const bool space = QChar::isSpace(c);
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

int NoteFooterStats::characterCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

int NoteFooterStatsCache::count(const QString& title, const std::optional<QString>& selfPath,
    const VaultDocs& library, qint64 generation)
{
    const Key key{title, selfPath, generation};
    if (m_lastKey && *m_lastKey == key)
        return m_lastCount;
    ++m_scanCount;
    m_lastCount = NoteFooterStats::backlinkCount(title, library, selfPath);
    m_lastKey = key;
    return m_lastCount;
}

void NoteWordCountCache::recountNow(const QString& text)
{
    ++m_token;
    m_words = NoteFooterStats::wordCount(text);
    m_characters = NoteFooterStats::characterCount(text);
    ++m_recomputeCount;
}

void NoteWordCountCache::recountLater(std::function<QString()> current, std::function<void()> applied)
{
    const int token = ++m_token;
    m_schedule(pauseMilliseconds, [this, token, current = std::move(current), applied = std::move(applied)] {
        if (token != m_token)
            return;
        const QString text = current();
        m_words = NoteFooterStats::wordCount(text);
        m_characters = NoteFooterStats::characterCount(text);
        ++m_recomputeCount;
        if (applied)
            applied();
    });
}

} // namespace tollvane
