#include "platform/hotkeys/KeyChord.h"

#include <QKeySequence>

namespace tollvane {

namespace {
constexpr Qt::KeyboardModifiers chordModifiers
    = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier;
}

QString KeyChord::toString() const
{
    return QKeySequence(QKeyCombination(modifiers & chordModifiers, Qt::Key(key))).toString(QKeySequence::PortableText);
}

std::optional<KeyChord> KeyChord::fromString(const QString& text)
{
    const QKeySequence sequence = QKeySequence::fromString(text.trimmed(), QKeySequence::PortableText);
    if (sequence.count() != 1)
        return std::nullopt;
    const QKeyCombination combination = sequence[0];
    const int key = combination.key();
    if (key == 0 || key == Qt::Key_unknown)
        return std::nullopt;
    return KeyChord {key, combination.keyboardModifiers() & chordModifiers};
}

} // namespace tollvane
