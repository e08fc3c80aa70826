#pragma once
#include "editor/text/TextAttributes.h"
#include "foundation/TextRange.h"

#include <QString>
#include <vector>

namespace tollvane {

// One run of equal attributes: the run covers `length` UTF-16 units.
struct AttributeRun {
    int length = 0;
    TextAttributes attributes;
};

// An immutable-by-convention attributed text: the value passed into and out of a text storage (attributed
// substrings, undo records, insertions with explicit attributes). Runs cover the text exactly.
class AttributedString {
public:
    AttributedString() = default;
    explicit AttributedString(const QString& text, const TextAttributes& attributes = {});

    const QString& string() const { return m_text; }
    int length() const { return int(m_text.size()); }
    const std::vector<AttributeRun>& runs() const { return m_runs; }

    // The attributes at `index` and the run's range.
    TextAttributes attributes(int index, TextRange* effectiveRange = nullptr) const;
    void append(const QString& text, const TextAttributes& attributes);
    void append(const AttributedString& other);
    AttributedString substring(TextRange range) const;
    bool operator==(const AttributedString& other) const;

private:
    QString m_text;
    std::vector<AttributeRun> m_runs;
};

} // namespace tollvane
