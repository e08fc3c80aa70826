#pragma once
#include <QString>
#include <functional>
#include <future>
#include <optional>
#include <stop_token>
#include <thread>
#include <variant>

namespace tollvane {

// Which side of the release race gave the transcript.
template<class T> struct TranscriptionRaceOutcome {
    std::variant<QString, T> value; // the in-house text, or the Whisper side's result

    bool isKlavon() const { return value.index() == 0; }
    const QString& klavon() const { return std::get<0>(value); }
    const T& whisper() const { return std::get<1>(value); }
};

// The in-house engine's decode of the whole recording against the Whisper path: the Whisper side starts at once
// on a thread of its own, the in-house side runs in the caller. A text that is not only white space wins and the
// Whisper side is asked to stop; otherwise the Whisper side's result is awaited, however long it takes. Both
// sides block; call it off the main thread.
struct TranscriptionRace {
    // `abandon` receives the stopped Whisper thread when the in-house side won, so the caller can join it after
    // delivering the text; without it the thread is joined before returning.
    template<class T>
    static TranscriptionRaceOutcome<T> run(const std::function<std::optional<QString>()>& klavon,
        std::function<T(std::stop_token)> whisper, const std::function<void(std::jthread&&)>& abandon = {})
    {
        std::promise<T> promise;
        std::future<T> result = promise.get_future();
        std::jthread side([whisper = std::move(whisper), promise = std::move(promise)](std::stop_token stop) mutable {
            promise.set_value(whisper(stop));
        });
        const std::optional<QString> text = klavon();
        if (text && !text->trimmed().isEmpty()) {
            side.request_stop();
            if (abandon)
                abandon(std::move(side));
            return {std::variant<QString, T>(std::in_place_index<0>, *text)};
        }
        return {std::variant<QString, T>(std::in_place_index<1>, result.get())};
    }
};

} // namespace tollvane
