#pragma once
#include "editor/text/LayoutManager.h"
#include "editor/text/TextStorage.h"

#include <QFont>
#include <QFontMetricsF>

namespace tollvane::test {

// DejaVu Sans (fonts-dejavu-core) at a pixel size, unhinted, so metrics do not depend on the machine.
inline QFont dejaVu(int pixelSize = 16, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

inline TextAttributes withFont(const QFont& font)
{
    TextAttributes a;
    a.setFont(font);
    return a;
}

inline qreal naturalHeight(const QFont& font)
{
    const QFontMetricsF fm(font);
    return fm.ascent() + fm.descent() + std::max<qreal>(0, fm.leading());
}

// A storage and a layout manager over it, in a container of the given width.
template<class Manager = LayoutManager> struct TextStack {
    TextStorage storage;
    Manager layout;
    explicit TextStack(const QString& text, qreal width = 400, const TextAttributes& attributes = withFont(dejaVu()))
    {
        storage.setAttributedString(AttributedString(text, attributes));
        layout.setExtraLineFragmentAttributes(attributes);
        layout.setDefaultFont(attributes.font().value_or(dejaVu()));
        layout.setTextStorage(&storage);
        layout.textContainer().setSize(QSizeF(width, 1e7));
    }
    ~TextStack() { layout.setTextStorage(nullptr); }
};

} // namespace tollvane::test
