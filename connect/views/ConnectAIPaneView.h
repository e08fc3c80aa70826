#pragma once
#include "connect/SecondBrainDoorRecords.h"
#include "design/ColorScheme.h"

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tollvane {

struct ConnectAIPaneModel {
    struct Content {
        QString snippet;
        QList<SecondBrainDoorClientRowPresentation::Row> clients;
        bool operator==(const Content&) const = default;
    };
    static QStringList steps();
};

// The agent-door pane of Settings → Connect AI: the agent prompt with its copy button, three steps, and the door's
// clients, each with Revoke. It shows what it is given and reports the two actions; the copying and the revoking
// are the host's. "Copied" stays until the snippet changes. Main thread.
class ConnectAIPaneView : public QWidget {
    Q_OBJECT
public:
    ConnectAIPaneView(ConnectAIPaneModel::Content content, std::function<void(const QString&)> onCopy,
        std::function<void(const QString&)> onRevoke, ColorScheme scheme, QWidget* parent = nullptr);

    void setContent(ConnectAIPaneModel::Content content);
    const ConnectAIPaneModel::Content& content() const { return m_content; }
    bool copied() const { return m_copied; }
    QPushButton* copyButton() const { return m_copy; }
    // The Revoke button of a client row, or null.
    QPushButton* revokeButton(const QString& clientID) const;

private:
    void rebuildClients();
    void refreshCopyButton();

    ConnectAIPaneModel::Content m_content;
    std::function<void(const QString&)> m_onCopy;
    std::function<void(const QString&)> m_onRevoke;
    ColorScheme m_scheme;
    bool m_copied = false;
    QLabel* m_snippet = nullptr;
    QPushButton* m_copy = nullptr;
    QWidget* m_clientsSection = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QScrollArea* m_rowsScroll = nullptr;
};

// The pane over the process's door, for the Connect AI pane's slot: none while the door is closed. It follows the
// door's registry and copies the prompt to the pasteboard; Revoke denies the client.
QWidget* makeAgentDoorPane(QWidget* parent);

} // namespace tollvane
