#pragma once
#include <QHash>
#include <QSet>
#include <optional>

namespace tollvane {

// What the floating bar did with a meeting prompt for one call source.
template<typename Source> struct PromptPresentation {
    enum class Kind { shown, deferred };
    Kind kind;
    Source source;
};

// Escalates a meeting prompt that the bar has kept deferred for 30 s to a system notification, once per
// waiting spell; a spell ends when the prompt is shown or no prompt is wanted. A value owned by the call
// monitor; `Source` is its call-source type (hashable).
template<typename Source> class PromptStarvationPolicy {
public:
    static constexpr double escalateAfterSeconds = 30;

    // `now` in seconds on any steady clock; the source to escalate, or none.
    std::optional<Source> observe(const std::optional<PromptPresentation<Source>>& presentation, double now)
    {
        if (!presentation) {
            m_deferredSince.clear();
            m_escalated.clear();
            return std::nullopt;
        }
        const Source source = presentation->source;
        if (presentation->kind == PromptPresentation<Source>::Kind::shown) {
            m_deferredSince.remove(source);
            m_escalated.remove(source);
            return std::nullopt;
        }
        const double since = m_deferredSince.contains(source) ? m_deferredSince.value(source) : now;
        m_deferredSince.insert(source, since);
        if (now - since >= escalateAfterSeconds && !m_escalated.contains(source)) {
            m_escalated.insert(source);
            return source;
        }
        return std::nullopt;
    }

private:
    QHash<Source, double> m_deferredSince;
    QSet<Source> m_escalated;
};

} // namespace tollvane
