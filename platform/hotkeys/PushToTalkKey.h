#pragma once
#include <QString>
#include <functional>
#include <memory>

namespace tollvane {

// The hold-to-talk key: the right Alt key (where the Mac has right Option), seen whichever application has the
// focus, without taking it from that application. Main thread only; the handler runs on the main thread.
class PushToTalkKey {
public:
    // `down` is true while right Alt is held; `controlHeld` says whether a Ctrl key was down with it.
    using Handler = std::function<void(bool down, bool controlHeld)>;
    // Another key went down while right Alt was held (an AltGr character, a shortcut): the hold was not
    // push-to-talk. No release is reported for that hold.
    using ChordHandler = std::function<void()>;

    virtual ~PushToTalkKey() = default;
    virtual bool isAvailable() const = 0;
    virtual QString unavailableReason() const = 0;
    // Installs the handler; it sees every press and release of the key (repeats are not reported).
    virtual void start(Handler handler) = 0;
    // Where the layout types AltGr on the key, each AltGr character is a hold of it: only a hold with no other key,
    // past `altGrAloneMs`, talks.
    virtual bool talksOnAltGr() const { return false; }
    static constexpr int altGrAloneMs = 300;
    void onChord(ChordHandler handler) { m_chord = std::move(handler); }
    // The user's keyboard layout changed what the key types (right Alt or AltGr) or whether it has one; the handler
    // runs after the key follows it.
    void onLayoutChanged(std::function<void()> handler) { m_layout = std::move(handler); }

    static std::unique_ptr<PushToTalkKey> createForSession();

protected:
    void chorded() const
    {
        if (m_chord)
            m_chord();
    }
    void layoutChanged() const
    {
        if (m_layout)
            m_layout();
    }

private:
    ChordHandler m_chord;
    std::function<void()> m_layout;
};

} // namespace tollvane
