#pragma once
#include "design/ColorScheme.h"

#include <QWidget>

class QPushButton;

namespace tollvane {

class VaultHeldNoticeModel;

// The slim banner over the notes saying that sealed phone notes were held back from this plaintext vault; hidden
// (taking no room) unless its model says to show it. Owns its model. Main thread.
class VaultHeldNoticeBanner : public QWidget {
    Q_OBJECT
public:
    explicit VaultHeldNoticeBanner(ColorScheme scheme, QWidget* parent = nullptr);
    VaultHeldNoticeModel& model() const { return *m_model; }
    QPushButton* dismissButton() const { return m_dismiss; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void sync();

    VaultHeldNoticeModel* m_model;
    QPushButton* m_dismiss;
    ColorScheme m_scheme;
};

} // namespace tollvane
