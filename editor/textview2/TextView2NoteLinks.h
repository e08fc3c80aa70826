#pragma once
#include "design/ColorScheme.h"
#include "editor/inline/NoteLinkAutocomplete.h"
#include "editor/textview/EditorInputHandler.h"
#include "editor/textview2/TextView2CaretMenu.h"
#include "vault/VaultDoc.h"

#include <QObject>
#include <QPointer>
#include <optional>

namespace tollvane {

class EditorOverlayHost;
class NoteLinkOverlayView;
class TextView;

// The second text view's note-link completion, as the default editor has it: "[[" typed opens the vault's titles
// at the caret, what follows narrows them, the arrows move the highlight, Return, Tab or a click completes
// "[[title]]", Escape closes it. Floats through the view's overlay host like the slash menu.
class MarkdownTextView2NoteLinkMenu : public QObject, public EditorInputHandler {
    Q_OBJECT
public:
    MarkdownTextView2NoteLinkMenu(TextView& view, EditorOverlayHost& overlays, QObject* parent = nullptr);
    ~MarkdownTextView2NoteLinkMenu() override;

    void setColorScheme(ColorScheme scheme) { m_scheme = scheme; }
    void setVaultDocs(VaultDocs docs) { m_docs = std::move(docs); }
    // After every text change of the view; `typedOne` when the change added one character.
    void textChanged(bool typedOne);
    // Opens on a "[[" already in the text (the slash menu's link row wrote "[[]]").
    void openAt(int triggerLocation);
    bool key(EditorKey key) override;

    const std::optional<NoteLinkAutocomplete::OpenState>& openState() const { return m_open; }
    QStringList titles() const;
    NoteLinkOverlayView* overlay() const { return m_overlay; }
    bool applyHighlighted();
    bool dismiss();

private:
    void present();
    void rowClicked(qint64 index);
    void rowHovered(qint64 index);

    TextView& m_view;
    EditorOverlayHost& m_overlays;
    ColorScheme m_scheme = ColorScheme::light;
    VaultDocs m_docs;
    std::optional<NoteLinkAutocomplete::OpenState> m_open;
    TextView2CaretMenuPlacer m_placer;
    QPointer<NoteLinkOverlayView> m_overlay;
    bool m_applying = false;
};

} // namespace tollvane
