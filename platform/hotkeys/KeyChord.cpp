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

bool KeyChord::isApplicationChord() const
{
    if (modifiers & (Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        return true;
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Insert:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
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
