// The credits sign-in block over the real store and manager, the account
// server played by a local server: what it shows in each state of the
// store, copying the device code, saving a pasted code, the languages, and
// reviewed pictures during a device sign-in.
#include "RedaZav/AIAndCreditsViews/ZidiCreditsAuthBlock.h"

#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountStore.h"
#include "RedaZav/SharedViews/ZidiShapedButton.h"

#include "tests/support/ZidiCreditsTestAccount.h"
#include "tests/support/ZidiFakeClock.h"
#include "tests/support/ZidiViewSnapshot.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace {

// Puts the answer together as raw JSON without escaping, so the arguments must hold no quotes or
// backslashes. The complete page comes before the plain one in the parameters, but after it in the
// JSON.
QByteArray deviceStart(const QByteArray &userCode, const QByteArray &complete, const QByteArray &plain)
{
    return R"({"device_code":"DEV","user_code":")" + userCode + R"(","verification_uri":")" + plain
        + R"(","verification_uri_complete":")" + complete + R"(","expires_in":600,"interval":5})";
}

} // namespace

// init() gives each test a fresh account, clock and store. A test then makes the block, brings the
// store into a state and reads the widgets, so the block is seen following the store and not just
// reading it once. The server's answers come from two members that a test may change between
// requests.
class tst_ZidiCreditsAuthBlock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void states_data();
    void states();
    void copiedOnlyForTheCodeOnScreen();
    void pastedCode();
    void turkishLabels();
    void pictureDuringDeviceSignIn_data();
    void pictureDuringDeviceSignIn();

private:
    // Texts of the buttons a user can see, in layout order, "(off)" after
    // a disabled one.
    QStringList visibleButtons() const;
    // Takes the names used in the state column. "signed out" matches no branch and leaves the
    // fresh store alone, and so would a misspelt name. A wait that times out here returns from
    // this helper only, and the calling test goes on.
    void bringStoreTo(const QString &state);
    void makeBlock(ZidiLanguage language = ZidiLanguage(ZidiLanguage::en));

    // Owns the server and the manager. The two plain pointers below borrow from it and are valid
    // only between init() and cleanup().
    std::unique_ptr<ZidiCreditsTestAccount> m_account;
    ZidiLocalHttpServer *m_server = nullptr;
    ZidiCreditsAccountManager *m_manager = nullptr;
    std::unique_ptr<ZidiFakeClock> m_clock;
    std::unique_ptr<ZidiCreditsAccountStore> m_store;
    std::unique_ptr<ZidiCreditsAuthBlock> m_block;
    // Body of the answer to a device sign-in. It is read when the request arrives, so a test sets
    // it before it starts the sign-in.
    QByteArray m_deviceAnswer;
    // Body of the profile answer. Left empty, it makes the server refuse the token with 401.
    QByteArray m_profileAnswer;
};

void tst_ZidiCreditsAuthBlock::initTestCase()
{
    ZidiViewSnapshot::prepareApplication();
}

void tst_ZidiCreditsAuthBlock::init()
{
    m_account = std::make_unique<ZidiCreditsTestAccount>();
    QVERIFY(m_account->listening());
    m_server = &m_account->server;
    m_manager = m_account->manager.get();
    m_deviceAnswer = deviceStart("WXYZ-2345", "https://zezuvaded.com/cihaz?kod=WXYZ-2345", "https://zezuvaded.com/cihaz");
    m_profileAnswer = R"({"available_micros":5000000})";
    // The handler captures this and reads the answer members on each request, so a change takes
    // effect from the next request without a new handler.
    m_server->setHandler([this](const ZidiHttpRequest &request) {
        if (request.path() == "/v1/device/code")
            return ZidiHttpResponse::json(200, m_deviceAnswer);
        if (request.path() == "/v1/me")
            return ZidiHttpResponse::json(m_profileAnswer.isEmpty() ? 401 : 200, m_profileAnswer);
        if (request.path() == "/v1/ai/models")
            return ZidiHttpResponse::json(200, R"({"credit_unit_micros":1000,"aliases":[],"providers":[]})");
        // Any other path gets authorization_pending, the device flow's answer while the user has
        // not approved yet. No device sign-in can therefore complete, and the waiting state holds
        // while a test looks at it.
        return ZidiHttpResponse::json(400, R"({"error":"authorization_pending"})");
    });
    m_clock = std::make_unique<ZidiFakeClock>();
    m_store = std::make_unique<ZidiCreditsAccountStore>(m_manager);
    // Set before any sign-in starts, so the store's timers come from the fake clock. No test here
    // moves that clock forward.
    m_store->setTimerSource(m_clock.get());
    // Replaces the opener with one that does nothing, so starting a sign-in or clicking an open
    // button launches no real browser.
    m_store->setURLOpener([](const QUrl &) {});
}

void tst_ZidiCreditsAuthBlock::cleanup()
{
    // Users go before what they use: the block points to the store, and the store to the manager
    // and the clock.
    m_block.reset();
    m_store.reset();
    m_account.reset();
    m_clock.reset();
}

void tst_ZidiCreditsAuthBlock::makeBlock(ZidiLanguage language)
{
    m_block = std::make_unique<ZidiCreditsAuthBlock>(m_store.get(), QColor(0x3e, 0xe6, 0xa8), language, false);
    m_block->setStyleSheet(QStringLiteral("background: #12152a"));
    // A plain QWidget subclass paints a style sheet background only with this attribute. The
    // pictures need the dark ground.
    m_block->setAttribute(Qt::WA_StyledBackground);
    m_block->resize(440, 200);
    m_block->show();
}

// The order is that of the object tree. Hidden buttons are left out, so an exact comparison also
// proves that nothing else is offered.
QStringList tst_ZidiCreditsAuthBlock::visibleButtons() const
{
    QStringList texts;
    for (QAbstractButton *button : m_block->findChildren<QAbstractButton *>()) {
        if (button->isVisibleTo(m_block.get()))
            texts.append(button->text() + (button->isEnabled() ? QString() : QStringLiteral(" (off)")));
    }
    return texts;
}

void tst_ZidiCreditsAuthBlock::bringStoreTo(const QString &state)
{
    // Does not wait, unlike the next branch: this state lasts only until the page address arrives,
    // so the row must be checked before the event loop runs.
    if (state == QLatin1String("browser, no page yet")) {
        m_store->startOneClickSignIn();
    } else if (state == QLatin1String("browser with page")) {
        m_store->startOneClickSignIn();
        QTRY_VERIFY(m_store->pendingConnectURL().has_value());
    } else if (state.startsWith(QLatin1String("device"))) {
        m_store->startDeviceSignIn();
        QTRY_VERIFY(m_store->pendingDeviceSignIn().has_value());
    } else if (state.startsWith(QLatin1String("signed in"))) {
        // Saving the token is not enough for the tests, as the account has to be fetched too. The
        // callback marks the end of that refresh.
        m_manager->saveToken(QStringLiteral("tok"));
        bool done = false;
        m_store->refresh([&] { done = true; });
        QTRY_VERIFY(done);
    }
}

void tst_ZidiCreditsAuthBlock::states_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<bool>("openSwitch");
    QTest::addColumn<bool>("openOther");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("pendingText"); // empty: no pending row

    const QByteArray trusted = deviceStart("WXYZ-2345", "https://zezuvaded.com/cihaz?kod=W", "https://zezuvaded.com/cihaz");
    const QString other = QStringLiteral("Other sign-in options (Device Code, Connection Code)");
    QTest::newRow("signed out") << "signed out" << trusted << false << false
                                << QStringList{"Sign In via Browser ↗", other} << QString();
    QTest::newRow("signed out, other options open")
        << "signed out" << trusted << false << true
        << QStringList{"Sign In via Browser ↗", other, "Device Code", "Connection Code"} << QString();
    // While a sign-in is pending the browser button stays in place but disabled, and Cancel
    // appears. The button to open the page is missing until its address is known.
    QTest::newRow("browser before its page")
        << "browser, no page yet" << trusted << false << false
        << QStringList{"Sign In via Browser ↗ (off)", "Cancel", other} << "Complete sign-in in your browser…";
    QTest::newRow("browser with its page")
        << "browser with page" << trusted << false << false
        << QStringList{"Sign In via Browser ↗ (off)", "Open Browser ↗", "Cancel", other}
        << "Complete sign-in in your browser…";
    // Device Code is disabled while a device sign-in is pending, but a connection code can still
    // be entered.
    QTest::newRow("device code")
        << "device" << trusted << false << true
        << QStringList{"Sign In via Browser ↗ (off)", "Cancel", "Copy", "Open ↗", other, "Device Code (off)", "Connection Code"}
        << "Waiting for device approval in browser…";
    // The complete page is plain http and is passed over, but the https page without the code
    // still allows opening.
    QTest::newRow("device code, complete page plain http")
        << "device" << deviceStart("WXYZ-2345", "http://zezuvaded.com/cihaz?kod=W", "https://zezuvaded.com/cihaz")
        << false << false << QStringList{"Sign In via Browser ↗ (off)", "Cancel", "Copy", "Open ↗", other}
        << "Waiting for device approval in browser…";
    // Neither page is https, so Open is gone. The code can still be copied and typed in by hand.
    QTest::newRow("device code, no trusted page")
        << "device" << deviceStart("WXYZ-2345", "http://zezuvaded.com/cihaz?kod=W", "ftp://zezuvaded.com/cihaz")
        << false << false << QStringList{"Sign In via Browser ↗ (off)", "Cancel", "Copy", other}
        << "Waiting for device approval in browser…";
    QTest::newRow("signed in") << "signed in" << trusted << false << false << QStringList{"Switch Account"} << QString();
    QTest::newRow("signed in, switching")
        << "signed in" << trusted << true << false << QStringList{"Switch Account", "Sign In via Browser ↗", other}
        << QString();
}

void tst_ZidiCreditsAuthBlock::states()
{
    QFETCH(QString, state);
    QFETCH(QByteArray, device);
    QFETCH(bool, openSwitch);
    QFETCH(bool, openOther);
    QFETCH(QStringList, buttons);
    QFETCH(QString, pendingText);
    // Must come before bringStoreTo(), whose request reads it.
    m_deviceAnswer = device;
    makeBlock();
    bringStoreTo(state);
    // Takes the block's first button to be Switch Account. A button created ahead of it in the
    // block would receive this click instead.
    if (openSwitch)
        QTest::mouseClick(m_block->findChildren<QAbstractButton *>().first(), Qt::LeftButton);
    if (openOther) {
        for (QAbstractButton *button : m_block->findChildren<QAbstractButton *>()) {
            if (button->text().startsWith(QLatin1String("Other sign-in")))
                QTest::mouseClick(button, Qt::LeftButton);
        }
    }
    QCOMPARE(visibleButtons(), buttons);
    QStringList labels;
    for (QLabel *label : m_block->findChildren<QLabel *>()) {
        if (label->isVisibleTo(m_block.get()) && !label->text().isEmpty())
            labels.append(label->text());
    }
    // One comparison covers both cases: empty texts were left out of the list, so an empty
    // pendingText is never found, which is what the right side then expects.
    QCOMPARE(labels.contains(pendingText), !pendingText.isEmpty());
    QCOMPARE(labels.contains(QStringLiteral("WXYZ-2345")), state.startsWith(QLatin1String("device")));
}

void tst_ZidiCreditsAuthBlock::copiedOnlyForTheCodeOnScreen()
{
    makeBlock();
    bringStoreTo(QStringLiteral("device"));
    // Looks for either caption, because the same button changes from Copy to Copied and back.
    const auto copyButton = [this]() -> QAbstractButton * {
        for (QAbstractButton *button : m_block->findChildren<QAbstractButton *>()) {
            if (button->text() == QLatin1String("Copy") || button->text() == QLatin1String("Copied"))
                return button;
        }
        return nullptr;
    };
    QVERIFY(copyButton());
    QTest::mouseClick(copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("WXYZ-2345"));
    QCOMPARE(copyButton()->text(), QStringLiteral("Copied"));

    // A later sign-in shows a new code: nothing of it was copied yet.
    m_deviceAnswer = deviceStart("NEWC-0DE9", "https://zezuvaded.com/c", "https://zezuvaded.com/c");
    m_store->startDeviceSignIn();
    // Waits for the new code itself, since the first sign-in is already pending and a mere check
    // for one could pass too early.
    QTRY_COMPARE(m_store->pendingDeviceSignIn()->userCode, QStringLiteral("NEWC-0DE9"));
    QCOMPARE(copyButton()->text(), QStringLiteral("Copy"));
    // Showing a new code leaves the clipboard alone, which is why the caption must go back to
    // Copy.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("WXYZ-2345"));
}

void tst_ZidiCreditsAuthBlock::pastedCode()
{
    makeBlock();
    const auto button = [this](const QString &text) -> QAbstractButton * {
        for (QAbstractButton *candidate : m_block->findChildren<QAbstractButton *>()) {
            if (candidate->text() == text)
                return candidate;
        }
        return nullptr;
    };
    QTest::mouseClick(button(QStringLiteral("Other sign-in options (Device Code, Connection Code)")), Qt::LeftButton);
    QTest::mouseClick(button(QStringLiteral("Connection Code")), Qt::LeftButton);
    auto *field = m_block->findChild<QLineEdit *>();
    QVERIFY(field->isVisibleTo(m_block.get()));
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QCOMPARE(field->placeholderText(), QStringLiteral("Paste zezuvaded.com connection code (vxm_…)…"));
    // This pointer and the field's are used to the end of the test, so the block has to hide and
    // show these widgets, not recreate them, while the store changes.
    QAbstractButton *save = button(QStringLiteral("Save"));

    // Blank characters alone count as no code. The check trims, but the field's own text is left
    // as typed.
    field->setText(QStringLiteral("  \n "));
    QVERIFY(!save->isEnabled());
    // Rejected by the server: the field stays open with its text.
    m_profileAnswer.clear();
    field->setText(QStringLiteral(" bad-code\n"));
    QVERIFY(save->isEnabled());
    QTest::keyClick(field, Qt::Key_Return); // Return saves nothing
    QCOMPARE(m_manager->savedToken(), std::nullopt);
    QTest::mouseClick(save, Qt::LeftButton);
    // The error alone does not mark the end: the refresh must be over as well before the field is
    // checked, or a late reset would go unnoticed.
    QTRY_VERIFY(m_store->lastError().has_value());
    QTRY_VERIFY(!m_store->isRefreshing());
    QCOMPARE(field->text(), QStringLiteral(" bad-code\n"));
    QVERIFY(field->isVisibleTo(m_block.get()));

    m_profileAnswer = R"({"available_micros":5000000})";
    field->setText(QStringLiteral("  vxm_good \n"));
    QTest::mouseClick(save, Qt::LeftButton);
    QTRY_VERIFY(m_store->isSignedIn());
    QTRY_VERIFY(!field->isVisibleTo(m_block.get()));
    // The token is saved without the spaces and line break around it.
    QCOMPARE(m_manager->savedToken(), QStringLiteral("vxm_good"));
    // The store may show the account (its token file watched) before the
    // save's own refresh answers and the block resets its fields.
    QTRY_COMPARE(m_block->uiState().manualTokenInput, QString());
    QCOMPARE(visibleButtons(), QStringList{"Switch Account"});
}

void tst_ZidiCreditsAuthBlock::turkishLabels()
{
    makeBlock(ZidiLanguage(ZidiLanguage::tr));
    bringStoreTo(QStringLiteral("device"));
    QCOMPARE(visibleButtons(), (QStringList{"Tarayıcı Üzerinden Giriş Yap ↗ (off)", "İptal", "Kopyala", "Aç ↗",
                                            "Diğer giriş yöntemleri (Cihaz Kodu, Bağlantı Kodu)"}));
    // The open block is relabelled in place, with the sign-in still pending. Position 1 is the
    // Cancel button, as in the device rows above.
    m_block->setLanguage(ZidiLanguage(ZidiLanguage::en));
    QCOMPARE(visibleButtons().value(1), QStringLiteral("Cancel"));
}

void tst_ZidiCreditsAuthBlock::pictureDuringDeviceSignIn_data()
{
    ZidiViewSnapshot::addLanguageRows();
}

void tst_ZidiCreditsAuthBlock::pictureDuringDeviceSignIn()
{
    QFETCH(ZidiLanguage, language);
    makeBlock(language);
    bringStoreTo(QStringLiteral("device"));
    // The options are unfolded first and the connection code opened in a second pass. Captions of
    // both languages are matched, as the row sets the language.
    for (QAbstractButton *button : m_block->findChildren<QAbstractButton *>()) {
        if (button->text().startsWith(QLatin1String("Other sign-in")) || button->text().startsWith(QStringLiteral("Diğer")))
            QTest::mouseClick(button, Qt::LeftButton);
    }
    for (QAbstractButton *button : m_block->findChildren<QAbstractButton *>()) {
        if (button->text() == QLatin1String("Connection Code") || button->text() == QStringLiteral("Bağlantı Kodu Gir"))
            QTest::mouseClick(button, Qt::LeftButton);
    }
    // Proves that the clicks above hit their buttons. A changed caption would match nothing and
    // otherwise show up only as a different picture.
    QVERIFY(m_block->uiState().showManualToken);
    // The height is taken after unfolding, so that the picture holds the whole block.
    m_block->resize(440, m_block->sizeHint().height());
    ZIDI_VERIFY_SNAPSHOT(m_block.get(), QStringLiteral("device-sign-in-") + language.rawValue());
}

QTEST_MAIN(tst_ZidiCreditsAuthBlock)
#include "tst_ZidiCreditsAuthBlock.moc"
