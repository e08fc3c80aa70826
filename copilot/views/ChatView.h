#pragma once
#include "design/ColorScheme.h"
#include "vault/VaultDoc.h"

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tollvane {

class ChatController;

// The ask-your-notes page: the conversation of the shared chat with each answer's cited notes as chips that open
// the note, the input with Send, and, when the chat cannot run, a gate that says why. Every text from the
// conversation is shown as plain text. Main thread.
class ChatView : public QWidget {
    Q_OBJECT
public:
    ChatView(ChatController& controller, ColorScheme scheme, std::function<VaultDocs()> docs,
        std::function<void(const QString& path)> openNote, QWidget* parent = nullptr);

    QLineEdit* input() const { return m_input; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* clearButton() const { return m_clear; }
    QLabel* gateReason() const { return m_gateReason; }
    QLabel* localNotice() const { return m_notice; }
    bool isGated() const;
    // The chips under the answers, in order.
    QList<QPushButton*> sourceChips() const;
    void send();

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();
    void rebuildMessages();

    ChatController& m_controller;
    ColorScheme m_scheme;
    std::function<VaultDocs()> m_docs;
    std::function<void(const QString&)> m_openNote;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_gateReason = nullptr;
    QWidget* m_toolbar = nullptr;
    QPushButton* m_clear = nullptr;
    QStackedWidget* m_body = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QLabel* m_notice = nullptr;
    QLineEdit* m_input = nullptr;
    QPushButton* m_send = nullptr;
};

} // namespace tollvane
