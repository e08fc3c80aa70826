#pragma once
#include "platform/recognizer/SpeechRecognizer.h"

#include <QHash>
#include <deque>
#include <mutex>

namespace tollvane {

// A recognizer in memory for tests of its callers: each transcribe answers with the next scripted outcome
// (an empty script answers with no results) and records the options it was given. Guarded by a mutex.
class ScriptedRecognizerPipeline final : public RecognizerPipeline {
public:
    using Outcome = Result<std::vector<TranscriptionResult>, RecognizerError>;

    // A tokenizer that maps each scripted text to its ids and every other text to nothing.
    class Tokenizer final : public RecognizerTokenizer {
    public:
        QHash<QString, std::vector<int>> encodings;
        int specialBegin = 50257;
        std::vector<int> encode(const QString& text) const override { return encodings.value(text); }
        int specialTokenBegin() const override { return specialBegin; }
    };

    explicit ScriptedRecognizerPipeline(QString name = QStringLiteral("scripted"))
        : m_name(std::move(name))
    {
    }

    void script(Outcome outcome)
    {
        std::lock_guard lock(m_mutex);
        m_script.push_back(std::move(outcome));
    }
    std::vector<DecodingOptions> receivedOptions() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    Tokenizer* mutableTokenizer() { return m_hasTokenizer ? &m_tokenizer : nullptr; }
    void setHasTokenizer(bool has) { m_hasTokenizer = has; }

    QString modelName() const override { return m_name; }
    const RecognizerTokenizer* tokenizer() const override { return m_hasTokenizer ? &m_tokenizer : nullptr; }
    QSet<DecodingOption> honouredOptions() const override { return {}; }
    Outcome transcribe(const std::vector<float>&, const DecodingOptions& options, std::stop_token cancel) override
    {
        std::lock_guard lock(m_mutex);
        m_received.push_back(options);
        if (cancel.stop_requested())
            return Outcome::failure({RecognizerError::Kind::cancelled, QStringLiteral("decode cancelled")});
        if (m_script.empty())
            return Outcome::ok({});
        Outcome next = std::move(m_script.front());
        m_script.pop_front();
        return next;
    }

private:
    QString m_name;
    mutable std::mutex m_mutex;
    std::deque<Outcome> m_script;
    std::vector<DecodingOptions> m_received;
    Tokenizer m_tokenizer;
    bool m_hasTokenizer = true;
};

} // namespace tollvane
