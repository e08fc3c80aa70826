#pragma once
#include "design/ColorScheme.h"
#include "editor/inline/views/EmojiPalette.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

namespace tollvane {

// The icon picker: 48 suggestions, a field that takes a typed or pasted emoji at once, "More emoji…" (the
// system character palette where the desktop has one) and "Remove icon". It only reports the choice.
class EmojiPickerPopover : public QWidget {
    Q_OBJECT
public:
    EmojiPickerPopover(std::optional<QString> current, int cell = 30, QWidget* parent = nullptr);
    void setScheme(ColorScheme scheme);

    std::function<void(const QString&)> onPick;
    std::function<void()> onRemove;
    // Replaces the character palette "More emoji…" opens: by default our own, built from the system's Unicode
    // emoji data; without that data the field is only focused.
    std::function<void()> openCharacterPalette;

    QLineEdit* field() const { return m_field; }
    EmojiPalette* palette() const { return m_palette; }
    void commitField();
    void openOwnPalette();

private:
    void applyScheme();

    std::optional<QString> m_current;
    QList<QPushButton*> m_cells;
    ColorScheme m_scheme = ColorScheme::light;
    QLineEdit* m_field = nullptr;
    QPointer<EmojiPalette> m_palette;
};

} // namespace tollvane
