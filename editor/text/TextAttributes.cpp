#include "editor/text/TextAttributes.h"

#include <QVarLengthArray>

#include <algorithm>
#include <vector>

namespace tollvane {

const QString TextAttributes::fontKey = QStringLiteral("font");
const QString TextAttributes::foregroundColorKey = QStringLiteral("foregroundColor");
const QString TextAttributes::backgroundColorKey = QStringLiteral("backgroundColor");
const QString TextAttributes::kernKey = QStringLiteral("kern");
const QString TextAttributes::strikethroughKey = QStringLiteral("strikethrough");
const QString TextAttributes::underlineKey = QStringLiteral("underline");
const QString TextAttributes::paragraphStyleKey = QStringLiteral("paragraphStyle");
const QString TextAttributes::linkKey = QStringLiteral("link");
const QString TextAttributes::concealKey = QStringLiteral("tollvane.conceal");

namespace {
enum Bit : quint16 {
    fontBit = 1,
    foregroundBit = 2,
    backgroundBit = 4,
    kernBit = 8,
    strikeBit = 16,
    underlineBit = 32,
    paragraphBit = 64,
    linkBit = 128,
    concealBit = 256,
};
} // namespace

struct TextAttributes::Data : QSharedData {
    // What a pass over thousands of runs reads (concealment, custom marks) comes first, on one cache line.
    quint16 present = 0;
    QVariant conceal;
    // Sorted by key. One mark is kept inline: a run's own mark (the editor's delimiters carry their range) then
    // costs no allocation beside the set's own.
    QVarLengthArray<std::pair<QString, QVariant>, 1> custom;
    QFont font;
    QColor foreground;
    QColor background;
    qreal kern = 0;
    int strikethrough = 0;
    int underline = 0;
    // The paragraph style and link apart, shared: a long line's thousands of delimiter sets are each a copy of
    // the line's set and their mark, and copied whole those made the sets twice the size.
    struct Rare : QSharedData {
        ParagraphStyle paragraph;
        QVariant link;
    };
    QSharedDataPointer<Rare> rare; // null while neither is present
    const ParagraphStyle& paragraph() const { return rare->paragraph; }
    const QVariant& link() const { return rare->link; }
    Rare& rareForWriting()
    {
        if (!rare)
            rare = new Rare;
        return *rare;
    }

    bool operator==(const Data& o) const
    {
        // Custom marks first: neighbouring runs that differ at all mostly differ there (one run's own range).
        if (present != o.present || custom != o.custom)
            return false;
        if ((present & fontBit) && !(font == o.font))
            return false;
        if ((present & foregroundBit) && foreground != o.foreground)
            return false;
        if ((present & backgroundBit) && background != o.background)
            return false;
        if ((present & kernBit) && kern != o.kern)
            return false;
        if ((present & strikeBit) && strikethrough != o.strikethrough)
            return false;
        if ((present & underlineBit) && underline != o.underline)
            return false;
        if ((present & (paragraphBit | linkBit)) && rare != o.rare) {
            if ((present & paragraphBit) && !(paragraph() == o.paragraph()))
                return false;
            if ((present & linkBit) && link() != o.link())
                return false;
        }
        return !(present & concealBit) || conceal == o.conceal;
    }
};

namespace {
QSharedDataPointer<TextAttributes::Data>& emptyData()
{
    static QSharedDataPointer<TextAttributes::Data> empty(new TextAttributes::Data);
    return empty;
}

int bitForKey(const QString& key)
{
    if (key == TextAttributes::fontKey)
        return fontBit;
    if (key == TextAttributes::foregroundColorKey)
        return foregroundBit;
    if (key == TextAttributes::backgroundColorKey)
        return backgroundBit;
    if (key == TextAttributes::kernKey)
        return kernBit;
    if (key == TextAttributes::strikethroughKey)
        return strikeBit;
    if (key == TextAttributes::underlineKey)
        return underlineBit;
    if (key == TextAttributes::paragraphStyleKey)
        return paragraphBit;
    if (key == TextAttributes::linkKey)
        return linkBit;
    if (key == TextAttributes::concealKey)
        return concealBit;
    return 0;
}
} // namespace

TextAttributes::TextAttributes()
    : d(emptyData())
{
}
TextAttributes::TextAttributes(const TextAttributes&) = default;
TextAttributes::TextAttributes(TextAttributes&&) noexcept = default;
TextAttributes& TextAttributes::operator=(const TextAttributes&) = default;
TextAttributes& TextAttributes::operator=(TextAttributes&&) noexcept = default;
TextAttributes::~TextAttributes() = default;

QVariant TextAttributes::value(const QString& key) const
{
    switch (bitForKey(key)) {
    case fontBit:
        return (d->present & fontBit) ? QVariant::fromValue(d->font) : QVariant();
    case foregroundBit:
        return (d->present & foregroundBit) ? QVariant::fromValue(d->foreground) : QVariant();
    case backgroundBit:
        return (d->present & backgroundBit) ? QVariant::fromValue(d->background) : QVariant();
    case kernBit:
        return (d->present & kernBit) ? QVariant(d->kern) : QVariant();
    case strikeBit:
        return (d->present & strikeBit) ? QVariant(d->strikethrough) : QVariant();
    case underlineBit:
        return (d->present & underlineBit) ? QVariant(d->underline) : QVariant();
    case paragraphBit:
        return (d->present & paragraphBit) ? QVariant::fromValue(d->paragraph()) : QVariant();
    case linkBit:
        return (d->present & linkBit) ? d->link() : QVariant();
    case concealBit:
        return (d->present & concealBit) ? d->conceal : QVariant();
    default:
        break;
    }
    auto it = std::lower_bound(
        d->custom.begin(), d->custom.end(), key, [](const auto& entry, const QString& k) { return entry.first < k; });
    return (it != d->custom.end() && it->first == key) ? it->second : QVariant();
}

void TextAttributes::setValue(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    switch (bitForKey(key)) {
    case fontBit:
        setFont(value.value<QFont>());
        return;
    case foregroundBit:
        setForegroundColor(value.value<QColor>());
        return;
    case backgroundBit:
        setBackgroundColor(value.value<QColor>());
        return;
    case kernBit:
        setKern(value.toReal());
        return;
    case strikeBit:
        setStrikethrough(value.toInt());
        return;
    case underlineBit:
        setUnderline(value.toInt());
        return;
    case paragraphBit:
        setParagraphStyle(value.value<ParagraphStyle>());
        return;
    case linkBit:
        setLink(value);
        return;
    case concealBit:
        d->conceal = value;
        d->present |= concealBit;
        return;
    default:
        break;
    }
    auto& custom = d->custom;
    auto it = std::lower_bound(
        custom.begin(), custom.end(), key, [](const auto& entry, const QString& k) { return entry.first < k; });
    if (it != custom.end() && it->first == key)
        it->second = value;
    else
        custom.insert(it, std::pair<QString, QVariant>(key, value));
}

void TextAttributes::remove(const QString& key)
{
    if (!contains(key))
        return;
    const int bit = bitForKey(key);
    if (bit) {
        d->present &= ~bit;
        switch (bit) { // drop the value too, so equal dictionaries compare equal field by field
        case fontBit:
            d->font = QFont();
            break;
        case linkBit:
            d->rareForWriting().link = QVariant();
            break;
        case concealBit:
            d->conceal = QVariant();
            break;
        case paragraphBit:
            d->rareForWriting().paragraph = ParagraphStyle();
            break;
        default:
            break;
        }
        return;
    }
    auto& custom = d->custom;
    custom.erase(
        std::remove_if(custom.begin(), custom.end(), [&](const auto& e) { return e.first == key; }), custom.end());
}

bool TextAttributes::contains(const QString& key) const
{
    const int bit = bitForKey(key);
    if (bit)
        return d->present & bit;
    return std::any_of(d->custom.begin(), d->custom.end(), [&](const auto& e) { return e.first == key; });
}

bool TextAttributes::isEmpty() const
{
    return d->present == 0 && d->custom.empty();
}

QStringList TextAttributes::keys() const
{
    QStringList out;
    forEach([&](const QString& key, const QVariant&) { out.append(key); });
    return out;
}

void TextAttributes::merge(const TextAttributes& other)
{
    if (other.isEmpty())
        return;
    if (isEmpty()) {
        *this = other;
        return;
    }
    other.forEach([this](const QString& key, const QVariant& value) { setValue(key, value); });
}

void TextAttributes::forEach(const std::function<void(const QString&, const QVariant&)>& visit) const
{
    static const QString* const keys[] = {&fontKey, &foregroundColorKey, &backgroundColorKey, &kernKey,
        &strikethroughKey, &underlineKey, &paragraphStyleKey, &linkKey, &concealKey};
    for (int i = 0; i < 9; ++i) {
        if (d->present & (1 << i))
            visit(*keys[i], value(*keys[i]));
    }
    for (const auto& [key, value] : d->custom)
        visit(key, value);
}

std::optional<QFont> TextAttributes::font() const
{
    if (d->present & fontBit)
        return d->font;
    return std::nullopt;
}
void TextAttributes::setFont(const QFont& font)
{
    d->font = font;
    d->present |= fontBit;
}
std::optional<QColor> TextAttributes::foregroundColor() const
{
    if (d->present & foregroundBit)
        return d->foreground;
    return std::nullopt;
}
void TextAttributes::setForegroundColor(const QColor& color)
{
    d->foreground = color;
    d->present |= foregroundBit;
}
std::optional<QColor> TextAttributes::backgroundColor() const
{
    if (d->present & backgroundBit)
        return d->background;
    return std::nullopt;
}
void TextAttributes::setBackgroundColor(const QColor& color)
{
    d->background = color;
    d->present |= backgroundBit;
}
qreal TextAttributes::kern() const
{
    return (d->present & kernBit) ? d->kern : 0;
}
void TextAttributes::setKern(qreal kern)
{
    d->kern = kern;
    d->present |= kernBit;
}
int TextAttributes::strikethrough() const
{
    return (d->present & strikeBit) ? d->strikethrough : 0;
}
void TextAttributes::setStrikethrough(int style)
{
    d->strikethrough = style;
    d->present |= strikeBit;
}
int TextAttributes::underline() const
{
    return (d->present & underlineBit) ? d->underline : 0;
}
void TextAttributes::setUnderline(int style)
{
    d->underline = style;
    d->present |= underlineBit;
}
std::optional<ParagraphStyle> TextAttributes::paragraphStyle() const
{
    if (d->present & paragraphBit)
        return d->paragraph();
    return std::nullopt;
}
void TextAttributes::setParagraphStyle(const ParagraphStyle& style)
{
    d->rareForWriting().paragraph = style;
    d->present |= paragraphBit;
}
QVariant TextAttributes::link() const
{
    return (d->present & linkBit) ? d->link() : QVariant();
}
void TextAttributes::setLink(const QVariant& link)
{
    if (!link.isValid()) {
        remove(linkKey);
        return;
    }
    d->rareForWriting().link = link;
    d->present |= linkBit;
}
bool TextAttributes::isConcealed() const
{
    return (d->present & concealBit) && !d->conceal.isNull();
}
void TextAttributes::setConcealed(bool concealed)
{
    if (concealed)
        setValue(concealKey, true);
    else
        remove(concealKey);
}

const QFont* TextAttributes::fontIfPresent() const
{
    return (d->present & fontBit) ? &d->font : nullptr;
}

const QColor* TextAttributes::foregroundColorIfPresent() const
{
    return (d->present & foregroundBit) ? &d->foreground : nullptr;
}

const ParagraphStyle* TextAttributes::paragraphStyleIfPresent() const
{
    return (d->present & paragraphBit) ? &d->paragraph() : nullptr;
}

bool TextAttributes::operator==(const TextAttributes& other) const
{
    return d == other.d || *d == *other.d;
}

} // namespace tollvane
