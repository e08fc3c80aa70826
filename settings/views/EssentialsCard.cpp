#include "settings/views/EssentialsCard.h"
#include "vault/VaultLocation.h"
#include "design/L10n.h"
#include "design/QuietPal.h"
#include "design/views/Toast.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "services/PrefsStore.h"
#include "services/ShellLog.h"
#include "settings/views/SettingsQuietViews.h"
#include "speech/LanguageCatalog.h"
#include "speech/MultilingualModelPlan.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tollvane {

namespace {

using Style = SettingsQuietStyle;

QString key(const char* k)
{
    return QString::fromLatin1(k);
}

// A titled block: the title, its hint, then the content.
void dim(QWidget* w, bool enabled)
{
    w->setEnabled(enabled);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(enabled ? 1.0 : 0.5);
}

// The folder a typed or chosen path names, when one exists there (links followed).
bool namesExistingFolder(const QString& raw)
{
    const QString path = VaultLocation::storedForm(raw);
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace

EssentialsCard::EssentialsCard(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("essentialsCard"));
    const QuietPal pal(scheme);
    QWidget* card = nullptr;
    QVBoxLayout* column = Style::cardColumn(this, scheme, 18, &card);

    column->addWidget(Style::label(
        Style::text("settings.essentials.section_label", "The essentials"), 13, QFont::DemiBold, pal.ink, card));

    QVBoxLayout* vault = Style::labeledBlock(column,
        Style::text("settings.essentials.vault_title", "Where your notes are saved"),
        Style::text("settings.essentials.vault_helper", "Tollvane files every dictation into this folder."), pal, card);
    auto* saveRow = new QuietSwitchRow(
        Style::text("settings.essentials.save_dictations_toggle", "Save my dictations to my vault"), scheme, card);
    m_save = saveRow->control();
    vault->addWidget(saveRow);
    m_folderRow = new QWidget(card);
    auto* folderRow = new QHBoxLayout(m_folderRow);
    folderRow->setContentsMargins(20, 0, 0, 0);
    folderRow->setSpacing(8);
    m_folder = new QLineEdit(m_folderRow);
    m_folder->setObjectName(QStringLiteral("vaultFolderField"));
    m_folder->setAccessibleName(Style::text("settings.essentials.folder_field_label", "Folder"));
    m_folder->setPlaceholderText(Style::text("settings.essentials.folder_placeholder", "~/Documents/Notes"));
    folderRow->addWidget(m_folder, 1);
    m_choose = new QPushButton(Style::text("settings.essentials.choose_button", "Choose…"), m_folderRow);
    m_choose->setCursor(Qt::PointingHandCursor);
    folderRow->addWidget(m_choose);
    vault->addWidget(m_folderRow);

    column->addWidget(Style::divider(pal, card));
    const QString groupTitle = Style::text("settings.essentials.group_by_topic_title", "Group related notes by topic");
    m_groupBlock = new QWidget(card);
    auto* groupColumn = new QVBoxLayout(m_groupBlock);
    groupColumn->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* group = Style::labeledBlock(groupColumn, groupTitle,
        Style::text("settings.essentials.group_by_topic_helper",
            "Related dictations gather into one topic note instead of a new card each time. Turn off for a separate "
            "note per dictation."),
        pal, m_groupBlock);
    auto* groupRow = new QuietSwitchRow(groupTitle, scheme, m_groupBlock);
    m_group = groupRow->control();
    group->addWidget(groupRow);
    column->addWidget(m_groupBlock);

    column->addWidget(Style::divider(pal, card));
    QVBoxLayout* language = Style::labeledBlock(column, Style::text("settings.essentials.language_title", "Language"),
        Style::text("settings.essentials.language_helper",
            "Sets Tollvane's interface language. Dictation is English only for now."),
        pal, card);
    m_language = new QComboBox(card);
    m_language->setObjectName(QStringLiteral("languagePicker"));
    for (const auto& entry : LanguageCatalog::entries())
        m_language->addItem(entry.nativeName, entry.code);
    language->addWidget(m_language, 0, Qt::AlignLeft);

    connect(m_save, &QAbstractButton::clicked, this,
        [](bool on) { UserDefaults::standard().set(key(PrefsKey::saveToVault), on); });
    connect(m_group, &QAbstractButton::clicked, this,
        [](bool on) { UserDefaults::standard().set(key(PrefsKey::groupByTopic), on); });
    // Return or leaving the field ends an edit; only then is the typed path judged.
    connect(m_folder, &QLineEdit::editingFinished, this, [this] {
        if (VaultLocation::storedForm(m_folder->text()) != VaultLocation::root().value_or(QString()))
            commitFolder(m_folder->text());
    });
    connect(m_choose, &QPushButton::clicked, this, &EssentialsCard::chooseVaultFolder);
    connect(m_language, &QComboBox::activated, this,
        [this](int index) { selectLanguage(m_language->itemData(index).toString()); });
    connect(&PrefsStore::shared(), &PrefsStore::changed, this, [this](const QString& k) {
        if (k == key(PrefsKey::saveToVault) || k == key(PrefsKey::groupByTopic) || k == key(PrefsKey::vaultFolderPath)
            || k == key(PrefsKey::appLanguage))
            refresh();
    });
    refresh();
}

std::optional<QString> EssentialsCard::notice() const
{
    return m_toast && m_toast->message() ? std::optional(m_toast->message()->text) : std::nullopt;
}

void EssentialsCard::refresh()
{
    const bool save = Prefs::saveToVault();
    m_save->setChecked(save);
    m_group->setChecked(Prefs::groupByTopic());
    dim(m_folderRow, save);
    dim(m_groupBlock, save);
    // A field being typed into keeps what the user typed.
    if (!m_folder->hasFocus())
        m_folder->setText(VaultLocation::root().value_or(QString()));
    const QString language
        = Prefs::appLanguage().value_or(LanguageCatalog::defaultSelection(Prefs::systemLanguageCode()));
    const int at = m_language->findData(language);
    if (at >= 0)
        m_language->setCurrentIndex(at);
}

bool EssentialsCard::commitFolder(const QString& path)
{
    if (!namesExistingFolder(path)) {
        warnInaccessible();
        m_folder->setText(VaultLocation::root().value_or(QString()));
        return false;
    }
    UserDefaults::standard().set(key(PrefsKey::vaultFolderPath), VaultLocation::storedForm(path));
    return true;
}

void EssentialsCard::warnInaccessible()
{
    if (!m_toast)
        m_toast = new ToastHost(window());
    m_toast->setMessage(ToastMessage {ToastStyle::warning,
        L10n::string(QStringLiteral("settings.vault_folder.inaccessible_toast"), QStringLiteral("Settings"),
            QStringLiteral("That folder isn't accessible. Pick another."))});
}

void EssentialsCard::chooseVaultFolder()
{
    QFileDialog dialog(window());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept,
        L10n::string(QStringLiteral("settings.vault_folder.choose_panel_prompt"), QStringLiteral("Settings"),
            QStringLiteral("Choose Vault")));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // Dot and dot-dot go; a link in the path stays as chosen.
    const QString path = QDir::cleanPath(dialog.selectedFiles().front());
    const QFileInfo info(path);
    if (info.exists() && info.isDir())
        UserDefaults::standard().set(key(PrefsKey::vaultFolderPath), path);
    else
        warnInaccessible();
}

void EssentialsCard::selectLanguage(const QString& code)
{
    // The catalog's languages only; the speech-model check runs either way.
    if (LanguageCatalog::contains(code)) {
        UserDefaults& defaults = UserDefaults::standard();
        defaults.set(key(PrefsKey::appLanguage), code);
        defaults.set(QStringLiteral("AppleLanguages"), QStringList {code});
    }
    MultilingualModelDownload::applyIfNeeded();
}

} // namespace tollvane
