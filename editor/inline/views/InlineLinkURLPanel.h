#pragma once
#include <QWidget>
#include <functional>

class QLineEdit;

namespace tollvane {

// The small floating panel of the link command: one field; Return commits, Escape cancels.
class InlineLinkURLPanel : public QWidget {
    Q_OBJECT
public:
    explicit InlineLinkURLPanel(QWidget* parent = nullptr);
    void present(const QString& initialURL, std::function<void(const QString&)> onCommit, std::function<void()> onCancel);
    void commit();
    QLineEdit* field() const { return m_field; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_field = nullptr;
    std::function<void(const QString&)> m_onCommit;
    std::function<void()> m_onCancel;
};

} // namespace tollvane
