#pragma once
#include "markdown/BlockOutline.h"
#include "markdown/BlockSpan.h"
#include "markdown/QuoteRunProjection.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

namespace tollvane {

// The outline of the last text asked for. The editor asks for the outline several times per key press; a cache
// keyed by the text's generation (bumped by the owner on every edit) makes the repeats free. The text is still
// compared when the generation matches, so a stale generation can never hand out another text's outline.
class BlockOutlineCache {
public:
    const std::vector<BlockSpan>& outline(const QString& text, quint64 generation);
    int buildCount() const { return m_builds; }

private:
    bool sameKindsAfterLineEdit(const QString& text) const;
    QString m_text;
    quint64 m_generation = 0;
    bool m_valid = false;
    std::vector<BlockSpan> m_spans;
    int m_builds = 0;
};

// Lines of a text: split at "\n" only; joined back with "\n".
namespace BlockLines {
QStringList split(QStringView text);
QString join(const QStringList& lines);
std::vector<QStringView> views(const QStringList& lines);
// The UTF-16 offset where a line starts in the joined text; past the end gives the whole length.
int lineStartOffset(const QStringList& lines, int lineIndex);
// The block whose line range holds a line, or none.
std::optional<int> blockIndexForLine(const std::vector<BlockSpan>& spans, int line);
} // namespace BlockLines

} // namespace tollvane
