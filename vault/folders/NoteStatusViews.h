#pragma once
#include "design/ColorScheme.h"
#include "vault/folders/NoteStatus.h"

#include <QColor>
#include <QComboBox>
#include <QWidget>

namespace tollvane {

// The visuals every status view shares: the dot colours and the colour of error texts.
QColor noteStatusDotColor(NoteStatusColor color, ColorScheme scheme);
QColor dangerColor(ColorScheme scheme);

// A filled 8-point circle in a status colour, hidden from accessibility.
class NoteStatusDot : public QWidget {
    Q_OBJECT
public:
    explicit NoteStatusDot(NoteStatusColor color, ColorScheme scheme, QWidget* parent = nullptr);
    void setColor(NoteStatusColor color);
    NoteStatusColor color() const { return m_color; }
    QColor fill() const { return noteStatusDotColor(m_color, m_scheme); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NoteStatusColor m_color;
    ColorScheme m_scheme;
};

// The pop-up of the six colours by title; `label` is its accessibility label.
class NoteStatusColorPicker : public QComboBox {
    Q_OBJECT
public:
    NoteStatusColorPicker(const QString& label, NoteStatusColor color, QWidget* parent = nullptr);
    NoteStatusColor color() const;
    void setColor(NoteStatusColor color);

signals:
    void colorChosen(NoteStatusColor color);
};

} // namespace tollvane
