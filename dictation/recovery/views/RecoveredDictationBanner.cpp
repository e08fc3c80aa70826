#include "dictation/recovery/views/RecoveredDictationBanner.h"

#include "design/L10n.h"
#include "dictation/recovery/RecoveredDictationBannerModel.h"

#include <QGuiApplication>
#include <QPushButton>

namespace tollvane {

namespace {

QString bannerString(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(english));
}

} // namespace

RecoveredDictationBanner::RecoveredDictationBanner(
    RecoveredDictationBannerModel& model, ColorScheme scheme, QWidget* parent)
    : RecoveryBanner(bannerString("library.recovered_banner.message",
                         "Tollvane quit unexpectedly during a dictation. Your words were saved."),
          scheme, parent)
    , m_model(model)
{
    connect(primaryButton(), &QPushButton::clicked, this, [this] {
        if (const auto record = m_model.pending()) {
            if (m_model.pendingNoteURL())
                m_model.openNote(*record);
            else
                m_model.copyText(*record);
        }
    });
    connect(dismissButton(), &QPushButton::clicked, this, [this] {
        if (const auto record = m_model.pending())
            m_model.acknowledge(*record);
    });
    connect(&m_model, &RecoveredDictationBannerModel::changed, this, &RecoveredDictationBanner::sync);
    // Becoming active again may bring a newer recovery.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_model.refresh();
    });
    sync();
}

void RecoveredDictationBanner::showEvent(QShowEvent* event)
{
    RecoveryBanner::showEvent(event);
    if (m_model.pending())
        m_model.markSeen();
}

void RecoveredDictationBanner::sync()
{
    setVisible(m_model.pending().has_value());
    // A newer recovery shown in a banner that was up already.
    if (isVisible())
        m_model.markSeen();
    primaryButton()->setText(m_model.pendingNoteURL() ? bannerString("library.recovered_banner.open_note", "Open Note")
                                                      : bannerString("library.recovered_banner.copy_text", "Copy Text"));
    primaryButton()->updateGeometry();
}

} // namespace tollvane
