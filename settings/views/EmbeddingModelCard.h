#pragma once
#include "design/ColorScheme.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace tollvane {

class EmbeddingModelOffer;

// The AI model pane's block for searching notes by meaning: what it needs (the embedding model, its size, that it
// downloads once and then works offline), where the model stands, and Download, Cancel or Retry through the offer.
// Main thread.
class EmbeddingModelCard : public QWidget {
    Q_OBJECT
public:
    explicit EmbeddingModelCard(ColorScheme scheme, EmbeddingModelOffer& offer, QWidget* parent = nullptr);

    QLabel* stateCaption() const { return m_state; }
    QPushButton* actionButton() const { return m_action; }

private:
    void refresh();

    EmbeddingModelOffer& m_offer;
    QLabel* m_state = nullptr;
    QPushButton* m_action = nullptr;
};

} // namespace tollvane
