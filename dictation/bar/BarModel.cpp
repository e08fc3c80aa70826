#include "dictation/bar/BarModel.h"

namespace tollvane {

BarModel::BarModel(QObject* parent)
    : QObject(parent)
{
}

namespace {
template<typename T> bool assign(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}
} // namespace

void BarModel::setState(const BarState& state)
{
    if (assign(m_state, state))
        emit changed();
}

void BarModel::setText(const QString& text)
{
    if (assign(m_text, text))
        emit changed();
}

void BarModel::setLevel(double level)
{
    if (assign(m_level, level))
        emit changed();
}

void BarModel::setStartedAt(const std::optional<QDateTime>& startedAt)
{
    if (assign(m_startedAt, startedAt))
        emit changed();
}

void BarModel::setLocalBadge(bool on)
{
    if (assign(m_localBadge, on))
        emit changed();
}

void BarModel::setTalkHint(const QString& verb, const QString& key)
{
    const bool a = assign(m_talkVerb, verb);
    if (assign(m_talkKey, key) || a)
        emit changed();
}

void BarModel::setPresentation(HUDPresentation presentation)
{
    if (assign(m_presentation, presentation))
        emit changed();
}

} // namespace tollvane
