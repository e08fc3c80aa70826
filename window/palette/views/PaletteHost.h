#pragma once
#include "window/palette/PalettePresentation.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace tollvane {

// Shows the palette over its parent while the presentation is open, built anew by `content` on every open (and
// when the intent switches while open), so its search state starts fresh; removed when the palette closes.
// Pages that need only the open flag connect to PalettePresentation::isOpenChanged.
class PaletteHost : public QObject {
    Q_OBJECT
public:
    using Content = std::function<QWidget*(PaletteIntent intent, QWidget* parent)>;
    PaletteHost(PalettePresentation& presentation, QWidget* overlayParent, Content content);
    ~PaletteHost() override;
    QWidget* content() const { return m_content; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();

    PalettePresentation& m_presentation;
    QPointer<QWidget> m_parent;
    Content m_factory;
    QPointer<QWidget> m_content;
    PaletteIntent m_builtFor = PaletteIntent::open;
};

} // namespace tollvane
