#include "editor/inline/EmojiPicker.h"

#include "markdown/icons/PageIcon.h"

namespace tollvane {

QString EmojiPickerTarget::rawValue(Anchor anchor)
{
    switch (anchor) {
    case Anchor::title: return u"title"_qs;
    case Anchor::pinned: return u"pinned"_qs;
    case Anchor::list: return u"list"_qs;
    }
    return {};
}

std::optional<EmojiPickerTarget::Anchor> EmojiPickerTarget::anchorFromRawValue(const QString& raw)
{
    for (Anchor a : {Anchor::title, Anchor::pinned, Anchor::list})
        if (rawValue(a) == raw)
            return a;
    return std::nullopt;
}

QString EmojiPickerTarget::id() const
{
    if (kind == Kind::folder)
        return u"folder:"_qs + value;
    return u"page:"_qs + rawValue(anchor) + u':' + value;
}

const QStringList& EmojiPickerModel::suggestions()
{
    static const QStringList list {
        u"📁"_qs, u"🗂\uFE0F"_qs, u"📥"_qs, u"📝"_qs, u"📌"_qs, u"📎"_qs, u"🔖"_qs, u"🗺\uFE0F"_qs,
        u"🧭"_qs, u"🤝"_qs, u"🎙\uFE0F"_qs, u"💬"_qs, u"📞"_qs, u"📅"_qs, u"⏰"_qs, u"✅"_qs,
        u"💡"_qs, u"🎯"_qs, u"🚀"_qs, u"⭐"_qs, u"🔥"_qs, u"\u2764\uFE0F"_qs, u"👍"_qs, u"🎉"_qs,
        u"📚"_qs, u"📖"_qs, u"🧠"_qs, u"🔬"_qs, u"💻"_qs, u"🛠\uFE0F"_qs, u"\u2699\uFE0F"_qs, u"🔒"_qs,
        u"💰"_qs, u"📈"_qs, u"📊"_qs, u"🏠"_qs, u"🏢"_qs, u"\u2708\uFE0F"_qs, u"🌱"_qs, u"🌍"_qs,
        u"🎨"_qs, u"🎵"_qs, u"📷"_qs, u"🍎"_qs, u"☕"_qs, u"🐛"_qs, u"🧪"_qs, u"👩\u200D💻"_qs,
    };
    return list;
}

std::optional<QString> EmojiPickerModel::commitField(const QString& fieldText)
{
    return PageIcon::normalized(fieldText);
}

bool EmojiPickerModel::showsRemove(const std::optional<QString>& current)
{
    return PageIcon::normalized(current).has_value();
}

} // namespace tollvane
