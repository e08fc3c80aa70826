#pragma once
#include "design/ColorScheme.h"

#include <QWidget>

class QLabel;

namespace tollvane {

class VaultEncryptResumeNotice;

// The slim banner over the notes while an interrupted turn-on is finished after an unlock; hidden (taking no room)
// while the notice holds no progress. Main thread.
class VaultEncryptResumeBanner : public QWidget {
    Q_OBJECT
public:
    VaultEncryptResumeBanner(VaultEncryptResumeNotice& notice, ColorScheme scheme, QWidget* parent = nullptr);
    bool isShown() const;
    QString progressText() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void sync();

    VaultEncryptResumeNotice& m_notice;
    ColorScheme m_scheme;
    QLabel* m_progress;
};

} // namespace tollvane
