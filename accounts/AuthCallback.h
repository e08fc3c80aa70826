#pragma once
#include <QString>
#include <QUrl>
#include <optional>

namespace tollvane {

// Sign-in callbacks: "tollvane://auth-callback?code=…" (or the working name's scheme), which the maker's web
// callback page opens once the backend has checked an e-mailed link or a Google sign-in.
struct AuthCallback {
    // Scheme "tollvane" or "marrowbeck" and host "auth-callback", in any case; query and fragment unexamined.
    static bool isAuthCallback(const QUrl& url);

    // What a callback carries, read only once it is known to be one.
    struct Contents {
        enum class Kind { code, error, tokens, nothing };
        Kind kind = Kind::nothing;
        QString code; // code
    };
    // Tokens in the query or the fragment are their own kind: such a link is refused, never applied.
    static Contents read(const QUrl& url);

    // The address every sign-in asks the backend to return to: "https://<web host>/auth/callback"; nothing when
    // no web address is set.
    static std::optional<QUrl> redirectURL(const QString& webAddress);
};

// The e-mail rule: after trimming and lower-casing, one "@", text on both sides, and a domain with a "." that
// neither starts nor ends it.
struct AuthValidation {
    static QString normalized(const QString& email) { return email.trimmed().toLower(); }
    static bool isValidEmail(const QString& email);
};

} // namespace tollvane
