#pragma once
#include "connect/ConnectAICloudModel.h"
#include "design/ColorScheme.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace tollvane {

class ConnectCloudListModel;
class ConnectCloudListView;

// Settings → Connect AI's cloud pane over its model: the blocked card while the cloud cannot work, the loading
// line, else the model's screen (the app picker with the connected apps and the privacy card, the key form, the
// key shown once, the coming-soon screen, the ChatGPT connector). It keeps nothing of its own: every change of the
// model redraws it on the next turn of the event loop, and every control writes the model or calls one of its
// operations. It reloads the grants quietly when it shows and when its window becomes active again, and hosts the
// one revoke confirmation. Main thread.
class ConnectAICloudPane : public QWidget {
    Q_OBJECT
public:
    ConnectAICloudPane(ConnectAICloudModel* model, ColorScheme scheme, std::function<void()> onSignIn,
        std::function<void()> onRetry, QWidget* parent = nullptr);

    ConnectAICloudModel* model() const { return m_model; }
    // The revoke confirmation on screen, or null.
    QMessageBox* revokeBox() const { return m_revokeBox; }
    // Draws the model now rather than on the next turn.
    void redraw();

    // Step texts' inline Markdown as rich text; the text as it stands when the reader gives nothing.
    static QString markdown(const QString& text, bool* rich = nullptr);
    static QList<QList<ConnectClient>> pairs(const QList<ConnectClient>& clients);
    static QString initials(const QString& name);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRedraw();
    void syncRevokeBox();
    void backToAllApps();
    QWidget* build();
    void makeLists();
    QList<QWidget*> listViews() const;

    // A list kept across drawings: a model change updates its rows, not a new list.
    struct CloudList {
        ConnectCloudListModel* model = nullptr;
        QPointer<ConnectCloudListView> view;
    };
    QList<CloudList> m_tileLists; // one a picker group
    CloudList m_connectedList;
    CloudList m_chatList;

    QPointer<ConnectAICloudModel> m_model;
    ColorScheme m_scheme;
    std::function<void()> m_onSignIn;
    std::function<void()> m_onRetry;
    QVBoxLayout* m_column = nullptr;
    QPointer<QWidget> m_content;
    QPointer<QMessageBox> m_revokeBox;
    QPointer<QWidget> m_watchedWindow;
    bool m_redrawPending = false;
};

} // namespace tollvane
