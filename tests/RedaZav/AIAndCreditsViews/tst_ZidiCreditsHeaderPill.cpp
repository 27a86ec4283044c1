// The credits pill over the real store, the account server played by a
// local server: label, tooltip, triangle, dot and border for each account
// state, the popover flag, the refresh on showing, and reviewed pictures
// in three healths.
#include "RedaZav/AIAndCreditsViews/ZidiCreditsHeaderPill.h"

#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountStore.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"

#include "tests/support/ZidiCreditsTestAccount.h"
#include "tests/support/ZidiViewSnapshot.h"

#include <QTest>

#include <memory>

// Each test gets its own account and store, and the profile answered by the server decides what
// the pill shows. states() and pictures() sign in before they build the pill, while
// showingRefreshesAStaleStore() builds it first to watch it fetch the account by itself.
class tst_ZidiCreditsHeaderPill : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void states_data();
    void states();
    void clickFlipsThePopoverFlag();
    void showingRefreshesAStaleStore();
    void pictures_data();
    void pictures();

private:
    void signIn(const QByteArray &profile);

    // Owns the server and the manager that the two plain pointers below refer to, so those are
    // valid only until cleanup().
    std::unique_ptr<ZidiCreditsTestAccount> m_account;
    ZidiLocalHttpServer *m_server = nullptr;
    ZidiCreditsAccountManager *m_manager = nullptr;
    std::unique_ptr<ZidiCreditsAccountStore> m_store;
    QByteArray m_profile;
};

void tst_ZidiCreditsHeaderPill::initTestCase()
{
    ZidiViewSnapshot::prepareApplication();
}

void tst_ZidiCreditsHeaderPill::init()
{
    m_account = std::make_unique<ZidiCreditsTestAccount>();
    QVERIFY(m_account->listening());
    m_server = &m_account->server;
    m_manager = m_account->manager.get();
    // The profile is read at the time of the request, so it has to be set before a refresh. Other
    // paths fail with 500, which must not keep a refresh from finishing.
    m_server->setHandler([this](const ZidiHttpRequest &request) {
        if (request.path() == "/v1/me")
            return ZidiHttpResponse::json(200, m_profile);
        return ZidiHttpResponse::json(500, "none");
    });
    m_store = std::make_unique<ZidiCreditsAccountStore>(m_manager);
}

void tst_ZidiCreditsHeaderPill::cleanup()
{
    // The store uses the manager owned by the account, so it goes first.
    m_store.reset();
    m_account.reset();
}

void tst_ZidiCreditsHeaderPill::signIn(const QByteArray &profile)
{
    // An empty profile stands for signed out: no token is saved and the store stays as init() made
    // it.
    if (profile.isEmpty())
        return;
    m_profile = profile;
    m_manager->saveToken(QStringLiteral("tok"));
    bool done = false;
    // Returns once the refresh has reported back, so a pill built afterwards finds the account
    // already there.
    m_store->refresh([&] { done = true; });
    QTRY_VERIFY(done);
}

void tst_ZidiCreditsHeaderPill::states_data()
{
    QTest::addColumn<QByteArray>("profile"); // empty: signed out
    QTest::addColumn<bool>("turkish");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<int>("triangle"); // 0 none, 1 warning colour, 2 danger colour
    QTest::addColumn<QString>("dot");  // token name

    QTest::newRow("signed out") << QByteArray() << false << "Credits"
                                << "Connect your zezuvaded.com shared credits wallet" << 0 << "muted";
    QTest::newRow("signed out, Turkish") << QByteArray() << true << "Kredi"
                                         << "zezuvaded.com ortak kredi cüzdanınızı bağlayın" << 0 << "muted";
    // The profile names no unit, so 1,000 micros make a credit: 5000000 / 1000 = 5,000.
    QTest::newRow("healthy") << QByteArray(R"({"available_micros":5000000,"email":"ada@example.org"})") << false
                             << "5,000 cr" << "5,000 cr · ada@example.org" << 0 << "success";
    // 5000500 / 1000 = 5000.5 goes to the even neighbour, 5,000. Rounding half up would show
    // 5,001. Turkish groups the digits with a dot.
    QTest::newRow("healthy, Turkish, half to even") << QByteArray(R"({"available_micros":5000500,"email":"ada@example.org"})") << true
                                      << "5.000 kr" << "5.000 kr · ada@example.org" << 0 << "success";
    // A unit of 0 is replaced by 1, so there is no division by zero and the micros are shown as
    // they are. Without an email the tooltip names the site instead.
    QTest::newRow("unit 0 divides by 1") << QByteArray(R"({"available_micros":5000000,"credit_unit_micros":0})") << false
                                         << "5,000,000 cr" << "5,000,000 cr · zezuvaded.com" << 0 << "success";
    QTest::newRow("unit of a million") << QByteArray(R"({"available_micros":5000000,"credit_unit_micros":1000000})")
                                       << false << "5 cr" << "5 cr · zezuvaded.com" << 0 << "success";
    // One above the lowest 64-bit value. The label stops at 0, but the health is still critical.
    QTest::newRow("negative balance is critical")
        << QByteArray(R"({"available_micros":-9223372036854775807})") << false << "0 cr" << "0 cr · zezuvaded.com" << 2
        << "danger";
    // 1,500 credits are left, so the warning comes from the server's flag and not from the amount.
    QTest::newRow("low balance") << QByteArray(R"({"available_micros":1500000,"low_balance":true})") << false
                                 << "1,500 cr" << "1,500 cr · zezuvaded.com" << 1 << "warning";
    // The tooltip takes the first message only, and a warning alone, without low_balance, is
    // enough for the triangle.
    QTest::newRow("first of several warnings, markup as text")
        << QByteArray(R"({"available_micros":1500000,"budget_warnings":[)"
                      R"({"kind":"k","severity":"info","message":"<b>Near</b> & cap"},)"
                      R"({"kind":"k","severity":"info","message":"second"}]})")
        << false << "1,500 cr" << "1,500 cr · zezuvaded.com — <b>Near</b> & cap" << 1 << "warning";
}

void tst_ZidiCreditsHeaderPill::states()
{
    QFETCH(QByteArray, profile);
    QFETCH(bool, turkish);
    QFETCH(QString, label);
    QFETCH(QString, tooltip);
    QFETCH(int, triangle);
    QFETCH(QString, dot);
    signIn(profile);
    // The pill is never shown in this test, so it starts no refresh of its own and reflects what
    // signIn() left in the store.
    ZidiCreditsHeaderPill pill(m_store.get(), Qt::cyan, ZidiLanguage(turkish ? ZidiLanguage::tr : ZidiLanguage::en));
    QCOMPARE(pill.label(), label);
    QCOMPARE(pill.text(), label);
    QCOMPARE(pill.tooltipText(), tooltip);
    // Qt shows a tooltip as rich text when it looks like markup. The text is therefore escaped and
    // wrapped in a paragraph, so that tags from the server appear as typed characters.
    QCOMPARE(pill.toolTip(), QStringLiteral("<p>") + tooltip.toHtmlEscaped() + QStringLiteral("</p>"));
    QCOMPARE(pill.showsTriangle(), triangle != 0);
    const QMap<QString, QColor> tokens{{"muted", zidiQColor(ZidiGlassTokens::textMuted)},
                                       {"success", zidiQColor(ZidiGlassTokens::success)},
                                       {"warning", zidiQColor(ZidiGlassTokens::warning)},
                                       {"danger", zidiQColor(ZidiGlassTokens::danger)}};
    QCOMPARE(pill.dotColor(), tokens.value(dot));
    QCOMPARE(pill.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    // The width already matches the hint without a layout or a show, so the pill has to resize
    // itself to its label. pictures() builds on this when it sizes the ground.
    QCOMPARE(pill.width(), pill.sizeHint().width());
}

void tst_ZidiCreditsHeaderPill::clickFlipsThePopoverFlag()
{
    ZidiCreditsHeaderPill pill(m_store.get(), Qt::cyan, ZidiLanguage(ZidiLanguage::en));
    pill.show();
    QVERIFY(!pill.uiState()->isPopoverPresented());
    QTest::mouseClick(&pill, Qt::LeftButton, {}, QPoint(2, pill.height() / 2)); // the edge takes clicks too
    QVERIFY(pill.uiState()->isPopoverPresented());
    QTest::mouseClick(&pill, Qt::LeftButton);
    QVERIFY(!pill.uiState()->isPopoverPresented());
}

void tst_ZidiCreditsHeaderPill::showingRefreshesAStaleStore()
{
    m_profile = R"({"available_micros":7000000})";
    m_manager->saveToken(QStringLiteral("tok"));
    ZidiCreditsHeaderPill pill(m_store.get(), Qt::cyan, ZidiLanguage(ZidiLanguage::en));
    // Building the pill must send nothing. The token was saved without a refresh, so the first
    // request has to come from showing it.
    QVERIFY(m_server->requests().isEmpty());
    pill.show();
    QTRY_COMPARE(pill.text(), QStringLiteral("7,000 cr"));
    // The label can change before the refresh is over. A request still to come would raise the
    // count taken next and spoil the comparison.
    QTRY_VERIFY(!m_store->isRefreshing());
    const qsizetype requests = m_server->requests().size();
    pill.hide();
    pill.show(); // synced a moment ago: nothing is asked
    // Gives a request started by the second show the chance to go out before the count is
    // compared.
    QCoreApplication::processEvents();
    QCOMPARE(m_server->requests().size(), requests);
}

void tst_ZidiCreditsHeaderPill::pictures_data()
{
    ZidiViewSnapshot::addLanguageRows();
}

void tst_ZidiCreditsHeaderPill::pictures()
{
    QFETCH(ZidiLanguage, language);
    // 12345000 micros read 12,345. 1500500 gives 1500.5 and so 1,500 by half to even. A balance of
    // exactly 0 is already critical.
    const QList<QPair<QString, QByteArray>> healths{
        {QStringLiteral("healthy"), R"({"available_micros":12345000})"},
        {QStringLiteral("warning"), R"({"available_micros":1500500,"low_balance":true})"},
        {QStringLiteral("critical"), R"({"available_micros":0})"},
    };
    for (const auto &[health, profile] : healths) {
        // Signs in again on the same store, so each round replaces the account of the one before.
        signIn(profile);
        QWidget ground;
        ground.setStyleSheet(QStringLiteral("background: #12152a"));
        ground.setAttribute(Qt::WA_StyledBackground);
        // The ground owns the pill, and both are gone at the end of the round, before the next
        // sign-in changes the store.
        auto *pill = new ZidiCreditsHeaderPill(m_store.get(), Qt::cyan, language, &ground);
        pill->move(6, 6);
        // Leaves a margin of 6 px on each side: the pill sits at 6, 6 and the ground is 12 px
        // larger both ways.
        ground.resize(pill->width() + 12, pill->height() + 12);
        ZIDI_VERIFY_SNAPSHOT(&ground, QStringLiteral("pill-") + health + u'-' + language.rawValue());
    }
}

QTEST_MAIN(tst_ZidiCreditsHeaderPill)
#include "tst_ZidiCreditsHeaderPill.moc"
