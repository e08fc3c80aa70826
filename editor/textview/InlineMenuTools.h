#pragma once
#include "design/ColorScheme.h"
#include "editor/textview/EditorMenus.h"

namespace tollvane {

// The editor's typing menus filled by the inline tools: the slash menu's rows and sections, their splices over
// the block layer's planners, the note-link completion, and both overlay views.
class InlineMenuTools : public EditorMenuTools {
public:
    // The appearance the overlays are made in.
    ColorScheme scheme = ColorScheme::light;

    bool shouldTriggerOnSlash(const QString& text, int caretLocation) const override;
    std::optional<EditorMenuOpenState> updatedSlashState(
        const QString& text, int caretLocation, const EditorMenuOpenState& open) const override;
    int slashRowCount(const QString& query) const override;
    std::optional<SlashRowEffect> applySlashRow(
        const QString& text, TextRange triggerRange, const QString& query, int row) const override;
    std::optional<std::pair<QString, int>> applyImageEmbed(
        const QString& text, TextRange triggerRange, const QString& attachmentName) const override;

    bool shouldTriggerOnSecondBracket(const QString& text, int caretLocation) const override;
    std::optional<EditorMenuOpenState> updatedNoteLinkState(
        const QString& text, int caretLocation, const EditorMenuOpenState& open) const override;
    QStringList matchingTitles(const QString& query, const VaultDocs& docs, int limit) const override;
    std::pair<QString, int> applyCompletion(
        const QString& text, const EditorMenuOpenState& open, const QString& title) const override;

    QWidget* makeSlashOverlay(QWidget* parent) override;
    QWidget* makeNoteLinkOverlay(QWidget* parent) override;
    void setOverlayInputs(QWidget* overlay, const OverlayInputs& inputs) override;
};

} // namespace tollvane
