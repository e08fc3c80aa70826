#pragma once
#include "design/ColorScheme.h"
#include "packages/TollvaneVaultCrypto/VaultPasswordStrength.h"
#include "packages/TollvaneVaultCrypto/VaultTwinConflictRecovery.h"
#include "platform/crypto/SecureBytes.h"

#include <QDialog>
#include <QStringList>
#include <QWidget>
#include <functional>

class QBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace tollvane {

// The screens of a sheet, one shown at a time; the hidden ones take no room, so the sheet fits the one shown.
class EncryptionSheetPages : public QWidget {
public:
    explicit EncryptionSheetPages(QWidget* parent = nullptr);
    void addWidget(QWidget* page);
    int count() const { return int(m_pages.size()); }
    QWidget* widget(int index) const { return m_pages.value(index); }
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);

private:
    QList<QWidget*> m_pages;
    int m_current = -1;
};

class VaultTwinConflictPanel;

// The pieces both encryption sheets are made of: headline titles, wrapping bodies, caption lines, button rows, on
// the panel colour of the appearance. Main thread.
struct EncryptionSheetParts {
    static QLabel* title(const QString& text, ColorScheme scheme);
    static QLabel* body(const QString& text, ColorScheme scheme);
    static QLabel* caption(const QString& text, const QColor& color);
    // A flexible space where `leading` is false; the last button is the default (Return).
    static QWidget* buttonRow(const QList<QPushButton*>& buttons, bool leadingCancel);
    static QPushButton* cancelButton();
    static QProgressBar* progressBar();
    // A page of the sheet: a leading-aligned column with the spacing given.
    static QWidget* page(int spacing, QVBoxLayout** column);
    // The sheet's frame: 460 wide, 24 of padding, the panel colour; the screens go into the stack it returns.
    static EncryptionSheetPages* frame(QDialog* sheet, ColorScheme scheme);
    // Shows one screen, the others taking no room; true when it was not shown before.
    static bool showPage(EncryptionSheetPages* pages, int index);
    // The padlock in mint beside a completion title.
    static QWidget* completeHeading(const QString& text, ColorScheme scheme, bool openLock);
    // Puts the twin panel into the failure screen while an offer is wanted, and takes it out otherwise.
    static void syncTwinPanel(VaultTwinConflictPanel*& panel,
        const std::optional<vaultcrypto::VaultTwinConflictRecovery::Offer>& offer, const QString& vaultRoot,
        const SecureBytes* masterKey, ColorScheme scheme, QVBoxLayout* failedColumn);
};

// The four bars and label of a chosen password's strength.
class EncryptionStrengthMeter : public QWidget {
    Q_OBJECT
public:
    explicit EncryptionStrengthMeter(ColorScheme scheme, QWidget* parent = nullptr);
    void setStrength(const vaultcrypto::VaultPasswordStrength& strength);
    int filledBars() const { return m_filled; }
    QColor fillColor() const { return m_fill; }
    QString label() const;
    static int filledBars(const vaultcrypto::VaultPasswordStrength& strength);
    static QString strengthLabel(const vaultcrypto::VaultPasswordStrength& strength);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ColorScheme m_scheme;
    int m_filled = 0;
    QColor m_fill;
    QLabel* m_label;
};

// The recovery words in three columns, numbered row by row. Drawn, never held in a label or any text a tool can
// read off the widgets; the words are wiped when the grid is cleared or goes.
class RecoveryPhraseGrid : public QWidget {
    Q_OBJECT
public:
    explicit RecoveryPhraseGrid(ColorScheme scheme, QWidget* parent = nullptr);
    ~RecoveryPhraseGrid() override;
    void setWords(const QStringList& words);
    void clearWords();
    int wordCount() const { return int(m_words.size()); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ColorScheme m_scheme;
    QStringList m_words;
};

} // namespace tollvane
