#pragma once
#include "accounts/AuthService.h"
#include "design/ColorScheme.h"
#include "diagnostics/FeedbackKind.h"
#include "settings/SettingsPane.h"
#include "settings/SettingsSheetSessions.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tollvane {

class SettingsPageState;

// The sheet in which the user reads the exact bundle a problem report uploads, says what happened, and sends it.
// Nothing leaves the machine before Send. A sent report closes the sheet 0.9 s later; a failed one keeps it open
// with the description, so Send tries again with the same bundle. Main thread.
class ReportProblemSheet : public QDialog {
    Q_OBJECT
public:
    using Phase = SettingsSendState;
    // Sends the description; answers whether the report went out.
    using OnSend = std::function<void(const QString& description, std::function<void(bool)> answer)>;
    static constexpr int closeAfterSuccessMs = 900;

    ReportProblemSheet(QString bundleText, OnSend onSend, ColorScheme scheme, QWidget* parent = nullptr);

    Phase phase() const { return m_phase; }
    QString bundleText() const { return m_bundleText; }
    QPlainTextEdit* bundleViewer() const { return m_viewer; }
    QPlainTextEdit* descriptionField() const { return m_description; }
    QLabel* statusLabel() const { return m_status; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* cancelButton() const { return m_cancel; }
    void send();

private:
    void setPhase(Phase phase);

    QString m_bundleText;
    OnSend m_onSend;
    ColorScheme m_scheme;
    Phase m_phase = Phase::idle;
    QPlainTextEdit* m_viewer;
    QPlainTextEdit* m_description;
    QLabel* m_status;
    QPushButton* m_cancel;
    QPushButton* m_send;
};

// The support pane: feedback or a feature request for a signed-in user, a problem report reviewed in its sheet,
// and the credits of the models this build ships. Signed out, every control is disabled and a hint says why.
// Main thread.
class SupportCard : public QWidget {
    Q_OBJECT
public:
    // `auth` may be null: nobody can sign in then.
    SupportCard(AuthService* auth, ColorScheme scheme, QWidget* parent = nullptr);

    static QStringList modelCredits();

    FeedbackKind feedbackKind() const { return m_kind; }
    QPushButton* kindButton(FeedbackKind kind) const;
    QPlainTextEdit* messageField() const { return m_message; }
    QLabel* counterLabel() const { return m_counter; }
    QPushButton* sendButton() const { return m_send; }
    QLabel* statusLabel() const { return m_status; }
    QPushButton* reportButton() const { return m_report; }
    QList<QLabel*> signInHints() const { return {m_hintForm, m_hintReport}; }
    ReportProblemSheet* reportSheet() const { return m_sheet; }
    SettingsSendState feedbackState() const;

    void sendFeedback();
    // Builds the bundle now and opens the sheet over it.
    void openReport();

private:
    SettingsPageState& pageState();
    void refresh();
    void messageEdited();

    QPointer<AuthService> m_auth;
    ColorScheme m_scheme;
    FeedbackKind m_kind = FeedbackKind::feedback;
    SettingsPageState* m_ownState = nullptr; // when no settings page holds the card
    QPushButton* m_feedbackKind;
    QPushButton* m_featureKind;
    QPlainTextEdit* m_message;
    QLabel* m_counter;
    QPushButton* m_send;
    QLabel* m_status;
    QLabel* m_hintForm;
    QPushButton* m_report;
    QLabel* m_hintReport;
    QPointer<ReportProblemSheet> m_sheet;
    bool m_clearing = false;
};

// The advanced pane: its heading alone.
class AdvancedCard : public QWidget {
    Q_OBJECT
public:
    explicit AdvancedCard(ColorScheme scheme, QWidget* parent = nullptr);
};

class SupportSettingsPane : public SettingsPane {
public:
    explicit SupportSettingsPane(ColorScheme scheme)
        : m_scheme(scheme)
    {
    }
    QString id() const override { return QStringLiteral("support"); }
    SettingsSection section() const override { return SettingsSection::support; }
    QString railTitle() const override { return SettingsSections::title(section()); }
    QString railIcon() const override { return SettingsSections::systemImage(section()); }
    QWidget* createWidget(QWidget* parent) override;

private:
    ColorScheme m_scheme;
};

class AdvancedSettingsPane : public SettingsPane {
public:
    explicit AdvancedSettingsPane(ColorScheme scheme)
        : m_scheme(scheme)
    {
    }
    QString id() const override { return QStringLiteral("advanced"); }
    SettingsSection section() const override { return SettingsSection::advanced; }
    QString railTitle() const override { return SettingsSections::title(section()); }
    QString railIcon() const override { return SettingsSections::systemImage(section()); }
    QWidget* createWidget(QWidget* parent) override { return new AdvancedCard(m_scheme, parent); }

private:
    ColorScheme m_scheme;
};

} // namespace tollvane
