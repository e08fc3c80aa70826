#include "speech/EngineSettingsControl.h"

#include "design/L10n.h"
#include "platform/settings/UserDefaults.h"
#include "speech/KlavonModelController.h"
#include "speech/TranscriptionEngine.h"

#include <QComboBox>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace tollvane {

namespace {

const QString kTable = QStringLiteral("Library");

QString whisperName()
{
    return QString::fromLatin1(TranscriptionEngineToken::whisperDisplayName);
}

} // namespace

TranscriptionEngineSettingsControl::TranscriptionEngineSettingsControl(QWidget* parent)
    : TranscriptionEngineSettingsControl(UserDefaults::standard(), KlavonModelController::shared(), parent)
{
}

TranscriptionEngineSettingsControl::TranscriptionEngineSettingsControl(
    UserDefaults& defaults, KlavonModelController& model, QWidget* parent)
    : QWidget(parent)
    , m_defaults(defaults)
    , m_model(model)
    , m_menu(new QComboBox(this))
    , m_caption(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_menu->addItem(QString(), QString::fromLatin1(TranscriptionEngineToken::klavon2));
    m_menu->addItem(L10n::string(QStringLiteral("library.transcription_engine.whisper"), kTable, whisperName()),
        QString::fromLatin1(TranscriptionEngineToken::whisper));
    layout->addWidget(m_menu, 0, Qt::AlignLeft);

    QFont small = m_caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_caption->setFont(small);
    m_caption->setForegroundRole(QPalette::PlaceholderText);
    m_caption->setWordWrap(true);
    // The caption wraps to the column's width and takes the height of its lines.
    layout->addWidget(m_caption);

    connect(m_menu, &QComboBox::activated, this, [this](int index) {
        m_defaults.set(QString::fromLatin1(TranscriptionEngineToken::preferenceKey), m_menu->itemData(index));
        reload();
    });
    connect(&m_model, &KlavonModelController::stateChanged, this, [this] { reload(); });
    // A write from elsewhere (another window, a migration) shows here too.
    QPointer<TranscriptionEngineSettingsControl> self(this);
    m_observer = NotificationObservation(
        QString::fromLatin1(UserDefaults::didChangeNotification),
        [self](const Notification&) {
            QMetaObject::invokeMethod(self, [self] {
                if (self)
                    self->reload();
            });
        },
        &m_defaults);
    reload();
}

void TranscriptionEngineSettingsControl::reload()
{
    const QString stored = m_defaults.string(QString::fromLatin1(TranscriptionEngineToken::preferenceKey))
                               .value_or(QString::fromLatin1(TranscriptionEngineToken::klavon2));
    const bool whisper = stored == QLatin1String(TranscriptionEngineToken::whisper);
    // Without its model the in-house engine cannot be had: its option is offered as unavailable, not recommended,
    // and the menu shows the engine that decodes, as the caption says. What is stored stays as it is, for a copy
    // that has the model.
    const bool usable = m_model.state() == KlavonModelState::ready;
    m_menu->setItemText(0,
        usable ? L10n::string(
            QStringLiteral("library.transcription_engine.klavon"), kTable, QStringLiteral("Klavon-2 (recommended)"))
               : L10n::string(QStringLiteral("library.transcription_engine.klavon_unavailable"), kTable,
                   QStringLiteral("Klavon-2 (unavailable)")));
    if (auto* items = qobject_cast<QStandardItemModel*>(m_menu->model()))
        items->item(0)->setEnabled(usable);
    // A value that is neither token selects no option but is treated as the in-house engine.
    m_menu->setCurrentIndex(usable ? m_menu->findData(stored) : 1);
    m_caption->setVisible(!whisper);
    switch (m_model.state()) {
    case KlavonModelState::ready:
        m_caption->setText(L10n::string(QStringLiteral("library.transcription_engine.status_ready"), kTable,
            QStringLiteral("Klavon-2 is ready on this Mac.")));
        break;
    case KlavonModelState::missing:
        m_caption->setText(L10n::string(QStringLiteral("library.transcription_engine.status_missing"), kTable,
            QStringLiteral(
                "Klavon-2 is not in this copy of Tollvane. Dictation and meetings use the voice model below.")));
        break;
    case KlavonModelState::damaged:
        m_caption->setText(L10n::string(QStringLiteral("library.transcription_engine.status_damaged"), kTable,
            QStringLiteral("Klavon-2 in this copy of Tollvane is damaged. Dictation and meetings use the voice model "
                           "below.")));
        break;
    }
}

} // namespace tollvane
