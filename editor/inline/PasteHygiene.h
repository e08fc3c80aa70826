#pragma once
#include "editor/inline/HTMLParse.h"

#include <QString>
#include <QStringView>
#include <optional>

class QTextDocument;

namespace tollvane {

// Pasted rich content as Markdown in the note dialect: the HTML flavour through the fragment reader, rich text
// run by run, bullet-glyph and loosely numbered lines as lists, tab-separated grids as pipe tables. None means
// "not applicable": the paste falls back to its next handler.
struct PasteHygiene {
    static std::optional<QString> markdown(QStringView html);
    // Rich text already read into a document (EditorPasteboard::attributed), fragment by fragment.
    static QString markdown(const QTextDocument& richText);

    static std::optional<QString> normalizedList(QStringView text);
    static std::optional<QString> gfmTable(QStringView tsv);

    // Exposed for tests of the renderer's small decisions.
    static QString collapseWhitespace(QStringView text);
    static int orderedStart(const QMap<QString, QString>& attrs);
    static QString wrapEmphasis(const QString& text, QStringView marker);
};

} // namespace tollvane
