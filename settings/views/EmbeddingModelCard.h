#pragma once
#include "design/ColorScheme.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace tollvane {

class EmbeddingModelOffer;

// The AI model pane's block for the notes' index by meaning: what it needs (the embedding model, its size, that it
// downloads once and then works offline), where the model stands, Download, Cancel or Retry through the offer when
// it has an address, and "Choose file…" for a model file the user has. Main thread.
class EmbeddingModelCard : public QWidget {
    Q_OBJECT
public:
    explicit EmbeddingModelCard(ColorScheme scheme, EmbeddingModelOffer& offer, QWidget* parent = nullptr);

    QLabel* stateCaption() const { return m_state; }
    QPushButton* actionButton() const { return m_action; }
    QPushButton* chooseButton() const { return m_choose; }
    // The file picker (a test's stand-in); none when the user cancelled.
    std::function<std::optional<QString>()> pickFile;

    // "12 MB", and one decimal below 10 MB ("0.8 MB").
    static QString megabytes(quint64 bytes);

private:
    void refresh();

    EmbeddingModelOffer& m_offer;
    QLabel* m_need = nullptr;
    QLabel* m_state = nullptr;
    QPushButton* m_action = nullptr;
    QPushButton* m_choose = nullptr;
};

} // namespace tollvane
