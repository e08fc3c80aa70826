#pragma once
#include "design/ColorScheme.h"
#include "editor/inline/InlineToolbar.h"

#include <QWidget>
#include <functional>

class QHBoxLayout;

namespace tollvane {

// The floating toolbar's row of glyph buttons in the fixed order; it edits nothing itself. A tool window that
// never takes the focus from the editor.
class InlineToolbarView : public QWidget {
    Q_OBJECT
public:
    explicit InlineToolbarView(QWidget* parent = nullptr);
    void setAvailability(const InlineToolbarContent::Availability& availability);
    void setScheme(ColorScheme scheme);

    std::function<void(InlineFormat::MarkerType)> onFormat;
    std::function<void(BlockConvert::BlockType)> onTurnInto;
    std::function<void()> onLink;
    std::function<void(bool)> onPanelHover;

    static QString label(BlockConvert::BlockType target);
    static QString toolTip(InlineFormat::MarkerType type);
    static QString systemImage(InlineFormat::MarkerType type);

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void rebuild();

    InlineToolbarContent::Availability m_availability;
    ColorScheme m_scheme = ColorScheme::light;
    QHBoxLayout* m_row = nullptr;
};

} // namespace tollvane
