#include "window/notechrome/NoteTabs.h"

namespace tollvane {

NoteTabs::Tab NoteTabs::Tab::make(Kind kind, const std::optional<QString>& noteID, bool preview)
{
    Tab tab;
    tab.kind = kind;
    tab.noteID = noteID;
    tab.isPreview = preview;
    return tab;
}

bool NoteTabs::sameNote(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

std::optional<qsizetype> NoteTabs::indexOfNote(const QString& id) const
{
    for (qsizetype i = 0; i < tabs.size(); ++i)
        if (tabs[i].noteID && sameNote(*tabs[i].noteID, id))
            return i;
    return std::nullopt;
}

std::optional<qsizetype> NoteTabs::composerIndex() const
{
    for (qsizetype i = 0; i < tabs.size(); ++i)
        if (tabs[i].kind == Kind::newNote)
            return i;
    return std::nullopt;
}

NoteTabs NoteTabs::openInNew(const QString& id) const
{
    NoteTabs out = *this;
    if (const auto i = indexOfNote(id)) {
        out.activeIndex = *i;
        return out;
    }
    out.tabs.append(Tab::make(Kind::note, id));
    out.activeIndex = out.tabs.size() - 1;
    return out;
}

NoteTabs NoteTabs::openInBackground(const QString& id) const
{
    NoteTabs out = *this;
    if (!indexOfNote(id))
        out.tabs.append(Tab::make(Kind::note, id));
    return out;
}

NoteTabs NoteTabs::openReplacing(const QString& id, bool forcePreview) const
{
    NoteTabs out = *this;
    if (const auto i = indexOfNote(id)) {
        out.activeIndex = *i;
        return out;
    }
    Tab& t = out.tabs[activeIndex];
    const bool replaceable = t.kind == Kind::empty || t.kind == Kind::chat || (t.kind == Kind::note && t.isPreview);
    if (replaceable) {
        const bool preview = forcePreview || (t.kind == Kind::note && t.isPreview);
        if (t.noteID && !sameNote(*t.noteID, id)) {
            t.back.append(*t.noteID);
            t.forward.clear();
        }
        t.kind = Kind::note;
        t.noteID = id;
        t.isPreview = preview;
        return out;
    }
    // Not replaceable: its preview flag is false, so a promotion-respecting open inserts a permanent tab.
    out.tabs.insert(activeIndex + 1, Tab::make(Kind::note, id, forcePreview));
    out.activeIndex = activeIndex + 1;
    return out;
}

NoteTabs NoteTabs::openReplacingActive(const QString& id) const { return openReplacing(id, true); }
NoteTabs NoteTabs::openRespectingPromotion(const QString& id) const { return openReplacing(id, false); }

NoteTabs NoteTabs::inserting(const QString& id, qsizetype at) const
{
    NoteTabs out = *this;
    if (const auto i = indexOfNote(id)) {
        out.activeIndex = *i;
        return out;
    }
    const qsizetype p = std::max<qsizetype>(1, std::min<qsizetype>(at, tabs.size()));
    out.tabs.insert(p, Tab::make(Kind::note, id));
    out.activeIndex = p;
    return out;
}

NoteTabs NoteTabs::promote(qsizetype at) const
{
    NoteTabs out = *this;
    if (at >= 0 && at < tabs.size() && tabs[at].isPreview)
        out.tabs[at].isPreview = false;
    return out;
}

NoteTabs NoteTabs::closing(qsizetype at) const
{
    if (at < 0 || at >= tabs.size() || tabs[at].kind == Kind::list)
        return *this;
    NoteTabs out = *this;
    out.tabs.removeAt(at);
    if (at == activeIndex)
        out.activeIndex = std::min<qint64>(at, out.tabs.size() - 1);
    else if (at < activeIndex)
        out.activeIndex = activeIndex - 1;
    return out;
}

NoteTabs NoteTabs::closingMissingNotes(const std::function<bool(const QString&)>& exists) const
{
    NoteTabs out = *this;
    for (qsizetype i = out.tabs.size() - 1; i > 0; --i)
        if (out.tabs[i].kind == Kind::note && out.tabs[i].noteID && !exists(*out.tabs[i].noteID))
            out = out.closing(i);
    for (Tab& tab : out.tabs) {
        tab.back.removeIf([&](const QString& s) { return !exists(s); });
        tab.forward.removeIf([&](const QString& s) { return !exists(s); });
    }
    return out;
}

NoteTabs NoteTabs::closingOthers(qsizetype keeping) const
{
    if (keeping < 0 || keeping >= tabs.size())
        return *this;
    NoteTabs out;
    out.tabs.clear();
    if (tabs[keeping].kind == Kind::list) {
        out.tabs.append(tabs[keeping]);
        out.activeIndex = 0;
        return out;
    }
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        if (i == keeping)
            out.activeIndex = out.tabs.size();
        if (i == keeping || tabs[i].kind == Kind::list)
            out.tabs.append(tabs[i]);
    }
    return out;
}

NoteTabs NoteTabs::moving(qsizetype from, qsizetype to) const
{
    const auto valid = [&](qsizetype i) { return i >= 0 && i < tabs.size(); };
    if (!valid(from) || !valid(to) || from == to || tabs[from].kind == Kind::list || to == 0)
        return *this;
    NoteTabs out = *this;
    const QUuid activeID = tabs[activeIndex].id;
    out.tabs.move(from, to);
    for (qsizetype i = 0; i < out.tabs.size(); ++i)
        if (out.tabs[i].id == activeID)
            out.activeIndex = i;
    return out;
}

NoteTabs NoteTabs::openingNewTab() const
{
    NoteTabs out = *this;
    out.tabs.append(Tab::make(Kind::empty));
    out.activeIndex = out.tabs.size() - 1;
    return out;
}

NoteTabs NoteTabs::openingNewNotePage() const
{
    NoteTabs out = *this;
    if (const auto c = composerIndex()) {
        out.activeIndex = *c;
        return out;
    }
    const Kind kind = tabs[activeIndex].kind;
    if (kind == Kind::list) {
        out.tabs.insert(activeIndex + 1, Tab::make(Kind::newNote));
        out.activeIndex = activeIndex + 1;
    } else if (kind == Kind::empty) {
        out.tabs[activeIndex] = Tab::make(Kind::newNote);
    } else {
        out.tabs.append(Tab::make(Kind::newNote));
        out.activeIndex = out.tabs.size() - 1;
    }
    return out;
}

NoteTabs NoteTabs::resolvingNewNotePage(const QString& id) const
{
    const auto c = composerIndex();
    if (!c)
        return openRespectingPromotion(id);
    NoteTabs out = *this;
    if (const auto k = indexOfNote(id)) {
        out.tabs.removeAt(*c);
        out.activeIndex = *c < *k ? *k - 1 : *k;
        return out;
    }
    out.tabs[*c] = Tab::make(Kind::note, id);
    out.activeIndex = *c;
    return out;
}

NoteTabs NoteTabs::closingNewNotePage() const
{
    if (const auto c = composerIndex())
        return closing(*c);
    return *this;
}

NoteTabs NoteTabs::forgettingDeletedNote(const QString& deleted, const std::optional<QString>& reselecting) const
{
    NoteTabs out = *this;
    Tab& t = out.tabs[activeIndex];
    if (t.noteID && sameNote(*t.noteID, deleted)) {
        if (reselecting) {
            t.kind = Kind::note;
            t.noteID = *reselecting;
            if (!t.back.isEmpty() && sameNote(t.back.last(), *reselecting))
                t.back.removeLast();
        } else {
            Tab blank = Tab::make(Kind::empty);
            blank.back = t.back;
            blank.forward = t.forward;
            t = blank;
        }
    }
    for (Tab& tab : out.tabs) {
        tab.back.removeIf([&](const QString& s) { return sameNote(s, deleted); });
        tab.forward.removeIf([&](const QString& s) { return sameNote(s, deleted); });
    }
    return out;
}

NoteTabs NoteTabs::renamingNote(const QString& from, const QString& to) const
{
    if (sameNote(from, to))
        return *this;
    NoteTabs out = *this;
    const QUuid activeID = tabs[activeIndex].id;
    std::optional<QUuid> keeper;
    if (const auto k = indexOfNote(to))
        keeper = tabs[*k].id;
    bool activeMerged = false;
    for (qsizetype i = 0; i < out.tabs.size();) {
        Tab& t = out.tabs[i];
        if (t.noteID && sameNote(*t.noteID, from)) {
            if (keeper) {
                activeMerged = activeMerged || t.id == activeID;
                out.tabs.removeAt(i);
                continue;
            }
            t.noteID = to;
            keeper = t.id;
        }
        ++i;
    }
    // A step back to the note the tab already shows would go nowhere, so such an entry goes.
    const auto rewrite = [&](QStringList& list, bool showsTo) {
        if (showsTo)
            list.removeIf([&](const QString& s) { return sameNote(s, from); });
        for (QString& s : list)
            if (sameNote(s, from))
                s = to;
    };
    for (Tab& t : out.tabs) {
        const bool showsTo = t.noteID && sameNote(*t.noteID, to);
        rewrite(t.back, showsTo);
        rewrite(t.forward, showsTo);
    }
    const QUuid target = activeMerged ? *keeper : activeID;
    for (qsizetype i = 0; i < out.tabs.size(); ++i)
        if (out.tabs[i].id == target)
            out.activeIndex = i;
    return out;
}

NoteTabs NoteTabs::renamingFolder(const QString& fromDir, const QString& toDir) const
{
    const QString from = fromDir.normalized(QString::NormalizationForm_C) + u'/';
    const QString to = toDir.normalized(QString::NormalizationForm_C) + u'/';
    if (from == to || from.size() < 2)
        return *this;
    QStringList below;
    const auto collect = [&](const QString& id) {
        const QString n = id.normalized(QString::NormalizationForm_C);
        if (n.startsWith(from) && !below.contains(n))
            below.append(n);
    };
    for (const Tab& t : tabs) {
        if (t.noteID)
            collect(*t.noteID);
        for (const QString& s : t.back)
            collect(s);
        for (const QString& s : t.forward)
            collect(s);
    }
    NoteTabs out = *this;
    for (const QString& id : below)
        out = out.renamingNote(id, to + id.mid(from.size()));
    return out;
}

NoteTabs NoteTabs::cycling(int step) const
{
    NoteTabs out = *this;
    const qsizetype count = tabs.size();
    if (count > 0)
        out.activeIndex = ((activeIndex + step) % count + count) % count;
    return out;
}

NoteTabs NoteTabs::activatingKeyNumber(int n) const
{
    if (n < 1)
        return *this;
    NoteTabs out = *this;
    const qsizetype count = tabs.size();
    const qsizetype t = (n == 9 || n > count) ? count : n;
    out.activeIndex = t - 1;
    return out;
}

} // namespace tollvane
