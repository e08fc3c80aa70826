#include "meetings/recovery/views/RecoveredMeetingBannerView.h"

#include "design/L10n.h"
#include "meetings/recovery/RecoveredMeetingBanner.h"

#include <QLabel>
#include <QPushButton>

namespace tollvane {

RecoveredMeetingBannerView::RecoveredMeetingBannerView(
    RecoveredMeetingBannerModel& model, ColorScheme scheme, QWidget* parent)
    : RecoveryBanner(L10n::string(QStringLiteral("library.recovered_meeting_banner.message"), QStringLiteral("Library"),
                         QStringLiteral("Tollvane quit during a meeting. Its note was saved from what was recorded.")),
          scheme, parent)
    , m_model(model)
{
    openButton()->setText(L10n::string(
        QStringLiteral("library.recovered_banner.open_note"), QStringLiteral("Library"), QStringLiteral("Open Note")));
    connect(openButton(), &QPushButton::clicked, &m_model, &RecoveredMeetingBannerModel::openNote);
    connect(dismissButton(), &QPushButton::clicked, &m_model, &RecoveredMeetingBannerModel::dismiss);
    connect(&m_model, &RecoveredMeetingBannerModel::changed, this, &RecoveredMeetingBannerView::sync);
    sync();
}

void RecoveredMeetingBannerView::sync()
{
    const std::optional<RecoveredMeetingBannerModel::Offer>& pending = m_model.pending();
    if (pending)
        messageLabel()->setText(pending->quitDuringMeeting
                ? L10n::string(QStringLiteral("library.recovered_meeting_banner.message"), QStringLiteral("Library"),
                      QStringLiteral("Tollvane quit during a meeting. Its note was saved from what was recorded."))
                : L10n::string(QStringLiteral("library.recovered_meeting_banner.kept_message"),
                      QStringLiteral("Library"),
                      QStringLiteral("A meeting's note couldn't be written when it ended. It has been saved now.")));
    setVisible(pending.has_value());
}

} // namespace tollvane
