#include "reader/NoteExport.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace tollvane {

QString NoteExport::fileExtension(Format format)
{
    return format == Format::pdf ? u"pdf"_qs : u"md"_qs;
}

QString NoteExport::sanitizedStem(const QString& title)
{
    QString mapped;
    mapped.reserve(title.size());
    for (char32_t scalar : title.toUcs4()) {
        if (scalar == U':' || scalar == U'/') {
            mapped += u'-';
            continue;
        }
        const auto category = QChar::category(scalar);
        if (category == QChar::Other_Control || category == QChar::Other_Format) {
            mapped += u' ';
            continue;
        }
        mapped += QString::fromUcs4(&scalar, 1);
    }
    QStringList words;
    QString word;
    for (QChar c : mapped) {
        if (c.isSpace()) {
            if (!word.isEmpty())
                words.push_back(std::exchange(word, {}));
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words.push_back(word);
    QString stem = words.join(u' ');
    while (stem.startsWith(u'.'))
        stem.remove(0, 1);
    stem = stem.trimmed();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, stem);
    int characters = 0;
    qsizetype cut = -1;
    while (finder.toNextBoundary() >= 0) {
        if (++characters == 120) {
            cut = finder.position();
            break;
        }
    }
    if (cut >= 0 && cut < stem.size())
        stem = stem.left(cut).trimmed();
    return stem.isEmpty() ? u"Untitled"_qs : stem;
}

} // namespace tollvane
