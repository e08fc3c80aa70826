#pragma once
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace tollvane {

// Which grey hint an empty block shows, and which empty heading lines get a heading placeholder.
struct EmptyBlockPlaceholder {
    enum class Kind { list, todo, quote, paragraph };

    // The kind of empty block a line (without its line break) is, or none when it has content.
    static std::optional<Kind> caretLineKind(QStringView line);
    static QString hint(Kind kind, const QString& hintText);
    // The UTF-16 start of every empty line, the empty last line after a final line break included.
    static std::vector<int> everyEmptyParagraphLineStart(QStringView text);
    // 1 to 3 for a heading line that holds nothing but its marker ("## ").
    static std::optional<int> headingLevel(QStringView line);
};

} // namespace tollvane
