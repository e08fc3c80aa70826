#pragma once
#include "design/ColorScheme.h"
#include "vault/VaultDoc.h"
#include "editor/inline/views/EmojiPickerPopover.h"
#include "window/composer/NotePageChrome.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace tollvane {

class PageIconHeader;

// The top of the note page: the page icon row over the title. Reading layout shows the title and its creation
// date; editor layout an editable title of one to three lines whose line breaks become spaces. It writes no
// file: title edits go to the host's draft, icon choices to the host.
class NoteTitleHeaderView : public QWidget {
    Q_OBJECT
public:
    explicit NoteTitleHeaderView(ColorScheme scheme, QWidget* parent = nullptr);

    // `editTitle` is the draft's title; it is put in the field without running the guard.
    void setNote(const VaultDoc& doc, NoteTitleHeaderModel::Layout layout, const QString& editTitle);
    void setEditTitle(const QString& title);
    void openPicker();
    void closePicker();

    std::function<void(const QString& title)> onTitleEdited;
    // Chosen (an emoji) or removed (none) for the note `id`; the host stores it.
    std::function<void(const std::optional<QString>& icon, const QString& id)> onIconChosen;
    // The picker opened (the note's page target) or closed (none).
    std::function<void(const std::optional<EmojiPickerTarget>& target)> onPickerTargetChanged;

    NoteTitleHeaderModel::Layout layout() const { return m_layout; }
    PageIconHeader* iconRow() const { return m_iconRow; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* dateLabel() const { return m_dateLabel; }
    QPlainTextEdit* titleEditor() const { return m_editor; }
    EmojiPickerPopover* picker() const { return m_picker; }
    bool pickerShown() const { return m_picker != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void titleChanged();
    void fitEditorHeight();

    ColorScheme m_scheme;
    VaultDoc m_doc;
    NoteTitleHeaderModel::Layout m_layout = NoteTitleHeaderModel::Layout::reading;
    QString m_editTitle;
    bool m_applying = false;
    QVBoxLayout* m_column = nullptr;
    PageIconHeader* m_iconRow = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_dateLabel = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QPointer<EmojiPickerPopover> m_picker;
};

} // namespace tollvane
