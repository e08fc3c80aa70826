#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;

namespace tollvane {

// The update check over an appcast-style feed: an RSS document whose items each carry an <enclosure> with a
// "version" attribute (and optionally "shortVersionString", the version for display). The newest item wins.
// Nothing is downloaded or installed: on Linux the package manager installs. Main thread only.
class UpdateFeed : public QObject {
    Q_OBJECT
public:
    struct Item {
        QString version; // the version for display
        QUrl link; // the item's enclosure or link, shown to the user
        bool operator==(const Item&) const = default;
    };
    // The framework-style error codes the updater model sorts aborts by.
    static constexpr int errorFeedUnreachable = 1002;
    static constexpr int errorFeedUnreadable = 1003;

    // `currentVersion`: the running version; only a newer item is found.
    UpdateFeed(QUrl address, QString currentVersion, QObject* parent = nullptr);
    const QUrl& address() const { return m_address; }

    // One check; exactly one of found, notFound or failed follows, then finished.
    void check();
    bool isChecking() const { return m_checking; }

    // The newest item of a feed document (by its version); none for a feed without versioned items. An
    // unreadable document is an error.
    struct Parsed {
        std::optional<Item> newest;
        QString error;
        QString newestVersionNumber; // the machine version of `newest`
    };
    static Parsed parse(const QByteArray& document);

signals:
    void found(const tollvane::UpdateFeed::Item& item);
    void notFound();
    void failed(int code, const QString& message);
    void finished();

private:
    QUrl m_address;
    QString m_currentVersion;
    QNetworkAccessManager* m_network;
    bool m_checking = false;
};

} // namespace tollvane
