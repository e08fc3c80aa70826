#pragma once
#include <QString>

#include <concepts>
#include <optional>
#include <utility>

namespace tollvane {

// A text that may be absent, read and written as std::optional<QString> is, in the size of the text alone: the
// optional's flag pads it to eight bytes more, and each note of a vault holds several. Absence is a state no text
// takes (no buffer, pointing at a marker of this class), and no reader ever sees it as a text; an empty or a null
// text is present.
class OptionalText {
public:
    OptionalText() noexcept
        : m_text(absent())
    {
    }
    OptionalText(std::nullopt_t) noexcept
        : OptionalText()
    {
    }
    OptionalText(const QString& text)
        : m_text(text)
    {
    }
    OptionalText(QString&& text) noexcept
        : m_text(std::move(text))
    {
    }
    template<typename T>
    requires(
        std::constructible_from<QString,
            T> && !std::same_as<std::remove_cvref_t<T>, QString> && !std::same_as<std::remove_cvref_t<T>, OptionalText> && !std::same_as<std::remove_cvref_t<T>, std::optional<QString>> && !std::same_as<std::remove_cvref_t<T>, std::nullopt_t>)
        OptionalText(T&& text)
        : m_text(std::forward<T>(text))
    {
    }
    OptionalText(const std::optional<QString>& text)
        : m_text(text ? *text : absent())
    {
    }
    OptionalText(std::optional<QString>&& text)
        : m_text(text ? std::move(*text) : absent())
    {
    }

    OptionalText& operator=(std::nullopt_t) noexcept
    {
        reset();
        return *this;
    }

    bool has_value() const noexcept { return !isAbsent(m_text); }
    explicit operator bool() const noexcept { return has_value(); }
    const QString& operator*() const& noexcept { return m_text; }
    QString& operator*() & noexcept { return m_text; }
    QString&& operator*() && noexcept { return std::move(m_text); }
    const QString* operator->() const noexcept { return &m_text; }
    QString* operator->() noexcept { return &m_text; }
    const QString& value() const&
    {
        if (!has_value())
            throw std::bad_optional_access();
        return m_text;
    }
    QString& value() &
    {
        if (!has_value())
            throw std::bad_optional_access();
        return m_text;
    }
    template<typename U> QString value_or(U&& other) const&
    {
        return has_value() ? m_text : QString(std::forward<U>(other));
    }
    void reset() noexcept { m_text = absent(); }
    template<typename... Args> QString& emplace(Args&&... args)
    {
        m_text = QString(std::forward<Args>(args)...);
        return m_text;
    }

    operator std::optional<QString>() const&
    {
        return has_value() ? std::optional<QString>(m_text) : std::optional<QString>();
    }
    operator std::optional<QString>() &&
    {
        return has_value() ? std::optional<QString>(std::move(m_text)) : std::optional<QString>();
    }

    friend bool operator==(const OptionalText& a, const OptionalText& b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || a.m_text == b.m_text);
    }
    friend bool operator==(const OptionalText& a, std::nullopt_t) noexcept { return !a.has_value(); }
    friend bool operator==(const OptionalText& a, const std::optional<QString>& b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || a.m_text == *b);
    }
    template<typename U>
    requires(!std::same_as<U, OptionalText> && !std::same_as<U, std::optional<QString>>
            && !std::same_as<U, std::nullopt_t> && requires(const QString& s, const U& u) { s == u; })
    friend bool operator==(const OptionalText& a, const U& b)
    {
        return a.has_value() && a.m_text == b;
    }

private:
    static const char16_t* marker() noexcept
    {
        static constexpr char16_t value = 0;
        return &value;
    }
    static QString absent() noexcept
    {
        return QString(QString::DataPointer(nullptr, const_cast<char16_t*>(marker()), 0));
    }
    static bool isAbsent(const QString& text) noexcept
    {
        return !text.data_ptr().isMutable() && text.data_ptr().data() == marker();
    }

    QString m_text;
};

} // namespace tollvane
