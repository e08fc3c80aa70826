#pragma once
#include "platform/hotkeys/GlobalHotkeys.h"
#include "platform/hotkeys/PushToTalkKey.h"

#include <QList>

namespace tollvane {

// Doubles for tests of what the keys drive: chords are "pressed" by the test; `taken` chords refuse the grab.
class MemoryGlobalHotkeys final : public GlobalHotkeys {
public:
    explicit MemoryGlobalHotkeys(UserDefaults& defaults)
        : GlobalHotkeys(defaults)
    {
    }
    bool isAvailable() const override { return available; }
    QString unavailableReason() const override { return available ? QString() : QStringLiteral("no grabs here"); }
    void press(const KeyChord& chord) { chordPressed(chord); }
    // The desktop's later word on a grab, as a portal's answer comes.
    void refuseLater(const QString& name, const QString& failure) { setFailure(name, failure); }

    bool available = true; // false: a desktop where no global shortcut reaches the application
    void release(int key) { keyReleased(key); }

    QList<KeyChord> grabbed;
    QList<KeyChord> taken;

protected:
    std::optional<QString> grab(const QString&, const KeyChord& chord) override
    {
        if (taken.contains(chord))
            return QStringLiteral("%1 is taken by another application").arg(chord.toString());
        grabbed.append(chord);
        return std::nullopt;
    }
    void ungrab(const QString&, const KeyChord& chord) override { grabbed.removeAll(chord); }
};

class MemoryPushToTalkKey final : public PushToTalkKey {
public:
    bool isAvailable() const override { return true; }
    QString unavailableReason() const override { return {}; }
    void start(Handler handler) override { m_handler = std::move(handler); }
    void send(bool down, bool controlHeld)
    {
        if (m_handler)
            m_handler(down, controlHeld);
    }
    void sendChord() const { chorded(); }

private:
    Handler m_handler;
};

} // namespace tollvane
