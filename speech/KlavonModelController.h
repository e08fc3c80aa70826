#pragma once
#include "foundation/Result.h"

#include <QObject>
#include <QString>
#include <functional>

namespace tollvane {

// The identity of the in-house model build the application expects.
struct KlavonModelPin {
    QString revision; // 40 lowercase hex characters; names the model's folder
    qint64 expectedSize = 0;
    QString expectedDigest; // SHA-256, 64 lowercase hex characters

    // The pin of the model packaged with this build. No in-house model is packaged yet, so nothing matches it.
    static const KlavonModelPin& builtIn();
    // Compares the file's size, then its SHA-256, with the pin; the reason in plain words when they differ.
    // Reads the whole file: call it off the main thread.
    Result<void, QString> verify(const QString& containerPath) const;
};

// Where the model container is looked for.
struct KlavonModelLayout {
    QString directory;

    // <resources>/Models/klavon-2/<revision>; below "/nonexistent" when there is no resource folder.
    static KlavonModelLayout live(const KlavonModelPin& pin, const QString& resourcesDir);
    // The installed program's data folder: <prefix>/share/tollvane beside <prefix>/bin; empty without an application.
    static QString defaultResourcesDir();
    QString containerPath() const; // directory + "/model.zorvite"

    friend bool operator==(const KlavonModelLayout&, const KlavonModelLayout&) = default;
};

// `damaged`: the file is there but does not match the pin (found when the engine loads it).
enum class KlavonModelState { ready, missing, damaged };

// Whether the in-house model is present, as one observable answer for the engine choice and the settings.
// Main thread: views observe it, refresh() and onReady run there. The presence test is one stat of a file.
class KlavonModelController : public QObject {
    Q_OBJECT
public:
    static KlavonModelController& shared();

    explicit KlavonModelController(KlavonModelLayout layout, QObject* parent = nullptr);

    KlavonModelState state() const { return m_state; }
    const KlavonModelLayout& layout() const { return m_layout; }
    // Called when the state changes from missing to ready.
    std::function<void()> onReady;

    // Tests again whether the container exists; publishes a change. A damaged model stays damaged while its
    // file is there, so a known-bad file is not offered again.
    void refresh();
    // The loader found the file not matching the pin.
    void markDamaged();

signals:
    void stateChanged(tollvane::KlavonModelState state);

private:
    void publish(KlavonModelState state);

    KlavonModelState m_state;
    KlavonModelLayout m_layout;
};

} // namespace tollvane
