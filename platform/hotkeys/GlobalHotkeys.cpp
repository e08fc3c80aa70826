#include "platform/hotkeys/GlobalHotkeys.h"

#include "platform/settings/UserDefaults.h"

#include <utility>

namespace tollvane {

namespace {
QString storageKey(const QString& name)
{
    return QStringLiteral("hotkey.") + name;
}
} // namespace

GlobalHotkeys::GlobalHotkeys(UserDefaults& defaults)
    : m_defaults(defaults)
{
}

GlobalHotkeys::~GlobalHotkeys() = default;

void GlobalHotkeys::declare(const QString& name, std::optional<KeyChord> defaultChord, const QString& description)
{
    Entry& entry = m_entries[name];
    entry.defaultChord = defaultChord;
    entry.description = description;
    regrab(name, entry);
}

QString GlobalHotkeys::description(const QString& name) const
{
    const QString text = m_entries.value(name).description;
    return text.isEmpty() ? name : text;
}

bool GlobalHotkeys::isBound(const QString& name) const
{
    const auto it = m_entries.constFind(name);
    return isAvailable() && it != m_entries.constEnd() && it->live && it->failure.isEmpty() && confirmed(name);
}

std::optional<KeyChord> GlobalHotkeys::binding(const QString& name) const
{
    if (const std::optional<QString> stored = m_defaults.string(storageKey(name)))
        return KeyChord::fromString(*stored);
    const auto it = m_entries.constFind(name);
    return it == m_entries.constEnd() ? std::nullopt : it->defaultChord;
}

void GlobalHotkeys::setBinding(const QString& name, std::optional<KeyChord> chord)
{
    m_defaults.set(storageKey(name), chord ? chord->toString() : QString());
    auto it = m_entries.find(name);
    if (it != m_entries.end())
        regrab(name, *it);
    tellWatchers();
}

int GlobalHotkeys::watch(std::function<void()> changed)
{
    m_watchers.insert(++m_watches, std::move(changed));
    return m_watches;
}

void GlobalHotkeys::unwatch(int id)
{
    m_watchers.remove(id);
}

// A watcher may end its own watch or another's while told: each is called from a copy.
void GlobalHotkeys::tellWatchers() const
{
    const QHash<int, std::function<void()>> watchers = m_watchers;
    for (auto it = watchers.cbegin(); it != watchers.cend(); ++it)
        if (m_watchers.contains(it.key()) && it.value())
            it.value()();
}

void GlobalHotkeys::onKeyDown(const QString& name, Action action)
{
    m_entries[name].down = std::move(action);
}
void GlobalHotkeys::onKeyUp(const QString& name, Action action)
{
    m_entries[name].up = std::move(action);
}

QString GlobalHotkeys::failure(const QString& name) const
{
    return m_entries.value(name).failure;
}

QString GlobalHotkeys::applicationChordFailure(const KeyChord& chord)
{
    return QStringLiteral("%1 is a shortcut applications use for themselves: pick one with Alt or the Super key")
        .arg(chord.toString());
}

void GlobalHotkeys::regrab(const QString& name, Entry& entry)
{
    const std::optional<KeyChord> wanted = binding(name);
    if (wanted == entry.live && entry.failure.isEmpty())
        return;
    if (entry.live)
        ungrab(name, *entry.live);
    entry.live.reset();
    entry.held = false;
    entry.failure.clear();
    if (!wanted || !isAvailable())
        return;
    if (wanted->isApplicationChord()) {
        entry.failure = applicationChordFailure(*wanted);
        return;
    }
    // Two names on one chord would both fire; the later declaration loses.
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it.key() != name && it->live == wanted) {
            entry.failure = QStringLiteral("%1 is already the shortcut of \"%2\"").arg(wanted->toString(), it.key());
            return;
        }
    }
    if (const std::optional<QString> refused = grab(name, *wanted)) {
        entry.failure = *refused;
        return;
    }
    entry.live = wanted;
}

void GlobalHotkeys::press(Entry& entry)
{
    if (entry.held)
        return;
    entry.held = true;
    if (entry.down)
        entry.down();
}

void GlobalHotkeys::release(Entry& entry)
{
    if (!entry.held)
        return;
    entry.held = false;
    if (entry.up)
        entry.up();
}

// Each action may change the table (a rebinding from a menu): find the entry, then leave the loop before acting.
void GlobalHotkeys::chordPressed(const KeyChord& chord)
{
    for (Entry& entry : m_entries) {
        if (entry.live == chord)
            return press(entry);
    }
}

void GlobalHotkeys::keyReleased(int key)
{
    for (Entry& entry : m_entries) {
        if (entry.held && entry.live && entry.live->key == key)
            return release(entry);
    }
}

void GlobalHotkeys::namePressed(const QString& name, bool evenOnAnotherKey)
{
    const auto it = m_entries.find(name);
    if (it != m_entries.end() && (it->live || evenOnAnotherKey))
        press(*it);
}

void GlobalHotkeys::nameReleased(const QString& name, bool evenOnAnotherKey)
{
    const auto it = m_entries.find(name);
    if (it != m_entries.end() && (it->live || evenOnAnotherKey))
        release(*it);
}

void GlobalHotkeys::setFailure(const QString& name, const QString& failure)
{
    const auto it = m_entries.find(name);
    if (it == m_entries.end())
        return;
    it->failure = failure;
    if (!failure.isEmpty()) {
        it->live.reset();
        it->held = false;
    }
    tellWatchers();
}

void GlobalHotkeys::clearFailure(const QString& name)
{
    const auto it = m_entries.find(name);
    if (it == m_entries.end() || it->failure.isEmpty())
        return;
    it->failure.clear();
    it->live = binding(name);
    tellWatchers();
}

void GlobalHotkeys::keyboardChanged(const std::function<void()>& reload)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->live)
            ungrab(it.key(), *std::exchange(it->live, std::nullopt));
        it->held = false;
    }
    reload();
    // A chord another layout had no key for may have one now.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        it->failure.clear();
        regrab(it.key(), *it);
    }
    tellWatchers();
}

QStringList GlobalHotkeys::liveNames() const
{
    QStringList names;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it->live)
            names.append(it.key());
    }
    names.sort();
    return names;
}

} // namespace tollvane
