#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace tollvane {

// Where dictated text goes and what the user agrees to, read by the first-run flow and the settings panes. Every
// text is looked up anew on each read (table "Disclosures" unless said otherwise).
struct DisclosureCopy {
    static const QUrl& privacyURL();
    static const QUrl& termsURL();
    // The data-flow sentence of a provider id (exact match); nothing for any other id, the empty one included.
    static std::optional<QString> providerDataFlow(const QString& provider);
    static QStringList cloudCleanupLearnMoreBullets();
    static QString onboardingAnalytics();
};

struct ClaudeInstallLink {
    static const QUrl& url();
};

// The text a user pastes into an assistant to get the Claude Code tool working. Built on every read: it names the
// user's own home folder and the places the resolver looks in. Not localized.
struct ClaudeSetupPrompt {
    static QString text();
    // The fixed install locations the resolver searches after the user's own path setting, for `home`.
    static QStringList installLocations(const QString& home);
};

struct ClaudeNoticeCopy {
    static QString shortText();
    static QString longText();
};

} // namespace tollvane
