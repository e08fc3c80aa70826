#pragma once
#include "design/ColorScheme.h"
#include "settings/SettingsPane.h"

#include <QWidget>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace tollvane {

class QuietSwitch;
class ToastHost;

// The essentials card: filing dictations into the vault and which folder the vault is, grouping by topic, and the
// interface language, each bound to its preference. A typed folder is stored only when editing ends (Return or
// leaving the field) and only when it names an existing folder, so the vault is never re-read for the partial
// paths typed on the way; otherwise the previous vault stays and the card says so. Main thread.
class EssentialsCard : public QWidget {
    Q_OBJECT
public:
    explicit EssentialsCard(ColorScheme scheme, QWidget* parent = nullptr);

    QuietSwitch* saveSwitch() const { return m_save; }
    QLineEdit* folderField() const { return m_folder; }
    QPushButton* chooseButton() const { return m_choose; }
    QuietSwitch* groupSwitch() const { return m_group; }
    QComboBox* languagePicker() const { return m_language; }
    std::optional<QString> notice() const;

    // Stores `path` as the vault folder when it names an existing folder; else shows the notice and keeps the
    // stored one. True when stored.
    bool commitFolder(const QString& path);

private:
    void chooseVaultFolder();
    void selectLanguage(const QString& code);
    void refresh();
    void warnInaccessible();

    QuietSwitch* m_save;
    QLineEdit* m_folder;
    QPushButton* m_choose;
    QWidget* m_folderRow;
    QuietSwitch* m_group;
    QWidget* m_groupBlock;
    QComboBox* m_language;
    ToastHost* m_toast = nullptr;
};

class EssentialsSettingsPane : public SettingsPane {
public:
    explicit EssentialsSettingsPane(ColorScheme scheme)
        : m_scheme(scheme)
    {
    }
    QString id() const override { return QStringLiteral("essentials"); }
    SettingsSection section() const override { return SettingsSection::essentials; }
    QString railTitle() const override { return SettingsSections::title(section()); }
    QString railIcon() const override { return SettingsSections::systemImage(section()); }
    QWidget* createWidget(QWidget* parent) override { return new EssentialsCard(m_scheme, parent); }

private:
    ColorScheme m_scheme;
};

} // namespace tollvane
