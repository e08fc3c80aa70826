#pragma once
#include "dictation/bar/BarState.h"

#include <QDateTime>
#include <QObject>
#include <optional>

namespace tollvane {

// What the bar's views draw. The bar controller writes it, the dictation controller writes `localBadge`, the
// views and the menu's status section read it and redraw on `changed`. Main thread only.
class BarModel : public QObject {
    Q_OBJECT
public:
    explicit BarModel(QObject* parent = nullptr);

    const BarState& state() const { return m_state; }
    const QString& text() const { return m_text; }
    // Nothing changes the level today, so the wave bars swing around their resting height.
    double level() const { return m_level; }
    const std::optional<QDateTime>& startedAt() const { return m_startedAt; }
    bool localBadge() const { return m_localBadge; }
    HUDPresentation presentation() const { return m_presentation; }
    // What the idle pill offers: a verb and the key it names ("Hold" and "Right Alt"); where the session has no
    // hold-to-talk, the shortcut ("Press", "Ctrl+Alt+Y") or nothing but the bar itself ("Click", no key).
    QString talkVerb() const { return m_talkVerb; }
    QString talkKey() const { return m_talkKey; }
    void setTalkHint(const QString& verb, const QString& key);

    void setState(const BarState& state);
    void setText(const QString& text);
    void setLevel(double level);
    void setStartedAt(const std::optional<QDateTime>& startedAt);
    void setLocalBadge(bool on);
    void setPresentation(HUDPresentation presentation);

signals:
    // Any field changed.
    void changed();

private:
    BarState m_state;
    QString m_text;
    double m_level = 0;
    std::optional<QDateTime> m_startedAt;
    bool m_localBadge = false;
    HUDPresentation m_presentation = HUDPresentation::expanded;
    QString m_talkVerb; // empty: "Hold" with right Alt
    QString m_talkKey;
};

} // namespace tollvane
