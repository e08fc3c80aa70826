#pragma once
#include <QString>
#include <QUuid>
#include <optional>

namespace tollvane {

// What presents each of the settings page's larger sheets: a value made with a fresh id at every request, so a
// second request with the same content is a new presentation. The page holds each in an optional; setting it
// presents the sheet, the sheet closing clears it.
struct MeetingTemplateEditorSession {
    QUuid id = QUuid::createUuid();
    std::optional<QString> templateId; // none: the editor makes a new template
    bool operator==(const MeetingTemplateEditorSession&) const = default;
};

struct ReportProblemSession {
    QUuid id = QUuid::createUuid();
    QString bundleText; // the diagnostic bundle the user reviews and sends
    bool operator==(const ReportProblemSession&) const = default;
};

struct PairingSheetSession {
    QUuid id = QUuid::createUuid();
    bool operator==(const PairingSheetSession&) const = default;
};

// The support card's feedback form.
enum class SettingsSendState { idle, sending, success, failure };

} // namespace tollvane
