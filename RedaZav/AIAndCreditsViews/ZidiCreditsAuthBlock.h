#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QColor>
#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class ZidiCreditsAccountStore;
class ZidiGlassButton;
class ZidiPrimaryButton;
class ZidiDisclosureRow;
class ZidiBusySpinner;

// What the sign-in block keeps while it is shown: which sections are open,
// the typed connection code, and the device code last copied.
struct ZidiCreditsAuthUIState
{
    bool showOtherOptions = false;
    bool showManualToken = false;
    QString manualTokenInput;
    bool showReconnectOptions = false;
    // The user code put on the clipboard; "Copied" shows only while it is
    // the code on screen (a later code reads "Copy" again).
    QString copiedCode;
};

// The credits account's sign-in block: browser sign-in, device code and a
// pasted connection code, folded behind "Switch Account" while signed in.
// Every action goes to the store; errors show where the embedding view
// shows the store's lastError. Redraws on every change of the store.
// GUI thread only.
class ZidiCreditsAuthBlock : public QWidget
{
    Q_OBJECT

public:
    ZidiCreditsAuthBlock(ZidiCreditsAccountStore *store, const QColor &accentColor, ZidiLanguage language,
                         bool compact, QWidget *parent = nullptr);

    ZidiLanguage language() const { return m_language; }
    void setLanguage(ZidiLanguage language);
    const ZidiCreditsAuthUIState &uiState() const { return m_state; }

private:
    QString t(const char *english, const char *turkish) const;
    void refresh();
    void copyUserCode();
    void saveManualToken();
    // The device page to open: the complete one, else the plain one, when
    // the store would open it.
    std::optional<QUrl> devicePage() const;

    ZidiCreditsAccountStore *m_store = nullptr;
    QColor m_accentColor;
    ZidiLanguage m_language;
    bool m_compact = false;
    ZidiCreditsAuthUIState m_state;

    ZidiDisclosureRow *m_switchRow = nullptr;
    QWidget *m_options = nullptr;
    ZidiPrimaryButton *m_browserButton = nullptr;
    QWidget *m_pendingRow = nullptr;
    ZidiBusySpinner *m_pendingSpinner = nullptr;
    QLabel *m_pendingText = nullptr;
    ZidiGlassButton *m_openBrowserButton = nullptr;
    ZidiGlassButton *m_cancelButton = nullptr;
    QWidget *m_deviceRow = nullptr;
    QLabel *m_userCode = nullptr;
    ZidiGlassButton *m_copyButton = nullptr;
    ZidiGlassButton *m_openDeviceButton = nullptr;
    ZidiDisclosureRow *m_otherRow = nullptr;
    QWidget *m_otherSection = nullptr;
    ZidiGlassButton *m_deviceCodeButton = nullptr;
    ZidiGlassButton *m_connectionCodeButton = nullptr;
    QWidget *m_tokenRow = nullptr;
    QLineEdit *m_tokenField = nullptr;
    ZidiPrimaryButton *m_saveButton = nullptr;
};
