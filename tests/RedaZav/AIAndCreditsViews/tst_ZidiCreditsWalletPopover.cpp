// The wallet popover over the real store, the account server played by a
// local server: both groups, the balance texts, the budget summary and cap
// editor, the error banner, sign-out switching groups, the pill opening and
// Esc closing it, and pictures.
#include "RedaZav/AIAndCreditsViews/ZidiCreditsWalletPopover.h"

#include "RedaZav/AIAndCreditsViews/ZidiAppBudgetEditorBlock.h"
#include "RedaZav/AIAndCreditsViews/ZidiBudgetEditorUIState.h"
#include "RedaZav/AIAndCreditsViews/ZidiCreditsAuthBlock.h"
#include "RedaZav/AIAndCreditsViews/ZidiCreditsHeaderPill.h"
#include "RedaZav/AIAndCreditsViews/ZidiDisclosureRow.h"
#include "RedaZav/AIAndCreditsViews/ZidiTintedPanel.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountStore.h"
#include "RedaZav/SharedViews/ZidiBusySpinner.h"
#include "RedaZav/SharedViews/ZidiPrimaryButton.h"

#include "tests/support/ZidiCreditsTestAccount.h"
#include "tests/support/ZidiViewSnapshot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <memory>

// Drives the popover through real widgets and a real store while a local HTTP server answers from
// m_profile and the two status fields. init() builds a new account and store before each test row;
// signIn() then publishes a profile, the test builds a popover over the store, and visibleTexts()
// reads what it shows. Tests change the answer fields midway and refresh again to see how an open
// popover reacts. Store changes arrive through the event loop, so the checks after them wait with
// the QTRY macros. The store must go before the account, whose manager it points to.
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
    void refreshTurnsASpinnerInTheHeader();
    void budgetEditorKeepsItsFormAcrossRebuilds();
    void failedBudgetSaveShowsTheBanner();
    void signInBlockKeepsItsStateAcrossRebuilds_data();
    void signInBlockKeepsItsStateAcrossRebuilds();
    void heightFollowsTheEditor();
    void thousandWarningsScroll();
    void signOutSwitchesToTheSignedOutGroup();
    void pillOpensAndEscCloses();
    void placedBesideItsAnchorAndKeptOnScreen_data();
    void placedBesideItsAnchorAndKeptOnScreen();
    void pictures_data();
    void pictures();

private:
    void signIn(const QByteArray &profile);
    static QStringList visibleTexts(const QWidget *root);
    static QAbstractButton *button(const QWidget &root, const QString &text);

    // Declared before the store, so that even without cleanup() the store would be destroyed
    // first.
    std::unique_ptr<ZidiCreditsTestAccount> m_account;
    std::unique_ptr<ZidiCreditsAccountStore> m_store;
    // Body of the answer to /v1/me. init() does not reset it, so a test that refreshes must set it
    // first, usually through signIn().
    QByteArray m_profile;
    // Read at the moment of each request, so a test can sign in with 200 and then make the next
    // refresh fail.
    int m_profileStatus = 200;
    int m_budgetStatus = 200;
};

namespace {

// Caps and spend of the app "Cur", near its daily cap, with two warnings.
const QByteArray withBudget = "{\"available_micros\":12345678,\"email\":\"ada.lovelace@example.org\","
                              "\"current_app_budget\":{\"app\":\"Cur\",\"daily_limit_credits\":10,"
                              "\"spent_today_credits\":8.5,\"monthly_limit_credits\":100,\"spent_month_credits\":30,"
                              "\"near_limit\":true},\"budget_warnings\":[{\"kind\":\"cap\",\"severity\":\"Critical\","
                              "\"app\":\"Cur\",\"message\":\"<b>Cur</b> is at 85% of the daily cap.\"},{\"kind\":\"low\","
                              "\"severity\":\"info\",\"message\":\"Balance below 20 cr.\"}]}";

// Builds a profile with count warnings numbered from 0, with a comma before each one but the
// first. A count of 1000 ends with "warning 999", and 0 gives an empty list.
QByteArray manyWarnings(int count)
{
    QByteArray warnings;
    for (int i = 0; i < count; ++i)
        warnings += (i ? "," : "") + QByteArray(R"({"kind":"k","severity":"info","message":"warning )") + QByteArray::number(i)
                    + R"("})";
    return R"({"available_micros":1,"budget_warnings":[)" + warnings + "]}";
}

// Looks the header up by object name, so the search does not depend on its wording or language.
ZidiDisclosureRow *editorHeader(const QWidget &popover)
{
    return popover.findChild<ZidiDisclosureRow *>(QStringLiteral("budgetEditorHeader"));
}

} // namespace

void tst_ZidiCreditsWalletPopover::initTestCase()
{
    ZidiViewSnapshot::prepareApplication();
}

void tst_ZidiCreditsWalletPopover::init()
{
    m_account = std::make_unique<ZidiCreditsTestAccount>();
    QVERIFY(m_account->listening());
    m_profileStatus = 200;
    m_budgetStatus = 200;
    // The handler captures this and not copies of the fields, so later changes to the profile and
    // statuses take effect without installing it again.
    m_account->server.setHandler([this](const ZidiHttpRequest &request) {
        if (request.path() == "/v1/me")
            return ZidiHttpResponse::json(m_profileStatus, m_profile);
        // Matches by prefix, so paths below it and query strings get the budget status too. The
        // body matters only to tests that set an error status.
        if (request.path().startsWith("/v1/app-budgets"))
            return ZidiHttpResponse::json(m_budgetStatus, "<i>budgets down</i>");
        if (request.path() == "/v1/logout")
            return ZidiHttpResponse::json(200, "{}");
        // A request to an unexpected path fails loudly with a 500 instead of passing for a
        // success.
        return ZidiHttpResponse::json(500, "none");
    });
    m_store = std::make_unique<ZidiCreditsAccountStore>(m_account->manager.get());
    // Replaces the opener with one that does nothing, so starting a browser sign-in does not
    // launch a browser on the test machine.
    m_store->setURLOpener([](const QUrl &) {});
}

void tst_ZidiCreditsWalletPopover::cleanup()
{
    // The store holds a raw pointer to the account's manager, so it has to be destroyed while the
    // account still exists.
    m_store.reset();
    m_account.reset();
}

// Saves a token, refreshes the store and waits until the profile has been published. An empty
// profile leaves the store signed out and sends nothing. It may be called again in the same test
// to replace the profile, as pictures() does.
void tst_ZidiCreditsWalletPopover::signIn(const QByteArray &profile)
{
    if (profile.isEmpty())
        return;
    m_profile = profile;
    m_account->manager->saveToken(QStringLiteral("tok"));
    bool done = false;
    m_store->refresh([&] { done = true; });
    // Waiting runs the event loop, which lets the answer arrive. On a timeout the macro records
    // the failure and returns from this helper, not from the calling test.
    QTRY_VERIFY(done);
}

// Collects the texts of buttons and labels below root, skipping empty ones. A primary button gets
// a suffix, as in "Top Up ↗ [primary]", so a row can tell the highlighted form of a button from
// the plain one.
QStringList tst_ZidiCreditsWalletPopover::visibleTexts(const QWidget *root)
{
    QStringList texts;
    for (const QWidget *widget : root->findChildren<QWidget *>()) {
        // Asks whether the widget would be visible if root were shown. That lets tests read a
        // popover they never show, and text scrolled out of view still counts.
        if (!widget->isVisibleTo(root))
            continue;
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget); button && !button->text().isEmpty())
            texts.append(button->text() + (qobject_cast<const ZidiPrimaryButton *>(button) ? QStringLiteral(" [primary]") : QString()));
        else if (const auto *label = qobject_cast<const QLabel *>(widget); label && !label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

// Returns the first visible button with exactly this text, or null if there is none. The text is
// the button's own, without the " [primary]" suffix of visibleTexts().
QAbstractButton *tst_ZidiCreditsWalletPopover::button(const QWidget &root, const QString &text)
{
    for (QAbstractButton *candidate : root.findChildren<QAbstractButton *>()) {
        if (candidate->text() == text && candidate->isVisibleTo(&root))
            return candidate;
    }
    return nullptr;
}

void tst_ZidiCreditsWalletPopover::groups_data()
{
    QTest::addColumn<QByteArray>("profile"); // empty: signed out
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    QTest::newRow("signed out")
        << QByteArray() << QStringList{"Top Up ↗", "Manage in Portal ↗", "Sign In via Browser ↗ [primary]"}
        << QStringList{"Sign Out", "Refresh", "Top Up ↗ [primary]", "Switch Account"};
    // With no unit given, 1000 micros make one credit: 5,000,000 micros are 5,000 cr and, at a
    // million to the dollar, $5.00. One held micro still brings up the held line, rounded to 0.
    QTest::newRow("signed in")
        << QByteArray(R"({"available_micros":5000000,"held_micros":1,"email":"ada@example.org"})")
        << QStringList{"5,000 cr", "≈ $5.00", "ada@example.org", "· Held: 0", "App Spending Caps", "Top Up ↗ [primary]",
                       "Manage in Portal ↗", "Refresh", "Sign Out", "Switch Account"}
        << QStringList{"Sign In via Browser ↗ [primary]", "Today"};
    // The percentages come from spend over cap: 8.5 of 10 is 85% and 30 of 100 is 30%. The markup
    // in the message must come through as literal text. "Save Caps" is absent because the editor
    // starts closed.
    QTest::newRow("signed in with a budget and warnings")
        << withBudget
        << QStringList{"Cur Spending", "Near Cap", "Today", "8.5 / 10 cr (85%)", "This Month", "30 / 100 cr (30%)",
                       "<b>Cur</b> is at 85% of the daily cap.", "Balance below 20 cr.", "App Spending Caps"}
        << QStringList{"Cap Reached", "Save Caps"};
    // The summary's amounts are credits from the server: the unit divides
    // only the balance, and a unit of 0 or below divides by 1.
    const QByteArray budget = R"("current_app_budget":{"app":"Cur","daily_limit_credits":10,"spent_today_credits":4.5}})";
    // The first piece leaves its object open and the budget piece closes it. With a divisor of 1
    // the credits equal the micros, 5,000,000, while the dollar figure stays $5.00. The month has
    // neither spend nor cap in the profile, hence "0 cr · No cap".
    QTest::newRow("unit 0 with a budget") << QByteArray(R"({"available_micros":5000000,"credit_unit_micros":0,)") + budget
                                          << QStringList{"5,000,000 cr", "≈ $5.00", "4.5 / 10 cr (45%)", "0 cr · No cap"}
                                          << QStringList{};
    QTest::newRow("negative unit with a budget")
        << QByteArray(R"({"available_micros":7,"credit_unit_micros":-1000000,)") + budget
        << QStringList{"7 cr", "≈ $0.00", "4.5 / 10 cr (45%)"} << QStringList{};
    // A balance below zero shows as 0 in credits and dollars, and without held_micros the held
    // line is left out.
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
    // The popover fills itself when constructed, so its texts can be read without showing it.
    const QStringList texts = visibleTexts(&popover);
    for (const QString &text : present)
        QVERIFY2(texts.contains(text), qPrintable(text + QStringLiteral(" in ") + texts.join(u'|')));
    for (const QString &text : absent)
        QVERIFY2(!texts.contains(text), qPrintable(text));
    // The width is fixed whatever the content; only the height varies.
    QCOMPARE(popover.width(), 352);
    if (!profile.isEmpty() && !profile.contains("current_app_budget")) // the summary shows even without a budget
        QVERIFY(texts.contains(QStringLiteral("No spending cap configured for ") + m_store->currentAppName()
                               + QStringLiteral(" yet.")));
}

void tst_ZidiCreditsWalletPopover::budgetEditorKeepsItsFormAcrossRebuilds()
{
    signIn(withBudget);
    ZidiCreditsWalletPopover popover(m_store.get(), Qt::cyan, ZidiLanguage(ZidiLanguage::en));
    popover.show();
    QTest::mouseClick(editorHeader(popover), Qt::LeftButton);
    auto *editor = popover.findChild<ZidiAppBudgetEditorBlock *>();
    QVERIFY(editor->uiState()->isExpanded());
    auto *daily = editor->findChild<QLineEdit *>(QStringLiteral("dailyLimitField"));
    QCOMPARE(daily->text(), QStringLiteral("10"));
    daily->setFocus();
    // Backspace turns the loaded "10" into "1", and typing "2,5" then makes "12,5", an unsaved
    // text that differs from the server's cap.
    QTest::keyClick(daily, Qt::Key_Backspace);
    QTest::keyClicks(daily, QStringLiteral("2,5"));

    // A refresh publishes, and the popover rebuilds around the editor.
    m_profile.replace("8.5", "9.5");
    bool done = false;
    m_store->refresh([&] { done = true; });
    QTRY_VERIFY(done);
    // Shows that the rebuild really happened before the editor is checked: the new spend of 9.5
    // against the cap of 10 is 95%.
    QVERIFY(visibleTexts(&popover).contains(QStringLiteral("9.5 / 10 cr (95%)")));
    // The pointer must be the same. A new editor, even with the same text, would lose the focus
    // and the cursor position.
    QCOMPARE(popover.findChild<ZidiAppBudgetEditorBlock *>(), editor);
    QVERIFY(editor->isVisibleTo(&popover));
    QCOMPARE(daily->text(), QStringLiteral("12,5"));
    QCOMPARE(editor->uiState()->dailyLimitText(), QStringLiteral("12,5"));
    QCOMPARE(QApplication::activePopupWidget(), &popover);
    QCOMPARE(QApplication::focusWidget(), daily); // typing goes on where it was
}

void tst_ZidiCreditsWalletPopover::failedBudgetSaveShowsTheBanner()
{
    signIn(withBudget);
    // Set after signing in, so the profile loads normally and only the budget request fails.
    m_budgetStatus = 500;
    ZidiCreditsWalletPopover popover(m_store.get(), Qt::cyan, ZidiLanguage(ZidiLanguage::en));
    auto *editor = popover.findChild<ZidiAppBudgetEditorBlock *>();
    editor->toggleExpanded();
    // Called directly, since this popover is never shown. The caps go to the local server, and its
    // 500 comes back later, hence the wait below.
    editor->saveCaps();
    QTRY_VERIFY(visibleTexts(&popover).contains(QStringLiteral("The ZezuvadEd account server is having a problem (HTTP 500). Please try again later.")));
    // A failed save must not leave a success notice behind, neither in the editor's state nor on
    // screen.
    QCOMPARE(editor->uiState()->savedNotice(), std::nullopt);
    QVERIFY(!visibleTexts(&popover).contains(QStringLiteral("App limits updated.")));
}

void tst_ZidiCreditsWalletPopover::signInBlockKeepsItsStateAcrossRebuilds_data()
{
    QTest::addColumn<QByteArray>("profile"); // empty: signed out
    QTest::addColumn<QStringList>("clicks"); // in order, on the visible buttons so named
    QTest::addColumn<QString>("typedCode");  // typed into the connection code field, then saved (and refused)
    QTest::addColumn<QStringList>("kept");   // visible after the store changed

    const QByteArray profile = R"({"available_micros":5000000})";
    const QString other = QStringLiteral("Other sign-in options (Device Code, Connection Code)");
    // No code is typed and no sign-in is pending in this row, so a plain refresh is what changes
    // the store.
    QTest::newRow("switch account open over a refresh")
        << profile << QStringList{"Switch Account"} << QString()
        << QStringList{"Sign In via Browser ↗ [primary]", other};
    // The click names the button without the suffix, because button() compares the bare text,
    // while the kept texts come from visibleTexts() and may carry it.
    QTest::newRow("browser sign-in pending under switch account")
        << profile << QStringList{"Switch Account", "Sign In via Browser ↗"} << QString()
        << QStringList{"Complete sign-in in your browser…", "Open Browser ↗", "Cancel"};
    QTest::newRow("refused connection code, signed out")
        << QByteArray() << QStringList{other, "Connection Code"} << QStringLiteral("vxm_refused")
        << QStringList{"Device Code", "Connection Code", "Save [primary]"};
    // Under "Switch Account" the sign-in block has to be opened first, so this row needs one click
    // more than the signed-out one.
    QTest::newRow("refused connection code under switch account")
        << profile << QStringList{"Switch Account", other, "Connection Code"} << QStringLiteral("vxm_refused")
        << QStringList{"Device Code", "Connection Code", "Save [primary]"};
}

// Brings the sign-in block into a state by clicking, changes the store in one of three ways, then
// checks that the same block is still there with its state. The store changes through a refused
// code, a browser sign-in getting its address, or a refresh.
void tst_ZidiCreditsWalletPopover::signInBlockKeepsItsStateAcrossRebuilds()
{
    QFETCH(QByteArray, profile);
    QFETCH(QStringList, clicks);
    QFETCH(QString, typedCode);
    QFETCH(QStringList, kept);
    signIn(profile);
    ZidiCreditsWalletPopover popover(m_store.get(), Qt::cyan, ZidiLanguage(ZidiLanguage::en));
    popover.show();
    auto *block = popover.findChild<ZidiCreditsAuthBlock *>();
    for (const QString &text : clicks) {
        // Looked up anew for each click, because a button may appear only after the click before
        // it.
        QAbstractButton *target = button(popover, text);
        QVERIFY2(target, qPrintable(text + QStringLiteral(" in ") + visibleTexts(&popover).join(u'|')));
        QTest::mouseClick(target, Qt::LeftButton);
    }
    QLineEdit *field = nullptr;
    if (!typedCode.isEmpty()) {
        field = block->findChild<QLineEdit *>();
        field->setFocus();
        QTest::keyClicks(field, typedCode);
        // From here on the server refuses the token, so saving the code fails and the form has to
        // stay open with what was typed.
        m_profileStatus = 401;
        m_profile = R"({"error":"invalid_token"})";
        // Counted before saving, so that the wait below can tell a new request from those made
        // while signing in.
        const qsizetype asked = m_account->server.requests().size();
        // Clicked in code: below the screen's height the popover scrolls.
        button(popover, QStringLiteral("Save"))->click();
        // Both conditions are needed: right after the click the store may not be refreshing yet,
        // and the second one alone could pass before anything was sent.
        QTRY_VERIFY(m_account->server.requests().size() > asked && !m_store->isRefreshing());
    } else if (m_store->isSigningIn()) {
        QTRY_VERIFY(m_store->pendingConnectURL().has_value());
    } else {
        bool done = false;
        m_store->refresh([&] { done = true; });
        QTRY_VERIFY(done);
    }

    // The rebuild must move the existing block over, not make a new one, or the opened options and
    // typed text would be gone.
    QCOMPARE(popover.findChild<ZidiCreditsAuthBlock *>(), block);
    QVERIFY(block->isVisibleTo(&popover));
    const QStringList texts = visibleTexts(&popover);
    for (const QString &text : kept)
        QVERIFY2(texts.contains(text), qPrintable(text + QStringLiteral(" in ") + texts.join(u'|')));
    if (m_store->isSigningIn()) { // the pending row's spinner turns
        auto *spinner = block->findChild<ZidiBusySpinner *>();
        QVERIFY(spinner && spinner->isVisibleTo(&popover) && spinner->isTurning());
    }
    if (field) {
        QVERIFY(field->isVisibleTo(&popover));
        QCOMPARE(field->text(), typedCode);
        if (m_store->lastError())
            QVERIFY(texts.contains(*m_store->lastError()));
    }
    // Ends a sign-in the row may have left waiting before the popover and the store are torn down.
    m_store->cancelPendingSignIn();
}

void tst_ZidiCreditsWalletPopover::heightFollowsTheEditor()
{
    signIn(withBudget);
    ZidiCreditsWalletPopover popover(m_store.get(), Qt::cyan, ZidiLanguage(ZidiLanguage::en));
    popover.show();
    const int closed = popover.height();
    QTest::mouseClick(editorHeader(popover), Qt::LeftButton);
    // The margin of 40 px tells the opened form from a small layout change. The wait allows for
    // the resize to follow the click later.
    QTRY_VERIFY(popover.height() > closed + 40);
    auto *save = popover.findChild<QAbstractButton *>(QStringLiteral("saveCapsButton"));
    // The button's corner is mapped into the popover's coordinates, so this proves that the
    // popover grew enough to show the whole button without scrolling.
    QVERIFY(popover.rect().contains(QRect(save->mapTo(&popover, QPoint(0, 0)), save->size())));
    QTest::mouseClick(editorHeader(popover), Qt::LeftButton);
    // Closing must return to exactly the first height, so no space is left over from the form.
    QTRY_COMPARE(popover.height(), closed);
}

void tst_ZidiCreditsWalletPopover::thousandWarningsScroll()
{
    signIn(manyWarnings(1000));
    ZidiCreditsWalletPopover popover(m_store.get(), Qt::cyan, ZidiLanguage(ZidiLanguage::en));
    popover.show();
    QCOMPARE(popover.findChildren<ZidiTintedPanel *>().size() - 1, 1000); // and the editor's form
    // The list is far taller than a screen, so the height has to be capped and the rest left to
    // scrolling.
    QVERIFY(popover.height() <= popover.screen()->availableGeometry().height());
    // The last warning exists as a widget though it lies far below the visible part, so the list
    // is not cut short.
    QVERIFY(visibleTexts(&popover).contains(QStringLiteral("warning 999")));
}

void tst_ZidiCreditsWalletPopover::errorBanner()
{
    signIn(R"({"available_micros":5000000})");
    ZidiCreditsWalletPopover popover(m_store.get(), Qt::cyan, ZidiLanguage(ZidiLanguage::en));
    // Checked before the failure too, so the later match can only come from the failed refresh.
    QVERIFY(!visibleTexts(&popover).contains(QStringLiteral("The ZezuvadEd account server is having a problem (HTTP 500). Please try again later.")));
    m_profileStatus = 500;
    m_profile = "<b>down</b>";
    bool done = false;
    m_store->refresh([&] { done = true; });
    QTRY_VERIFY(done);
    // The server's answer stays in the log; the banner says it plainly.
    QVERIFY(visibleTexts(&popover).contains(QStringLiteral("The ZezuvadEd account server is having a problem (HTTP 500). Please try again later.")));
    // Looks for a word from the server's body in every visible text, not just the banner, so the
    // raw answer cannot show up elsewhere.
    for (const QString &text : visibleTexts(&popover))
        QVERIFY2(!text.contains(QLatin1String("down")), qPrintable(text));
}

void tst_ZidiCreditsWalletPopover::refreshTurnsASpinnerInTheHeader()
{
    signIn(R"({"available_micros":5000000})");
    ZidiCreditsWalletPopover popover(m_store.get(), Qt::cyan, ZidiLanguage(ZidiLanguage::en));
    popover.show();
    // The popover also has a "Refresh" button with text. The one in the header has an icon and no
    // text, so it is told apart by its accessible name together with an empty text.
    const auto headerRefresh = [&popover]() -> QAbstractButton * {
        for (QAbstractButton *candidate : popover.findChildren<QAbstractButton *>()) {
            if (candidate->accessibleName() == QLatin1String("Refresh") && candidate->text().isEmpty())
                return candidate;
        }
        return nullptr;
    };
    QVERIFY(headerRefresh());
    QVERIFY(!popover.findChild<ZidiBusySpinner *>(QStringLiteral("refreshSpinner")));
    // Replaces the handler from init() with one that holds back the /v1/me answer. Otherwise the
    // refresh could finish before the spinner is looked at.
    m_account->server.setHandler([this](const ZidiHttpRequest &request) {
        ZidiHttpResponse answer = ZidiHttpResponse::json(200, m_profile);
        answer.holdAfter = request.path() == "/v1/me" ? 0 : -1;
        return answer;
    });
    QTest::mouseClick(headerRefresh(), Qt::LeftButton);
    QTRY_VERIFY(m_store->isRefreshing());
    auto *spinner = popover.findChild<ZidiBusySpinner *>(QStringLiteral("refreshSpinner"));
    QVERIFY(spinner && spinner->isVisibleTo(&popover) && spinner->isTurning());
    // The spinner takes the button's place, so the header offers no second refresh while one is
    // running.
    QVERIFY(!headerRefresh());
    int released = 0;
    // The request may not have reached the server yet, so releasing is retried. The macro
    // evaluates its expression again after it succeeds, when nothing is left to release; the
    // running sum keeps that last check true.
    QTRY_VERIFY((released += m_account->server.releaseHeld()) > 0);
    QTRY_VERIFY(!m_store->isRefreshing());
    QVERIFY(!popover.findChild<ZidiBusySpinner *>(QStringLiteral("refreshSpinner")));
    QVERIFY(headerRefresh());
}

void tst_ZidiCreditsWalletPopover::signOutSwitchesToTheSignedOutGroup()
{
    signIn(R"({"available_micros":5000000})");
    ZidiCreditsWalletPopover popover(m_store.get(), Qt::cyan, ZidiLanguage(ZidiLanguage::en));
    for (QAbstractButton *button : popover.findChildren<QAbstractButton *>()) {
        if (button->text() == QLatin1String("Sign Out")) {
            QTest::mouseClick(button, Qt::LeftButton);
            // Stops after the click, because signing out rebuilds the popover and may delete
            // buttons that are still in this list.
            break;
        }
    }
    QTRY_VERIFY(visibleTexts(&popover).contains(QStringLiteral("Sign In via Browser ↗ [primary]")));
    QVERIFY(!m_store->isSignedIn());
    // Signing out must remove the saved token as well as change what is shown, or the next start
    // would be signed in again.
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
    // The popup may open on either side of the pill, depending on the room on screen, but it must
    // not cover the pill.
    QVERIFY(popup->geometry().top() >= pill.mapToGlobal(QPoint(0, pill.height())).y()
            || popup->geometry().bottom() <= pill.mapToGlobal(QPoint(0, 0)).y());
    QTest::keyClick(popup, Qt::Key_Escape);
    // Esc goes to the popup, yet the pill's own state has to follow. If it stayed presented, the
    // pill would still count as open.
    QTRY_VERIFY(!pill.uiState()->isPopoverPresented());
    QTRY_VERIFY(!QApplication::activePopupWidget());
}

void tst_ZidiCreditsWalletPopover::placedBesideItsAnchorAndKeptOnScreen_data()
{
    // Names a position that the test turns into coordinates. A name it does not recognise is
    // treated as "just fits".
    QTest::addColumn<QString>("anchorAt");
    QTest::addColumn<bool>("opensBelow");
    QTest::addColumn<bool>("liftedWhenGrown");

    QTest::newRow("top left: below") << "top left" << true << false;
    QTest::newRow("right edge: below, pulled in") << "top right" << true << false;
    QTest::newRow("bottom: above, lifted when the editor opens") << "bottom" << false << true;
    QTest::newRow("room below only while closed: lifted when the editor opens") << "just fits" << true << true;
}

void tst_ZidiCreditsWalletPopover::placedBesideItsAnchorAndKeptOnScreen()
{
    QFETCH(QString, anchorAt);
    QFETCH(bool, opensBelow);
    QFETCH(bool, liftedWhenGrown);
    signIn(R"({"available_micros":5000000})");
    ZidiCreditsWalletPopover popover(m_store.get(), Qt::cyan, ZidiLanguage(ZidiLanguage::en));
    // Measured while closed and before opening, since the "just fits" position is worked out from
    // it.
    const int closedHeight = popover.height();
    const QRect area = popover.screen()->availableGeometry();
    QVERIFY2(area.height() > closedHeight + 120, "the test screen is too small");

    // An override-redirect window lies exactly where it is put.
    QWidget anchor(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    anchor.resize(120, 28);
    QPoint at;
    if (anchorAt == QLatin1String("top left"))
        at = area.topLeft() + QPoint(20, 20);
    else if (anchorAt == QLatin1String("top right"))
        at = QPoint(area.right() - 130, area.top() + 20);
    else if (anchorAt == QLatin1String("bottom"))
        at = QPoint(area.left() + 40, area.bottom() - 60);
    else // closed it fits below with 10 px to spare; opened it would not
        at = QPoint(area.left() + 40, area.bottom() + 1 - 10 - closedHeight - 6 - anchor.height());
    // For "just fits", take a screen area ending at 1080 and a closed height of 300: the anchor
    // goes to 1080 - 10 - 300 - 6 - 28 = 736 and ends at 764. After the 6 px gap the popover spans
    // 770 to 1070, leaving 10 px.
    anchor.move(at);
    anchor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&anchor));
    // Taken from where the anchor really is once exposed, so the expected place does not rest on
    // the position asked for.
    const QRect anchorRect(anchor.mapToGlobal(QPoint(0, 0)), anchor.size());

    const auto text = [](const QRect &r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); };
    popover.popUp(&anchor);
    QTRY_VERIFY(popover.isVisible());
    // The window system reports the new place after a round trip.
    const QPoint expected(qMin(anchorRect.left(), area.right() + 1 - popover.width()),
                          opensBelow ? anchorRect.bottom() + 1 + 6 : anchorRect.top() - 6 - popover.height());
    // QRect's right() and bottom() name the last pixel inside, hence the + 1 terms. On an area
    // 1920 px wide starting at 0, the "top right" anchor lies at 1789, and the popover, 352 px
    // wide, is pulled left to 1920 - 352 = 1568.
    QTRY_VERIFY2(popover.geometry().topLeft() == expected,
                 qPrintable(text(popover.geometry()) + QStringLiteral(" anchor ") + text(anchorRect) + QStringLiteral(" in ")
                            + text(area)));
    const QRect opened = popover.geometry();
    QVERIFY(area.contains(opened));

    QTest::mouseClick(editorHeader(popover), Qt::LeftButton);
    QTRY_VERIFY(popover.height() > closedHeight + 40);
    // The window grows first and may be moved a moment later, so the check waits until it lies
    // inside the screen area again.
    QTRY_VERIFY2(area.contains(popover.geometry()), qPrintable(text(popover.geometry()) + QStringLiteral(" in ") + text(area)));
    const QRect grown = popover.geometry();
    // The popover grows downwards from its top edge and moves up only when it would leave the
    // screen. A lifted one therefore ends exactly at the area's bottom edge.
    QCOMPARE(grown.top() < opened.top(), liftedWhenGrown);
    if (liftedWhenGrown)
        QCOMPARE(grown.bottom(), area.bottom());
}

void tst_ZidiCreditsWalletPopover::pictures_data()
{
    ZidiViewSnapshot::addLanguageRows();
}

// Goes from signed out to signed in with one store, so the order of the pictures matters. The
// inner scopes close each popover before the store moves on to the next state, and the language in
// the picture's name keeps the rows apart.
void tst_ZidiCreditsWalletPopover::pictures()
{
    QFETCH(ZidiLanguage, language);
    {
        ZidiCreditsWalletPopover signedOut(m_store.get(), QColor(0x3e, 0xe6, 0xa8), language);
        ZIDI_VERIFY_SNAPSHOT(&signedOut, QStringLiteral("signed-out-") + language.rawValue());
        // The browser sign-in waiting: its spinner, "Open Browser ↗" and "Cancel",
        // the popover grown around them.
        signedOut.show();
        const int closedHeight = signedOut.height();
        m_store->startOneClickSignIn();
        // The waiting row is complete only once the address for the browser is known, so the
        // height and the picture are taken after that.
        QTRY_VERIFY(m_store->pendingConnectURL().has_value());
        QTRY_VERIFY(signedOut.height() > closedHeight);
        const QScrollBar *bar = signedOut.findChild<QScrollArea *>()->verticalScrollBar();
        QTRY_VERIFY(!bar->isVisible()); // all of it fits: nothing scrolls
        ZIDI_VERIFY_SNAPSHOT(&signedOut, QStringLiteral("browser-sign-in-") + language.rawValue());
        // Cancelled before signIn() below, so that no pending browser sign-in is mixed into the
        // signed-in pictures.
        m_store->cancelPendingSignIn();
    }
    signIn(R"({"available_micros":12345678,"held_micros":250000,"email":"ada.lovelace@example.org"})");
    {
        ZidiCreditsWalletPopover signedIn(m_store.get(), QColor(0x3e, 0xe6, 0xa8), language);
        ZIDI_VERIFY_SNAPSHOT(&signedIn, QStringLiteral("signed-in-") + language.rawValue());
    }
    // Signs in again over the same store, which replaces the plain profile with the one that has
    // caps and warnings.
    signIn(withBudget);
    ZidiCreditsWalletPopover budget(m_store.get(), QColor(0x3e, 0xe6, 0xa8), language);
    ZIDI_VERIFY_SNAPSHOT(&budget, QStringLiteral("signed-in-budget-") + language.rawValue());
}

// Widgets need a full QApplication, so the main without a GUI would not do here.
QTEST_MAIN(tst_ZidiCreditsWalletPopover)
#include "tst_ZidiCreditsWalletPopover.moc"
