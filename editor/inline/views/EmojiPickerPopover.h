#pragma once
#include "design/ColorScheme.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;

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
    // Asks the desktop for its character palette; none on this desktop leaves the field focused only.
    std::function<void()> openCharacterPalette;

    QLineEdit* field() const { return m_field; }
    void commitField();

private:
    std::optional<QString> m_current;
    ColorScheme m_scheme = ColorScheme::light;
    QLineEdit* m_field = nullptr;
};

} // namespace tollvane
