// The wallet popover over the real store, the account server played by a
// local server: both groups, the balance texts, the error banner, sign-out
// switching groups, the pill opening and Esc closing it, and pictures.
#include "RedaZav/AIAndCreditsViews/ZidiCreditsWalletPopover.h"

#include "RedaZav/AIAndCreditsViews/ZidiCreditsHeaderPill.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountStore.h"
#include "RedaZav/SharedViews/ZidiPrimaryButton.h"

#include "tests/support/ZidiCreditsTestAccount.h"
#include "tests/support/ZidiViewSnapshot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <memory>

class tst_ZidiCreditsWalletPopover : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void groups_data();
    void groups();
    void errorBanner();
    void signOutSwitchesToTheSignedOutGroup();
    void pillOpensAndEscCloses();
    void pictures_data();
    void pictures();

private:
    void signIn(const QByteArray &profile);
    static QStringList visibleTexts(const QWidget *root);

    std::unique_ptr<ZidiCreditsTestAccount> m_account;
    std::unique_ptr<ZidiCreditsAccountStore> m_store;
    QByteArray m_profile;
    int m_profileStatus = 200;
};

void tst_ZidiCreditsWalletPopover::initTestCase()
{
    ZidiViewSnapshot::prepareApplication();
}

void tst_ZidiCreditsWalletPopover::init()
{
    m_account = std::make_unique<ZidiCreditsTestAccount>();
    QVERIFY(m_account->listening());
    m_profileStatus = 200;
    m_account->server.setHandler([this](const ZidiHttpRequest &request) {
        if (request.path() == "/v1/me")
            return ZidiHttpResponse::json(m_profileStatus, m_profile);
        if (request.path() == "/v1/logout")
            return ZidiHttpResponse::json(200, "{}");
        return ZidiHttpResponse::json(500, "none");
    });
    m_store = std::make_unique<ZidiCreditsAccountStore>(m_account->manager.get());
    m_store->setURLOpener([](const QUrl &) {});
}

void tst_ZidiCreditsWalletPopover::cleanup()
{
    m_store.reset();
    m_account.reset();
}

void tst_ZidiCreditsWalletPopover::signIn(const QByteArray &profile)
{
    if (profile.isEmpty())
        return;
    m_profile = profile;
    m_account->manager->saveToken(QStringLiteral("tok"));
    bool done = false;
    m_store->refresh([&] { done = true; });
    QTRY_VERIFY(done);
}

QStringList tst_ZidiCreditsWalletPopover::visibleTexts(const QWidget *root)
{
    QStringList texts;
    for (const QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(root))
            continue;
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget); button && !button->text().isEmpty())
            texts.append(button->text() + (qobject_cast<const ZidiPrimaryButton *>(button) ? QStringLiteral(" [primary]") : QString()));
        else if (const auto *label = qobject_cast<const QLabel *>(widget); label && !label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

void tst_ZidiCreditsWalletPopover::groups_data()
{
    QTest::addColumn<QByteArray>("profile"); // empty: signed out
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    QTest::newRow("signed out")
        << QByteArray() << QStringList{"Top Up ↗", "Manage in Portal ↗", "Sign In via Browser ↗ [primary]"}
        << QStringList{"Sign Out", "Refresh", "Top Up ↗ [primary]", "Switch Account"};
    QTest::newRow("signed in")
        << QByteArray(R"({"available_micros":5000000,"held_micros":1,"email":"ada@example.org"})")
        << QStringList{"5,000 cr", "≈ $5.00", "ada@example.org", "· Held: 0", "Top Up ↗ [primary]",
                       "Manage in Portal ↗", "Refresh", "Sign Out", "Switch Account"}
        << QStringList{"Sign In via Browser ↗ [primary]"};
    QTest::newRow("negative balance, nothing held, no e-mail")
        << QByteArray(R"({"available_micros":-5})") << QStringList{"0 cr", "≈ $0.00"}
        << QStringList{"· Held: 0"};
}

void tst_ZidiCreditsWalletPopover::groups()
{
    QFETCH(QByteArray, profile);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    signIn(profile);
    ZidiCreditsWalletPopover popover(m_store.get(), Qt::cyan, ZidiLanguage(ZidiLanguage::en));
    const QStringList texts = visibleTexts(&popover);
    for (const QString &text : present)
        QVERIFY2(texts.contains(text), qPrintable(text + QStringLiteral(" in ") + texts.join(u'|')));
    for (const QString &text : absent)
        QVERIFY2(!texts.contains(text), qPrintable(text));
    QCOMPARE(popover.width(), 352);
}

void tst_ZidiCreditsWalletPopover::errorBanner()
{
    signIn(R"({"available_micros":5000000})");
    ZidiCreditsWalletPopover popover(m_store.get(), Qt::cyan, ZidiLanguage(ZidiLanguage::en));
    QVERIFY(!visibleTexts(&popover).contains(QStringLiteral("HTTP 500: <b>down</b>")));
    m_profileStatus = 500;
    m_profile = "<b>down</b>";
    bool done = false;
    m_store->refresh([&] { done = true; });
    QTRY_VERIFY(done);
    QVERIFY(visibleTexts(&popover).contains(QStringLiteral("HTTP 500: <b>down</b>")));
    for (QLabel *label : popover.findChildren<QLabel *>())
        QCOMPARE(label->textFormat(), label->text().startsWith(QLatin1String("HTTP")) ? Qt::PlainText : label->textFormat());
}

void tst_ZidiCreditsWalletPopover::signOutSwitchesToTheSignedOutGroup()
{
    signIn(R"({"available_micros":5000000})");
    ZidiCreditsWalletPopover popover(m_store.get(), Qt::cyan, ZidiLanguage(ZidiLanguage::en));
    for (QAbstractButton *button : popover.findChildren<QAbstractButton *>()) {
        if (button->text() == QLatin1String("Sign Out")) {
            QTest::mouseClick(button, Qt::LeftButton);
            break;
        }
    }
    QTRY_VERIFY(visibleTexts(&popover).contains(QStringLiteral("Sign In via Browser ↗ [primary]")));
    QVERIFY(!m_store->isSignedIn());
    QCOMPARE(m_account->manager->savedToken(), std::nullopt);
}

void tst_ZidiCreditsWalletPopover::pillOpensAndEscCloses()
{
    ZidiCreditsHeaderPill pill(m_store.get(), Qt::cyan, ZidiLanguage(ZidiLanguage::en));
    pill.show();
    QTest::mouseClick(&pill, Qt::LeftButton);
    QVERIFY(pill.uiState()->isPopoverPresented());
    QTRY_VERIFY(qobject_cast<ZidiCreditsWalletPopover *>(QApplication::activePopupWidget()));
    QWidget *popup = QApplication::activePopupWidget();
    QVERIFY(popup->geometry().top() >= pill.mapToGlobal(QPoint(0, pill.height())).y()
            || popup->geometry().bottom() <= pill.mapToGlobal(QPoint(0, 0)).y());
    QTest::keyClick(popup, Qt::Key_Escape);
    QTRY_VERIFY(!pill.uiState()->isPopoverPresented());
    QTRY_VERIFY(!QApplication::activePopupWidget());
}

void tst_ZidiCreditsWalletPopover::pictures_data()
{
    ZidiViewSnapshot::addLanguageRows();
}

void tst_ZidiCreditsWalletPopover::pictures()
{
    QFETCH(ZidiLanguage, language);
    {
        ZidiCreditsWalletPopover signedOut(m_store.get(), QColor(0x3e, 0xe6, 0xa8), language);
        ZIDI_VERIFY_SNAPSHOT(&signedOut, QStringLiteral("signed-out-") + language.rawValue());
    }
    signIn(R"({"available_micros":12345678,"held_micros":250000,"email":"ada.lovelace@example.org"})");
    ZidiCreditsWalletPopover signedIn(m_store.get(), QColor(0x3e, 0xe6, 0xa8), language);
    ZIDI_VERIFY_SNAPSHOT(&signedIn, QStringLiteral("signed-in-") + language.rawValue());
}

QTEST_MAIN(tst_ZidiCreditsWalletPopover)
#include "tst_ZidiCreditsWalletPopover.moc"
