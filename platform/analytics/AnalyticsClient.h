#pragma once
#include <QMap>
#include <QString>
#include <QUrl>

namespace tollvane {

// The product-analytics client, with the calls the analytics facade makes. Events are names with flat text
// properties; the only identity is an opaque user id (no profile properties exist, so nothing like an e-mail
// address can be attached). Calls may come from any thread.
class AnalyticsClient {
public:
    struct Configuration {
        QString projectKey;
        QUrl host; // where batches are sent; nothing is sent without one
        bool optOut = false;
        bool captureApplicationLifecycleEvents = false;
    };

    virtual ~AnalyticsClient() = default;

    virtual void setup(const Configuration& configuration) = 0;
    // Dropped while opted out.
    virtual void capture(const QString& event, const QMap<QString, QString>& properties) = 0;
    // Later events are sent under this id instead of the anonymous one. There is deliberately no way to attach
    // properties to the user: nothing about the person (an e-mail address, a name) can reach the client.
    virtual void identify(const QString& distinctId) = 0;
    // Forgets the identified user (sign-out): later events go under a fresh anonymous id.
    virtual void reset() = 0;
    virtual void optOut() = 0;
    virtual void optIn() = 0;
    virtual bool isOptedOut() const = 0;
    // Sends what is queued (when there is a host to send to).
    virtual void flush() = 0;
};

} // namespace tollvane
