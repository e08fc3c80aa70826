#include "window/notepage/LiveDraftAutosave.h"
#include "platform/files/AtomicFile.h"
#include "window/notechrome/NoteFooterStats.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tollvane {

void LiveDraftAutosave::schedule()
{
    if (m_hooks.clearRefusal)
        m_hooks.clearRefusal();
    if (!m_hooks.mayWrite || !m_hooks.mayWrite())
        return;
    if (m_hooks.promoteActiveTab)
        m_hooks.promoteActiveTab();
    m_wait.restart([this] {
        if (!m_hooks.mayWrite || !m_hooks.mayWrite())
            return;
        ++m_saves;
        if (m_hooks.save)
            m_hooks.save();
    });
}

AutoSaveNoticeList::~AutoSaveNoticeList()
{
    for (const auto token : std::as_const(m_expiry))
        m_clock.cancel(token);
}

void AutoSaveNoticeList::present(const std::optional<AutoSaveRefusalNotice::Notice>& notice)
{
    if (!notice)
        return;
    const QList<AutoSaveRefusalNotice::Notice> next = AutoSaveRefusalNotice::appending(*notice, m_notices);
    if (next == m_notices)
        return; // already shown: its own expiry stands
    set(next);
    const QString id = notice->id();
    m_expiry.insert(id, m_clock.after(lifetimeMs, [this, id] {
        m_expiry.remove(id);
        set(AutoSaveRefusalNotice::removing(id, m_notices));
    }));
}

void AutoSaveNoticeList::dismiss(const QString& id)
{
    set(AutoSaveRefusalNotice::removing(id, m_notices));
}

void AutoSaveNoticeList::clearNote(const QString& noteTitle)
{
    QList<AutoSaveRefusalNotice::Notice> next = m_notices;
    next.removeIf([&](const AutoSaveRefusalNotice::Notice& n) { return n.noteTitle == noteTitle; });
    set(std::move(next));
}

void AutoSaveNoticeList::set(QList<AutoSaveRefusalNotice::Notice> next)
{
    // A card that leaves takes its timer with it.
    for (const auto& old : std::as_const(m_notices)) {
        const QString id = old.id();
        const bool stays = std::any_of(next.begin(), next.end(), [&](const auto& n) { return n.id() == id; });
        if (!stays && m_expiry.contains(id))
            m_clock.cancel(m_expiry.take(id));
    }
    if (next == m_notices)
        return;
    m_notices = std::move(next);
    if (onChange)
        onChange();
}

namespace {

std::optional<NoteSaveResultPolicy::Refusal> refusalFromRaw(const QString& raw)
{
    using R = NoteSaveResultPolicy::Refusal;
    for (const R r :
        {R::wrongNote, R::tooMuchRemoved, R::writeFailed, R::noNoteOpen, R::unreadable, R::externalConflict})
        if (NoteSaveResultPolicy::toRaw(r) == raw)
            return r;
    return std::nullopt;
}

bool samePath(const QString& a, const QString& b)
{
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace

UnsavedDraftStore::UnsavedDraftStore(QString dir, LiveDraftRecovery::Write write, Transform open)
    : m_dir(std::move(dir))
    , m_write(std::move(write))
    , m_open(std::move(open))
{
}

QString UnsavedDraftStore::filePath() const
{
    return QDir(m_dir).filePath(QString::fromLatin1(fileName));
}

QByteArray UnsavedDraftStore::encode(const QList<Draft>& drafts)
{
    QJsonArray list;
    for (const Draft& d : drafts) {
        QJsonObject o {{"notePath", d.notePath}, {"title", d.title}, {"tags", QJsonArray::fromStringList(d.tags)},
            {"body", d.body}, {"refusal", NoteSaveResultPolicy::toRaw(d.refusal)}};
        if (d.baseBody)
            o.insert("baseBody", *d.baseBody);
        list.append(o);
    }
    return QJsonDocument(QJsonObject {{"drafts", list}}).toJson(QJsonDocument::Compact);
}

std::optional<QList<UnsavedDraftStore::Draft>> UnsavedDraftStore::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject() || !doc.object().value("drafts").isArray())
        return std::nullopt;
    QList<Draft> out;
    for (const QJsonValue& v : doc.object().value("drafts").toArray()) {
        const QJsonObject o = v.toObject();
        const auto refusal = refusalFromRaw(o.value("refusal").toString());
        if (!o.value("notePath").isString() || !o.value("body").isString() || !refusal)
            return std::nullopt;
        QStringList tags;
        for (const QJsonValue& t : o.value("tags").toArray())
            tags.append(t.toString());
        std::optional<QString> base;
        if (o.value("baseBody").isString())
            base = o.value("baseBody").toString();
        out.append({o.value("notePath").toString(), o.value("title").toString(), tags, o.value("body").toString(),
            *refusal, base});
    }
    return out;
}

bool UnsavedDraftStore::load()
{
    QFile f(filePath());
    if (!f.exists()) {
        m_drafts.clear();
        return true;
    }
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = f.readAll();
    if (m_open) {
        const auto opened = m_open(bytes);
        if (!opened)
            return false;
        bytes = *opened;
    }
    const auto drafts = decode(bytes);
    if (!drafts)
        return false;
    m_drafts = *drafts;
    return true;
}

void UnsavedDraftStore::keep(const Draft& draft)
{
    for (Draft& d : m_drafts)
        if (samePath(d.notePath, draft.notePath)) {
            d = draft;
            persist();
            return;
        }
    m_drafts.append(draft);
    persist();
}

void UnsavedDraftStore::release(const QString& notePath)
{
    const qsizetype before = m_drafts.size();
    m_drafts.removeIf([&](const Draft& d) { return samePath(d.notePath, notePath); });
    if (m_drafts.size() != before)
        persist();
}

std::optional<UnsavedDraftStore::Draft> UnsavedDraftStore::find(const QString& notePath) const
{
    for (const Draft& d : m_drafts)
        if (samePath(d.notePath, notePath))
            return d;
    return std::nullopt;
}

void UnsavedDraftStore::persist()
{
    if (m_drafts.isEmpty()) {
        QFile::remove(filePath());
        return;
    }
    if (!QDir().mkpath(m_dir))
        return;
    QFile::setPermissions(m_dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A writer that must seal and cannot writes nothing: the drafts stay in memory.
    if (m_write)
        m_write(filePath(), encode(m_drafts));
    else
        AtomicFile::writePrivately(filePath(), encode(m_drafts));
}

} // namespace tollvane
