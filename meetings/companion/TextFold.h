#pragma once
#include <QList>
#include <QString>
#include <QStringView>

namespace tollvane {

// Case- and diacritic-insensitive search without a locale: both texts are decomposed, their combining marks dropped
// and their case folded; every match is mapped back to the original text, accents that follow a matched letter
// included, so "cafe" finds all of "Café" whether its accent is precomposed or not.
class TextFold {
public:
    explicit TextFold(QStringView text);

    struct Range {
        qsizetype start = 0; // UTF-16 offsets into the original text
        qsizetype length = 0;
        bool operator==(const Range&) const = default;
    };
    // Non-overlapping matches, left to right. An empty (or all-marks) needle finds nothing.
    QList<Range> find(QStringView needle) const;
    bool contains(QStringView needle) const;

    const QString& folded() const { return m_folded; }
    static QString fold(QStringView text);

private:
    QString m_folded;
    QList<qsizetype> m_sourceStart; // per folded unit: where its code point starts in the original
    QList<qsizetype> m_sourceEnd; // per folded unit: where that code point ends, dropped marks after it included
};

} // namespace tollvane
