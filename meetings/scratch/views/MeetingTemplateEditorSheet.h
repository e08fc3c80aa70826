#pragma once
#include "design/ColorScheme.h"
#include "foundation/Result.h"
#include "meetings/templates/MeetingTemplateMarkdown.h"

#include <QDialog>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace tollvane {

// The sheet in which the user makes a meeting template of their own or edits one: a name, the outline in the
// template file's form ("## " starts a section, the lines below are its questions) beside the headings it reads
// as they are typed, and Save, which hands the name and sections to the caller. A refusal is shown in the sheet,
// which stays open with the user's text; a save that went through closes it. Main thread.
class MeetingTemplateEditorSheet : public QDialog {
    Q_OBJECT
public:
    using SaveResult = Result<QList<MeetingTemplate>, MeetingTemplateValidation::Problem>;
    using OnSave = std::function<SaveResult(const QString& name, const QList<MeetingTemplate::Section>& sections)>;

    MeetingTemplateEditorSheet(std::optional<MeetingTemplate> meetingTemplate, OnSave onSave,
        std::function<void()> onSaved, ColorScheme scheme, QWidget* parent = nullptr);

    // The settings' save: the store of the vault's "Templates" folder, updating the edited template or creating a
    // new one; with no vault folder chosen (or none on disk) nothing can be stored.
    static OnSave storeSave(const std::optional<QString>& vaultRoot, const std::optional<MeetingTemplate>& editing);
    // The sections the outline text reads as, whatever its line ends.
    static QList<MeetingTemplate::Section> sections(const QString& bodyText);

    QLabel* titleLabel() const { return m_title; }
    QLineEdit* nameField() const { return m_name; }
    QPlainTextEdit* bodyEditor() const { return m_body; }
    QStringList outlineRows() const;
    QLabel* problemLabel() const { return m_problem; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void save();
    void refreshOutline();

    std::optional<MeetingTemplate> m_template;
    OnSave m_onSave;
    std::function<void()> m_onSaved;
    QLabel* m_title = nullptr;
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_body = nullptr;
    QVBoxLayout* m_outline = nullptr;
    QLabel* m_problem = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace tollvane
