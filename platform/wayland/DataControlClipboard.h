#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

namespace tollvane {

class WaylandConnection;

// The clipboard of a Wayland session through the compositor's data-control protocol, which lets a client set and
// read the selection without having the keyboard focus (Qt's clipboard on Wayland can set it only from a focused
// window). Main thread only. The text of our selection is written to each reader from a short-lived thread of its
// own, so that a reader in this very process (our own read-back) never waits on the main thread.
class DataControlClipboard : public QObject {
    Q_OBJECT
public:
    // Nothing when the session has no compositor or it offers no data-control; `error` says which.
    static std::unique_ptr<DataControlClipboard> open(QString* error);
    ~DataControlClipboard() override;

    // Makes `text` the selection and reads it back from the compositor, as another client would: true once what
    // comes back is `text`, false when it did not within `timeoutMs`. With `secret` it carries passwordManagerHint.
    bool setText(const QString& text, int timeoutMs = 1000, bool secret = true);
    // The selection's text as any client would read it; nothing when it holds no text or no answer came.
    std::optional<QString> text(int timeoutMs = 1000);
    // What the selection holds, each type it offers with its bytes, as its owner gave them: nothing when it is empty,
    // offers more than maxContentTypes types, or not all came within `timeoutMs`.
    using Contents = QList<std::pair<QByteArray, QByteArray>>;
    std::optional<Contents> contents(int timeoutMs = 1000);
    // Makes `contents` the selection, offered type by type, and reads its first type back as setText() does.
    bool setContents(const Contents& contents, int timeoutMs = 1000);
    static constexpr qsizetype maxContentTypes = 16;
    // Empties the selection when it is still ours.
    void clear();
    // Whether our text is still the selection (nothing else replaced it).
    bool owned() const { return m_source != nullptr; }
    // Whether the connection still works; false after the compositor ended it.
    bool usable() const;

    // The primary selection (what a middle click or Shift+Insert pastes in many programs), where the compositor lets
    // data-control hold it: set and read back as the selection is, read, and emptied while still ours.
    bool offersPrimary() const;
    bool setPrimaryText(const QString& text, int timeoutMs = 1000, bool secret = true);
    std::optional<QString> primaryText(int timeoutMs = 1000);
    void clearPrimary();
    bool primaryOwned() const { return m_primarySource != nullptr; }

    static const QStringList& textMimeTypes();
    // Offered beside a secret text, answered "secret": Plasma's clipboard history keeps no entry that carries it, so
    // a dictation held for its paste is not written to the history on disk.
    static constexpr const char* passwordManagerHint = "x-kde-passwordManagerHint";

signals:
    // Another client asked for our text (one paste may ask more than once, for several types).
    void read();
    // Our selection was replaced by another client's.
    void replaced();

private:
    struct Offer;
    explicit DataControlClipboard(std::unique_ptr<WaylandConnection> connection);
    void dropSource();
    // `offer` becomes what `slot` (the selection's or the primary's) holds; every offer neither holds is over.
    void adopt(zwlr_data_control_offer_v1* offer, Offer*& slot);
    zwlr_data_control_source_v1* makeSource(const Contents& contents);
    std::optional<QString> textOf(Offer* offer, int timeoutMs);
    std::optional<QByteArray> receive(zwlr_data_control_offer_v1* offer, const QByteArray& mimeType, int timeoutMs);
    bool waitFor(const std::function<bool()>& done, int timeoutMs);

    static void dataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer);
    static void selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer);
    static void finished(void* data, zwlr_data_control_device_v1*);
    static void primarySelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer);
    static void offerMimeType(void* data, zwlr_data_control_offer_v1* offer, const char* mimeType);
    static void send(void* data, zwlr_data_control_source_v1* source, const char* mimeType, int32_t fd);
    static void cancelled(void* data, zwlr_data_control_source_v1* source);

    std::unique_ptr<WaylandConnection> m_connection;
    zwlr_data_control_device_v1* m_device = nullptr;
    zwlr_data_control_source_v1* m_source = nullptr;
    Contents m_sourceContents; // what our source offers, type by type
    std::vector<std::unique_ptr<Offer>> m_offers; // announced, not yet the selection or already replaced
    Offer* m_selection = nullptr;
    quint64 m_selections = 0; // selection events seen, to wait for the next one
    zwlr_data_control_source_v1* m_primarySource = nullptr;
    Contents m_primaryContents;
    Offer* m_primary = nullptr;
    quint64 m_primarySelections = 0;
};

} // namespace tollvane
