#pragma once

namespace apiclient {
class TollvaneAPISession;
}

namespace tollvane {

class AuthService;

// The account's side of the process-wide hooks: the cloud session's access token, refreshed token and signed-in
// state come from the account service, and its sign-in and sign-out identify and reset the analytics user. Every
// hook holds the service weakly; once it is gone the tokens are none and the state false.
struct AuthCloudHooks {
    // The token hooks may be called on any thread: they ask the service on the main thread and answer there.
    static void install(AuthService& service, apiclient::TollvaneAPISession& session);
    // Only the user id goes to analytics: its client carries no user properties.
    static void installAnalytics(AuthService& service);
};

} // namespace tollvane
