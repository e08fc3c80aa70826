#pragma once
#include "editor/text/ParagraphStyle.h"

#include <QColor>
#include <QFont>
#include <QSharedDataPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

namespace tollvane {

// The attributes of one character run: the layer's attribute dictionary. The standard keys have typed accessors
// (the layout reads those); any other key is a custom attribute carried as a QVariant. Implicitly shared, so the
// many runs that carry the same attributes share one copy.
class TextAttributes {
public:
    static const QString fontKey; // QFont
    static const QString foregroundColorKey; // QColor
    static const QString backgroundColorKey; // QColor, painted under the text
    static const QString kernKey; // qreal: extra advance after the character
    static const QString strikethroughKey; // int: 0 none, 1 single
    static const QString underlineKey; // int: 0 none, 1 single
    static const QString paragraphStyleKey; // ParagraphStyle
    static const QString linkKey; // QVariant (a QString or QUrl)
    // Any non-null value under this key conceals the character: it stays in the text and takes no width.
    static const QString concealKey; // "tollvane.conceal"

    TextAttributes();
    TextAttributes(const TextAttributes&);
    TextAttributes(TextAttributes&&) noexcept;
    TextAttributes& operator=(const TextAttributes&);
    TextAttributes& operator=(TextAttributes&&) noexcept;
    ~TextAttributes();

    // Generic access. Setting a null QVariant removes the key.
    QVariant value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    bool contains(const QString& key) const;
    bool isEmpty() const;
    QStringList keys() const;
    // Every key and value of `other` replaces this one's.
    void merge(const TextAttributes& other);
    void forEach(const std::function<void(const QString&, const QVariant&)>& visit) const;

    // Typed access for the standard keys.
    std::optional<QFont> font() const;
    void setFont(const QFont& font);
    std::optional<QColor> foregroundColor() const;
    void setForegroundColor(const QColor& color);
    std::optional<QColor> backgroundColor() const;
    void setBackgroundColor(const QColor& color);
    qreal kern() const; // 0 when absent
    void setKern(qreal kern);
    int strikethrough() const;
    void setStrikethrough(int style);
    int underline() const;
    void setUnderline(int style);
    std::optional<ParagraphStyle> paragraphStyle() const;
    void setParagraphStyle(const ParagraphStyle& style);
    QVariant link() const;
    void setLink(const QVariant& link);
    bool isConcealed() const;
    void setConcealed(bool concealed);
    // The stored font and paragraph style without a copy; null when absent. Valid while this object lives.
    const QFont* fontIfPresent() const;
    const QColor* foregroundColorIfPresent() const;
    const ParagraphStyle* paragraphStyleIfPresent() const;

    // True when both share one copy; a cheap first test before operator==.
    bool isSharedWith(const TextAttributes& other) const { return d == other.d; }
    bool operator==(const TextAttributes& other) const;
    bool operator!=(const TextAttributes& other) const { return !(*this == other); }

    struct Data;

private:
    QSharedDataPointer<Data> d;
};

} // namespace tollvane
