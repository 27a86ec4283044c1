/*
 * Offers sign-in to the credits account through the browser, with a device code or with a pasted
 * connection code. Buttons either start an action of the store or flip a flag in m_state, and
 * refresh() then redraws the block from those two sources. Most results arrive through the store's
 * changed signal; saving a pasted code also has a callback. The store is used without a null check
 * from the constructor on, so callers must pass a valid one.
 */
#include "ZidiCreditsAuthBlock.h"

#include "RedaZav/AIAndCreditsViews/ZidiDisclosureRow.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountStore.h"
#include "RedaZav/Foundation/ZidiUrlPolicy.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiBusySpinner.h"
#include "RedaZav/SharedViews/ZidiFlowLayout.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassButton.h"
#include "RedaZav/SharedViews/ZidiGlassInputField.h"
#include "RedaZav/SharedViews/ZidiPrimaryButton.h"
#include "RedaZav/SharedViews/ZidiSymbolIcon.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Giving the owner to the constructor installs the layout on that widget, so an owner can be
// passed here just once.
QHBoxLayout *row(QWidget *owner, int spacing)
{
    auto *layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Trims, parses strictly and returns the URL only if the policy accepts it. Text that cannot be
// parsed gives an invalid QUrl, which goes through the same check.
std::optional<QUrl> trustedURL(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!ZidiUrlPolicy::isHttpsOrLoopback(url))
        return std::nullopt;
    return url;
}

} // namespace

ZidiCreditsAuthBlock::ZidiCreditsAuthBlock(ZidiCreditsAccountStore *store, const QColor &accentColor,
                                           ZidiLanguage language, bool compact, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_accentColor(accentColor)
    , m_language(language)
    , m_compact(compact)
{
    auto *body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(8);

    m_switchRow = new ZidiDisclosureRow(10, 6, zidiQColor(ZidiGlassTokens::textSecondary), this);
    connect(m_switchRow, &QAbstractButton::clicked, this, [this] {
        // The folding flags belong to this block and not to the store, so no store signal follows
        // a click and refresh() has to be called here.
        m_state.showReconnectOptions = !m_state.showReconnectOptions;
        refresh();
    });
    body->addWidget(m_switchRow);

    m_options = new QWidget(this);
    auto *options = new QVBoxLayout(m_options);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(8);
    body->addWidget(m_options);

    m_browserButton = new ZidiPrimaryButton({}, m_options);
    // Goes straight to the store. The block changes nothing itself and redraws when the store
    // reports a change.
    connect(m_browserButton, &QAbstractButton::clicked, m_store, &ZidiCreditsAccountStore::startOneClickSignIn);
    options->addWidget(m_browserButton, 0, Qt::AlignLeft);

    m_pendingRow = new QWidget(m_options);
    auto *pending = row(m_pendingRow, 8);
    m_pendingSpinner = new ZidiBusySpinner(16, zidiQColor(ZidiGlassTokens::textSecondary), m_pendingRow);
    m_pendingText = new QLabel(m_pendingRow);
    m_pendingText->setTextFormat(Qt::PlainText);
    m_pendingText->setFont(ZidiFont::system(11));
    m_pendingText->setStyleSheet(QStringLiteral("color: %1").arg(zidiQColor(ZidiGlassTokens::textSecondary).name(QColor::HexArgb)));
    m_pendingText->setWordWrap(true);
    m_openBrowserButton = new ZidiGlassButton({}, m_pendingRow);
    connect(m_openBrowserButton, &QAbstractButton::clicked, this, [this] {
        // The address is read at the click and not captured when the button is made, so it belongs
        // to the sign-in that is pending now.
        if (m_store->pendingConnectURL())
            m_store->openURL(*m_store->pendingConnectURL());
    });
    m_cancelButton = new ZidiGlassButton({}, m_pendingRow);
    connect(m_cancelButton, &QAbstractButton::clicked, m_store, &ZidiCreditsAccountStore::cancelPendingSignIn);
    pending->addWidget(m_pendingSpinner);
    pending->addWidget(m_pendingText, 1);
    pending->addWidget(m_openBrowserButton);
    pending->addWidget(m_cancelButton);
    options->addWidget(m_pendingRow);

    m_deviceRow = new QWidget(m_options);
    auto *device = row(m_deviceRow, 8);
    m_userCode = new QLabel(m_deviceRow);
    // Plain text shows the code character by character, even if it contains something that looks
    // like markup.
    m_userCode->setTextFormat(Qt::PlainText);
    m_userCode->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_userCode->setFont(ZidiFont::monospaced(14, QFont::Bold));
    m_userCode->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 5px 10px;")
                                  .arg(m_accentColor.name(QColor::HexArgb),
                                       zidiQColor(ZidiGlassTokens::surface2).name(QColor::HexArgb)));
    m_copyButton = new ZidiGlassButton({}, m_deviceRow);
    connect(m_copyButton, &QAbstractButton::clicked, this, &ZidiCreditsAuthBlock::copyUserCode);
    m_openDeviceButton = new ZidiGlassButton({}, m_deviceRow);
    connect(m_openDeviceButton, &QAbstractButton::clicked, this, [this] {
        // Works out the page again at the click; if the device sign-in has ended since the last
        // redraw, nothing opens.
        if (const std::optional<QUrl> url = devicePage())
            m_store->openURL(*url);
    });
    device->addWidget(m_userCode);
    device->addWidget(m_copyButton);
    device->addWidget(m_openDeviceButton);
    device->addStretch(1);
    options->addWidget(m_deviceRow);

    m_otherRow = new ZidiDisclosureRow(9.5, 5, zidiQColor(ZidiGlassTokens::textMuted), m_options);
    connect(m_otherRow, &QAbstractButton::clicked, this, [this] {
        m_state.showOtherOptions = !m_state.showOtherOptions;
        refresh();
    });
    options->addWidget(m_otherRow);

    m_otherSection = new QWidget(m_options);
    auto *section = new QVBoxLayout(m_otherSection);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(8);
    auto *buttons = new QWidget(m_otherSection);
    auto *flow = new ZidiFlowLayout(7, 7, buttons);
    m_deviceCodeButton = new ZidiGlassButton({}, buttons);
    m_deviceCodeButton->setSymbol(QStringLiteral("qrcode")); // symbol "qrcode"
    connect(m_deviceCodeButton, &QAbstractButton::clicked, m_store, &ZidiCreditsAccountStore::startDeviceSignIn);
    m_connectionCodeButton = new ZidiGlassButton({}, buttons);
    m_connectionCodeButton->setSymbol(QStringLiteral("key.fill")); // symbol "key.fill"
    connect(m_connectionCodeButton, &QAbstractButton::clicked, this, [this] {
        m_state.showManualToken = !m_state.showManualToken;
        refresh();
    });
    flow->addWidget(m_deviceCodeButton);
    flow->addWidget(m_connectionCodeButton);
    section->addWidget(buttons);

    m_tokenRow = new QWidget(m_otherSection);
    auto *token = row(m_tokenRow, 6);
    m_tokenField = new QLineEdit(m_tokenRow);
    m_tokenField->setEchoMode(QLineEdit::Password);
    zidiGlassInputField(m_tokenField, 8, 8, 6);
    // Return does nothing: only the button saves.
    connect(m_tokenField, &QLineEdit::textChanged, this, [this](const QString &text) {
        // textChanged also reports setText() calls, so the state follows the field however it
        // changes. While the user types, refresh() therefore finds both equal and leaves the
        // cursor alone.
        m_state.manualTokenInput = text;
        // The button is created just below this connection, so the field's text must not change
        // before that.
        m_saveButton->setEnabled(!text.trimmed().isEmpty());
    });
    m_saveButton = new ZidiPrimaryButton({}, m_tokenRow);
    m_saveButton->setEnabled(false);
    connect(m_saveButton, &QAbstractButton::clicked, this, &ZidiCreditsAuthBlock::saveManualToken);
    token->addWidget(m_tokenField, 1);
    token->addWidget(m_saveButton);
    section->addWidget(m_tokenRow);
    options->addWidget(m_otherSection);

    // Any change in the store redraws the whole block, even while a code is being typed; the text
    // survives because m_state holds it.
    connect(m_store, &ZidiCreditsAccountStore::changed, this, &ZidiCreditsAuthBlock::refresh);
    // The widgets were created without texts and with no regard to the sign-in state; this call
    // sets both.
    refresh();
}

void ZidiCreditsAuthBlock::setLanguage(ZidiLanguage language)
{
    m_language = language;
    refresh();
}

QString ZidiCreditsAuthBlock::t(const char *english, const char *turkish) const
{
    return zidiText(QString::fromUtf8(english), QString::fromUtf8(turkish), m_language);
}

std::optional<QUrl> ZidiCreditsAuthBlock::devicePage() const
{
    // The result is empty in two cases: no device sign-in is pending, or both of its pages were
    // refused.
    const std::optional<ZidiDeviceSignInStart> device = m_store->pendingDeviceSignIn();
    if (!device)
        return std::nullopt;
    // A refused page falls to the next; with none the button is absent.
    if (const std::optional<QUrl> complete = trustedURL(device->verificationURIComplete))
        return complete;
    return trustedURL(device->verificationURI);
}

// Reads the store and m_state and can run at any moment in the block's life. Each widget whose
// look depends on them is set again, so no caller needs to know what changed.
void ZidiCreditsAuthBlock::refresh()
{
    const bool signedIn = m_store->isSignedIn();
    const bool signingIn = m_store->isSigningIn();
    const std::optional<ZidiDeviceSignInStart> device = m_store->pendingDeviceSignIn();

    m_switchRow->setVisible(signedIn);
    m_switchRow->setText(t("Switch Account", "Hesap Değiştir"));
    m_switchRow->setOpen(m_state.showReconnectOptions);
    // Signed out, the options show whatever the flag says; signed in, they show once Switch
    // Account has been opened.
    m_options->setVisible(!signedIn || m_state.showReconnectOptions);

    // This button gets the spinner symbol for a browser sign-in alone; while a device sign-in
    // runs, it keeps its normal symbol.
    m_browserButton->setText(t("Sign In via Browser ↗", "Tarayıcı Üzerinden Giriş Yap ↗"));
    // symbol "progress.spinner" / symbol "safari"
    m_browserButton->setSymbol(signingIn && !device ? QStringLiteral("progress.spinner") : QStringLiteral("safari"));
    // While a sign-in runs, this button and the device code button are disabled, and the pending
    // row offers Cancel.
    m_browserButton->setEnabled(!signingIn);

    // Serves both kinds of pending sign-in; the text below tells them apart by whether there is a
    // device code.
    m_pendingRow->setVisible(signingIn);
    m_pendingText->setText(device ? t("Waiting for device approval in browser…", "Tarayıcıda cihaz onayı bekleniyor…")
                                  : t("Complete sign-in in your browser…", "Tarayıcıda oturum açmayı tamamlayın…"));
    const std::optional<QUrl> connectURL = m_store->pendingConnectURL();
    m_openBrowserButton->setText(t("Open Browser ↗", "Tarayıcıda Aç ↗"));
    // Needs three things: no device sign-in, which has its own Open button, a connect address from
    // the store, and the policy's consent to that address.
    m_openBrowserButton->setVisible(!device && connectURL && ZidiUrlPolicy::isHttpsOrLoopback(*connectURL));
    m_cancelButton->setText(t("Cancel", "İptal"));

    m_deviceRow->setVisible(device.has_value());
    // Without a device sign-in the texts in the row may be old, but the row is hidden then.
    if (device) {
        m_userCode->setText(device->userCode);
        // Remembering the copied code instead of a flag makes the label fall back by itself: after
        // copying one code, a different new one shows Copy again. The isNull() test is needed
        // because a null QString equals an empty one, so an empty code would count as copied
        // before any click.
        const bool copied = !m_state.copiedCode.isNull() && m_state.copiedCode == device->userCode;
        m_copyButton->setText(copied ? t("Copied", "Kopyalandı") : t("Copy", "Kopyala"));
        m_openDeviceButton->setText(t("Open ↗", "Aç ↗"));
        m_openDeviceButton->setVisible(devicePage().has_value());
    }

    m_otherRow->setText(t("Other sign-in options (Device Code, Connection Code)",
                          "Diğer giriş yöntemleri (Cihaz Kodu, Bağlantı Kodu)"));
    m_otherRow->setOpen(m_state.showOtherOptions);
    m_otherSection->setVisible(m_state.showOtherOptions);
    m_deviceCodeButton->setText(t("Device Code", "Cihaz Koduyla Bağlan"));
    m_deviceCodeButton->setEnabled(!signingIn);
    m_connectionCodeButton->setText(t("Connection Code", "Bağlantı Kodu Gir"));
    m_connectionCodeButton->setActive(m_state.showManualToken);
    // The row sits inside m_otherSection, so it appears only when that section is open as well.
    m_tokenRow->setVisible(m_state.showManualToken);
    const QString host = ZidiCreditsAccountManager::portalHost();
    m_tokenField->setPlaceholderText(zidiText(QStringLiteral("Paste ") + host + QStringLiteral(" connection code (vxm_…)…"),
                                              host + QStringLiteral(" bağlantı kodunu yapıştırın (vxm_…)…"), m_language));
    // Matters after a successful save, which clears the state but not the widget. setText() then
    // emits textChanged with the text the state already holds, so nothing further happens.
    if (m_tokenField->text() != m_state.manualTokenInput)
        m_tokenField->setText(m_state.manualTokenInput);
    m_saveButton->setText(t("Save", "Kaydet"));
    // The same rule as in the textChanged handler, and the two must agree: blanks alone do not
    // enable Save.
    m_saveButton->setEnabled(!m_state.manualTokenInput.trimmed().isEmpty());
}

void ZidiCreditsAuthBlock::copyUserCode()
{
    const std::optional<ZidiDeviceSignInStart> device = m_store->pendingDeviceSignIn();
    // The sign-in may have ended between the last redraw and the click.
    if (!device)
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(device->userCode);
    // Remembered after the clipboard is set; the refresh() that follows turns the label to Copied.
    m_state.copiedCode = device->userCode;
    refresh();
}

void ZidiCreditsAuthBlock::saveManualToken()
{
    // Untrimmed: the store trims.
    m_store->saveManualToken(m_state.manualTokenInput, [block = QPointer<ZidiCreditsAuthBlock>(this)](bool signedIn) {
        // After a failed sign-in the code and the open sections stay, so the user can correct the
        // text and try again. The QPointer reads null if the block was destroyed before the store
        // answered.
        if (!block || !signedIn)
            return;
        // These writes touch m_state alone. The one refresh() at the end empties the field and
        // folds the sections together; without it the old code would stay in the widget.
        block->m_state.manualTokenInput.clear();
        block->m_state.showManualToken = false;
        block->m_state.showOtherOptions = false;
        block->m_state.showReconnectOptions = false;
        block->refresh();
    });
}
