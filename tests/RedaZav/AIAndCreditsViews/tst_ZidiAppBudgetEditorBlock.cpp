// The budget editor over the real store, the account server played by a
// local server: opening fills the fields, Save sends the parsed caps and
// shows the notice only on success, invalid input sends nothing, a failed
// request leaves no notice, Clear removes the budget, and a save while one
// runs is refused. Pictures of the summary with the editor open.
#include "RedaZav/AIAndCreditsViews/ZidiAppBudgetEditorBlock.h"

#include "RedaZav/AIAndCreditsViews/ZidiAppBudgetSummaryBlock.h"
#include "RedaZav/AIAndCreditsViews/ZidiBudgetEditorUIState.h"
#include "RedaZav/AIAndCreditsViews/ZidiDisclosureRow.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountStore.h"
#include "RedaZav/SharedViews/ZidiGlassButton.h"
#include "RedaZav/SharedViews/ZidiPrimaryButton.h"

#include "tests/support/ZidiCreditsTestAccount.h"
#include "tests/support/ZidiViewSnapshot.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// Caps 10 a day and 12.5 a month, near the cap, one critical warning.
const QByteArray withCaps = "{\"available_micros\":9000000,\"current_app_budget\":{\"app\":\"Cur\","
                            "\"daily_limit_credits\":10,\"monthly_limit_credits\":12.5,\"spent_today_credits\":8.5,"
                            "\"spent_month_credits\":30,\"near_limit\":true},\"budget_warnings\":[{\"kind\":\"cap\","
                            "\"severity\":\"critical\",\"app\":\"Cur\",\"message\":\"<b>Cur</b> used 85% of the daily cap.\"}]}";

} // namespace

// Each test builds an editor over a fresh store and test server, drives it through clicks or
// direct calls, then checks three places: the editor's fields and message, the store's state, and
// the requests the server recorded. The server reads m_profile and m_budgetAnswer when a request
// arrives, so a test steers the next reply by changing them before it acts. Replies come through
// the event loop, which is why results are awaited with the QTRY macros while refusals are checked
// at once.
class tst_ZidiAppBudgetEditorBlock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once per row, with
    // init() and cleanup() around each row.
    void hydrateOnOpening_data();
    void hydrateOnOpening();
    void reopeningDiscardsEdits();
    void save_data();
    void save();
    void invalidInputSendsNothing_data();
    void invalidInputSendsNothing();
    void failedSaveShowsNoNotice();
    void clear();
    void saveDuringSlowSaveIsRefused();
    void turkish();
    void pictures_data();
    void pictures();

private:
    void signIn(const QByteArray &profile);
    void open(ZidiAppBudgetEditorBlock &editor);
    static void enter(QLineEdit *field, const QString &text);
    void openAndType(ZidiAppBudgetEditorBlock &editor, const QString &daily, const QString &monthly);
    static QLineEdit *field(const ZidiAppBudgetEditorBlock &editor, const char *name);
    static QString message(const ZidiAppBudgetEditorBlock &editor);
    QList<ZidiHttpRequest> budgetRequests() const;

    // Declared before the store so that it is destroyed after it; the store works through this
    // account's manager.
    std::unique_ptr<ZidiCreditsTestAccount> m_account;
    std::unique_ptr<ZidiCreditsAccountStore> m_store;
    // Reply body for /v1/me. Changing it affects the store only at its next reload.
    QByteArray m_profile;
    // Reply to whatever is sent under /v1/app-budgets, PUT and DELETE alike.
    ZidiHttpResponse m_budgetAnswer;
};

void tst_ZidiAppBudgetEditorBlock::initTestCase()
{
    ZidiViewSnapshot::prepareApplication();
}

// Runs before every test row, so the request log starts empty and a changed answer from one test
// can't reach the next. Counts such as budgetRequests().size() == 1 rely on this.
void tst_ZidiAppBudgetEditorBlock::init()
{
    m_account = std::make_unique<ZidiCreditsTestAccount>();
    QVERIFY(m_account->listening());
    m_profile = withCaps;
    m_budgetAnswer = ZidiHttpResponse::json(200, "{}");
    // Captures this rather than the two replies, so that a test can still replace them after the
    // handler is installed.
    m_account->server.setHandler([this](const ZidiHttpRequest &request) {
        if (request.path() == "/v1/me")
            return ZidiHttpResponse::json(200, m_profile);
        if (request.path().startsWith("/v1/app-budgets"))
            return m_budgetAnswer;
        return ZidiHttpResponse::json(404, "none");
    });
    m_store = std::make_unique<ZidiCreditsAccountStore>(m_account->manager.get());
    // Replaces the URL opener with one that does nothing, so a test run opens no pages on the
    // desktop.
    m_store->setURLOpener([](const QUrl &) {});
    // Comes last because the refresh inside needs both the handler and the store. Tests therefore
    // start signed in, with caps of 10 and 12.5 loaded.
    signIn(m_profile);
}

void tst_ZidiAppBudgetEditorBlock::cleanup()
{
    // The store goes first, since it was given a raw pointer to the manager that m_account owns.
    m_store.reset();
    m_account.reset();
}

// Makes the store hold the given profile by a real round trip to the server. It can be called
// again within a test to replace what init() loaded. The token has to be saved before the refresh,
// and the wait ends in the refresh callback.
void tst_ZidiAppBudgetEditorBlock::signIn(const QByteArray &profile)
{
    m_profile = profile;
    m_account->manager->saveToken(QStringLiteral("tok"));
    bool done = false;
    m_store->refresh([&] { done = true; });
    QTRY_VERIFY(done);
    QVERIFY(m_store->profile().has_value());
}

// Opens by clicking the header, which toggles, so the editor must be closed when this is called;
// the last check would catch an editor that was closed instead.
void tst_ZidiAppBudgetEditorBlock::open(ZidiAppBudgetEditorBlock &editor)
{
    auto *header = editor.findChild<ZidiDisclosureRow *>(QStringLiteral("budgetEditorHeader"));
    QVERIFY(header);
    editor.show();
    QTest::mouseClick(header, Qt::LeftButton);
    QVERIFY(editor.uiState()->isExpanded());
}

// Selecting everything first makes the insertion replace the loaded cap: typing 4 over 10 leaves
// "4", not "104". An empty text deletes the selection and so blanks the field.
void tst_ZidiAppBudgetEditorBlock::enter(QLineEdit *field, const QString &text)
{
    // As typed or pasted: insert() reports an edit, setText() would not.
    field->selectAll();
    field->insert(text);
}

// Opening has to come before typing, because it refills both fields from the store and would
// overwrite the texts.
void tst_ZidiAppBudgetEditorBlock::openAndType(ZidiAppBudgetEditorBlock &editor, const QString &daily,
                                               const QString &monthly)
{
    open(editor);
    enter(field(editor, "dailyLimitField"), daily);
    enter(field(editor, "monthlyLimitField"), monthly);
}

// Looks the field up by object name, so the names used in the tests must match those set in the
// editor; findChild() gives null for an unknown one.
QLineEdit *tst_ZidiAppBudgetEditorBlock::field(const ZidiAppBudgetEditorBlock &editor, const char *name)
{
    return editor.findChild<QLineEdit *>(QString::fromLatin1(name));
}

// Gives the text a user could read, or an empty string while the label is hidden, so comparing
// with QString() means that no message is shown. isVisibleTo() judges visibility relative to the
// editor and doesn't need the editor itself on screen.
QString tst_ZidiAppBudgetEditorBlock::message(const ZidiAppBudgetEditorBlock &editor)
{
    const auto *label = editor.findChild<QLabel *>(QStringLiteral("budgetEditorMessage"));
    return label && label->isVisibleTo(&editor) ? label->text() : QString();
}

// Filters out the /v1/me reloads, leaving saves and clears in the order the server recorded them.
QList<ZidiHttpRequest> tst_ZidiAppBudgetEditorBlock::budgetRequests() const
{
    QList<ZidiHttpRequest> found;
    for (const ZidiHttpRequest &request : m_account->server.requests())
        if (request.path().startsWith("/v1/app-budgets"))
            found.append(request);
    return found;
}

void tst_ZidiAppBudgetEditorBlock::hydrateOnOpening_data()
{
    QTest::addColumn<QByteArray>("budget"); // members of current_app_budget; empty: none
    QTest::addColumn<QString>("daily");
    QTest::addColumn<QString>("monthly");
    QTest::newRow("10 and 12.5") << QByteArray(R"("daily_limit_credits":10,"monthly_limit_credits":12.5)") << "10"
                                 << "12.50";
    // 12.999 rounds to 13.00 at two decimals and a whole amount is shown without them, hence "13",
    // while 12.5 above keeps both places. A cap of 0 counts as no cap and leaves the field blank.
    QTest::newRow("12.999 and a cap of 0") << QByteArray(R"("daily_limit_credits":12.999,"monthly_limit_credits":0)")
                                           << "13" << "";
    QTest::newRow("no caps") << QByteArray(R"("spent_today_credits":3)") << "" << "";
    QTest::newRow("no budget") << QByteArray() << "" << "";
}

void tst_ZidiAppBudgetEditorBlock::hydrateOnOpening()
{
    QFETCH(QByteArray, budget);
    QFETCH(QString, daily);
    QFETCH(QString, monthly);
    // Signs in again over the profile from init(). An empty budget leaves out current_app_budget
    // altogether, which differs from the "no caps" row, where the budget exists but has no limits.
    signIn(budget.isEmpty() ? QByteArray(R"({"available_micros":1})")
                            : R"({"available_micros":1,"current_app_budget":{"app":"Cur",)" + budget + "}}");
    ZidiAppBudgetEditorBlock editor(m_store.get(), ZidiLanguage(ZidiLanguage::en));
    QVERIFY(!field(editor, "dailyLimitField")->isVisibleTo(&editor)); // closed at first
    open(editor);
    QCOMPARE(field(editor, "dailyLimitField")->text(), daily);
    QCOMPARE(field(editor, "monthlyLimitField")->text(), monthly);
    QCOMPARE(field(editor, "dailyLimitField")->placeholderText(), QStringLiteral("Unlimited"));
    // Clear only while a cap above 0 is stored.
    auto *clearButton = editor.findChild<ZidiGlassButton *>(QStringLiteral("clearCapsButton"));
    // The expected texts can stand for the caps here because a cap of 0 gives a blank field: in
    // the 12.999 row "13" alone is enough to show the button.
    QCOMPARE(clearButton->isVisibleTo(&editor), !daily.isEmpty() || !monthly.isEmpty());
}

void tst_ZidiAppBudgetEditorBlock::reopeningDiscardsEdits()
{
    ZidiAppBudgetEditorBlock editor(m_store.get(), ZidiLanguage(ZidiLanguage::en));
    open(editor);
    QLineEdit *daily = field(editor, "dailyLimitField");
    enter(daily, QStringLiteral("77"));
    QCOMPARE(editor.uiState()->dailyLimitText(), QStringLiteral("77"));
    editor.saveCaps();
    QTRY_COMPARE(message(editor), QStringLiteral("App limits updated."));
    editor.toggleExpanded(); // closed: the texts stay
    QCOMPARE(editor.uiState()->dailyLimitText(), QStringLiteral("77"));
    editor.toggleExpanded(); // opened: the store's caps again, no notice
    // The save of 77 succeeded, but m_profile still says 10, so the reloaded account does too.
    // Seeing 10 proves that the field is filled from the store and not from the last text.
    QCOMPARE(daily->text(), QStringLiteral("10"));
    QCOMPARE(message(editor), QString());
}

void tst_ZidiAppBudgetEditorBlock::save_data()
{
    QTest::addColumn<QString>("daily");
    QTest::addColumn<QString>("monthly");
    QTest::addColumn<QJsonValue>("sentDaily");
    QTest::addColumn<QJsonValue>("sentMonthly");
    QTest::newRow("both blank: no caps") << "" << "  " << QJsonValue(QJsonValue::Null) << QJsonValue(QJsonValue::Null);
    // Zero is sent as null, the same as blank. The comma is read as a decimal point and the outer
    // spaces are ignored, giving 12.5.
    QTest::newRow("0 and 12,5") << "0" << " 12,5 " << QJsonValue(QJsonValue::Null) << QJsonValue(12.5);
    // The space inside "1 000" is dropped as a thousands separator, and 1e3 is 1 × 10³, so both
    // fields send 1000.
    QTest::newRow("1 000 and 1e3") << "1 000" << "1e3" << QJsonValue(1000) << QJsonValue(1000);
    // 0x1p3 is 1 × 2³ = 8. Minus zero equals zero, so it passes as non-negative and is sent as no
    // cap.
    QTest::newRow("hexadecimal") << "0x1p3" << "-0" << QJsonValue(8) << QJsonValue(QJsonValue::Null);
}

void tst_ZidiAppBudgetEditorBlock::save()
{
    QFETCH(QString, daily);
    QFETCH(QString, monthly);
    QFETCH(QJsonValue, sentDaily);
    QFETCH(QJsonValue, sentMonthly);
    ZidiAppBudgetEditorBlock editor(m_store.get(), ZidiLanguage(ZidiLanguage::en));
    openAndType(editor, daily, monthly);
    // Counts the requests made so far, including the /v1/me of the sign-in, so the reload check
    // below looks only at what the click caused.
    const qsizetype before = m_account->server.requests().size();
    QTest::mouseClick(editor.findChild<ZidiPrimaryButton *>(QStringLiteral("saveCapsButton")), Qt::LeftButton);
    // The click starts the save synchronously. Nothing has let the event loop run since, so the
    // answer can't have arrived and the message must still be empty.
    QVERIFY(m_store->isSavingBudget());
    QCOMPARE(message(editor), QString()); // not before the store says so
    QTRY_COMPARE(message(editor), QStringLiteral("App limits updated."));

    const QList<ZidiHttpRequest> sent = budgetRequests();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().method, QByteArray("PUT"));
    const QJsonObject body = QJsonDocument::fromJson(sent.first().body).object();
    QCOMPARE(body.value(QStringLiteral("app")).toString(), QStringLiteral("Cur"));
    // A missing key would read as Undefined, which doesn't equal Null, so the rows expecting null
    // also prove that the key is sent explicitly.
    QCOMPARE(body.value(QStringLiteral("daily_limit_credits")), sentDaily);
    QCOMPARE(body.value(QStringLiteral("monthly_limit_credits")), sentMonthly);
    // The notice follows the reloaded account; the texts stay as typed.
    const QList<ZidiHttpRequest> all = m_account->server.requests().mid(before);
    const auto put = std::find_if(all.begin(), all.end(), [](const ZidiHttpRequest &r) { return r.method == "PUT"; });
    // Searching from the PUT onwards accepts only a reload that came after the save. Without a PUT
    // the range is empty and the check fails.
    QVERIFY(std::any_of(put, all.end(), [](const ZidiHttpRequest &r) { return r.path() == "/v1/me"; }));
    QCOMPARE(field(editor, "dailyLimitField")->text(), daily);
    QCOMPARE(field(editor, "monthlyLimitField")->text(), monthly);
}

void tst_ZidiAppBudgetEditorBlock::invalidInputSendsNothing_data()
{
    QTest::addColumn<QString>("daily");
    QTest::addColumn<QString>("monthly");
    QTest::newRow("letters") << "abc" << "5";
    // One bad field is enough to stop the save, even when the other holds a valid 5.
    QTest::newRow("negative") << "5" << "-5";
    // The largest double is about 1.8 × 10³⁰⁸, so this overflows although it is well formed.
    QTest::newRow("beyond a double") << "1e999" << "";
    QTest::newRow("not a number") << "nan" << "";
    QTest::newRow("infinity") << "" << "inf";
    // With the comma read as a point this becomes 1.000.50, which is no number.
    QTest::newRow("two points") << "1.000,50" << "";
    // Unlike the space in "1 000", a tab between digits is not dropped.
    QTest::newRow("a tab inside") << "1\t0" << "";
    QTest::newRow("10,000 digits") << QString(10000, u'9') << "";
    QTest::newRow("10,000 characters") << QString(10000, u'x') << "";
}

void tst_ZidiAppBudgetEditorBlock::invalidInputSendsNothing()
{
    QFETCH(QString, daily);
    QFETCH(QString, monthly);
    ZidiAppBudgetEditorBlock editor(m_store.get(), ZidiLanguage(ZidiLanguage::en));
    openAndType(editor, daily, monthly);
    editor.saveCaps();
    // The store starts a save at once when asked; it was not asked.
    QVERIFY(!m_store->isSavingBudget());
    QCOMPARE(message(editor), QStringLiteral("Enter valid non-negative numbers (or leave blank for unlimited)."));
    // The label shows input errors as well as success notices, so the state is checked separately:
    // the error must not be kept as a saved notice.
    QCOMPARE(editor.uiState()->savedNotice(), std::nullopt);
    QVERIFY(budgetRequests().isEmpty());
    QCOMPARE(field(editor, "dailyLimitField")->text(), daily);
}

void tst_ZidiAppBudgetEditorBlock::failedSaveShowsNoNotice()
{
    m_budgetAnswer = ZidiHttpResponse::json(500, "<b>down</b>");
    ZidiAppBudgetEditorBlock editor(m_store.get(), ZidiLanguage(ZidiLanguage::en));
    open(editor);
    enter(field(editor, "dailyLimitField"), QStringLiteral("4"));
    editor.saveCaps();
    // Confirms that a save began; otherwise the wait below would pass at once without testing a
    // failure.
    QVERIFY(m_store->isSavingBudget());
    QTRY_VERIFY(!m_store->isSavingBudget());
    QCOMPARE(budgetRequests().size(), 1);
    // The failure is reported by the store's lastError(), which names the status but not the
    // reply's body, while the editor's own message stays empty and the typed 4 is kept for another
    // try.
    QCOMPARE(message(editor), QString());
    QCOMPARE(editor.uiState()->savedNotice(), std::nullopt);
    QCOMPARE(m_store->lastError(), QStringLiteral("The ZezuvadEd account server is having a problem (HTTP 500). Please try again later."));
    QCOMPARE(field(editor, "dailyLimitField")->text(), QStringLiteral("4"));
}

void tst_ZidiAppBudgetEditorBlock::clear()
{
    ZidiAppBudgetEditorBlock editor(m_store.get(), ZidiLanguage(ZidiLanguage::en));
    open(editor);
    auto *clearButton = editor.findChild<ZidiGlassButton *>(QStringLiteral("clearCapsButton"));
    QVERIFY(clearButton->isVisibleTo(&editor));
    // Changed after opening, so the editor still starts with caps and shows Clear, and before the
    // click, so the reload following the DELETE finds none.
    m_profile = R"({"available_micros":9000000,"current_app_budget":{"app":"Cur"}})"; // what the reload finds
    QTest::mouseClick(clearButton, Qt::LeftButton);
    QTRY_COMPARE(message(editor), QStringLiteral("Caps removed."));
    const QList<ZidiHttpRequest> sent = budgetRequests();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().method, QByteArray("DELETE"));
    QCOMPARE(sent.first().target, QByteArray("/v1/app-budgets/Cur"));
    QCOMPARE(field(editor, "dailyLimitField")->text(), QString());
    QCOMPARE(field(editor, "monthlyLimitField")->text(), QString());
    QVERIFY(!clearButton->isVisibleTo(&editor)); // no cap left to clear
}

void tst_ZidiAppBudgetEditorBlock::saveDuringSlowSaveIsRefused()
{
    // Keeps the budget answer back until releaseHeld(), which holds the save open for the checks
    // between. Replies to /v1/me are not held.
    m_budgetAnswer.holdAfter = 0;
    ZidiAppBudgetEditorBlock editor(m_store.get(), ZidiLanguage(ZidiLanguage::en));
    open(editor);
    enter(field(editor, "dailyLimitField"), QStringLiteral("4"));
    auto *save = editor.findChild<ZidiPrimaryButton *>(QStringLiteral("saveCapsButton"));
    auto *clearButton = editor.findChild<ZidiGlassButton *>(QStringLiteral("clearCapsButton"));
    QTest::mouseClick(save, Qt::LeftButton);
    // Waits until the server has the PUT, so that there is exactly one held answer to release
    // later.
    QTRY_COMPARE(budgetRequests().size(), 1);
    QVERIFY(!save->isEnabled());
    QVERIFY(!clearButton->isEnabled());
    QCOMPARE(save->symbol(), QStringLiteral("progress.spinner"));

    // Taps that arrive before the buttons redraw as disabled.
    enter(field(editor, "dailyLimitField"), QStringLiteral("5"));
    // Called directly because clicks on disabled buttons would not get this far; the refusal has
    // to come from the calls themselves. The field now says 5, so a second save would differ from
    // the first.
    editor.saveCaps();
    editor.clearCaps();
    QCOMPARE(message(editor), QString());

    QCOMPARE(m_account->server.releaseHeld(), 1);
    QTRY_COMPARE(message(editor), QStringLiteral("App limits updated."));
    // Counted after the first save has finished: neither the second save nor the clear was queued
    // to run later. The body below still carries 4, the value at the time of the click.
    QCOMPARE(budgetRequests().size(), 1);
    QCOMPARE(QJsonDocument::fromJson(budgetRequests().first().body).object().value(QStringLiteral("daily_limit_credits")),
             QJsonValue(4));
    QVERIFY(save->isEnabled());
    QCOMPARE(save->symbol(), QString());
}

void tst_ZidiAppBudgetEditorBlock::turkish()
{
    ZidiAppBudgetEditorBlock editor(m_store.get(), ZidiLanguage(ZidiLanguage::tr));
    auto *header = editor.findChild<ZidiDisclosureRow *>(QStringLiteral("budgetEditorHeader"));
    QCOMPARE(header->text(), QStringLiteral("Uygulama Harcama Limitleri"));
    QCOMPARE(header->trailingText(), QStringLiteral("Düzenle"));
    open(editor);
    QCOMPARE(header->trailingText(), QStringLiteral("Gizle"));
    QCOMPARE(field(editor, "dailyLimitField")->placeholderText(), QStringLiteral("Limitsiz"));
    QCOMPARE(editor.findChild<ZidiPrimaryButton *>(QStringLiteral("saveCapsButton"))->text(), QStringLiteral("Limitleri Kaydet"));
    QCOMPARE(editor.findChild<ZidiGlassButton *>(QStringLiteral("clearCapsButton"))->text(), QStringLiteral("Kaldır"));
    enter(field(editor, "dailyLimitField"), QStringLiteral("x"));
    editor.saveCaps();
    QCOMPARE(message(editor), QStringLiteral("Geçerli, negatif olmayan sayılar girin (limitsiz için boş bırakın)."));
    // Switches the language of an editor that is already open; the header must change its text yet
    // still offer to hide, since the editor stays expanded.
    editor.setLanguage(ZidiLanguage(ZidiLanguage::en));
    QCOMPARE(header->trailingText(), QStringLiteral("Hide"));
}

void tst_ZidiAppBudgetEditorBlock::pictures_data()
{
    ZidiViewSnapshot::addLanguageRows();
}

void tst_ZidiAppBudgetEditorBlock::pictures()
{
    QFETCH(ZidiLanguage, language);
    // As the wallet shows them: on its ground, 352 px wide.
    QWidget panel;
    panel.setFixedWidth(352);
    panel.setAutoFillBackground(true);
    QPalette ground = panel.palette();
    ground.setColor(QPalette::Window, QColor(18, 21, 40));
    panel.setPalette(ground);
    auto *column = new QVBoxLayout(&panel);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    column->addWidget(new ZidiAppBudgetSummaryBlock(m_store->currentAppName(), m_store->currentAppBudget(),
                                                    m_store->budgetWarnings(), language, &panel));
    // Owned by the panel, like the summary, so both are gone before cleanup() destroys the store.
    auto *editor = new ZidiAppBudgetEditorBlock(m_store.get(), language, &panel);
    column->addWidget(editor);
    panel.show();
    editor->toggleExpanded();
    // Only the monthly cap is replaced; the daily field keeps the 10 that opening loaded.
    enter(field(*editor, "monthlyLimitField"), QStringLiteral("250"));
    editor->saveCaps();
    // Waits for the notice so that the picture shows the finished save and not the spinner.
    QTRY_VERIFY(editor->uiState()->savedNotice().has_value());
    // heightForWidth() is -1 when the layout's height doesn't depend on its width, and the size
    // hint is used then. Measured only now, so that the opened fields and the notice fit.
    panel.resize(352, panel.heightForWidth(352) > 0 ? panel.heightForWidth(352) : panel.sizeHint().height());
    ZIDI_VERIFY_SNAPSHOT(&panel, QStringLiteral("summary-editor-open-") + language.rawValue());
}

// Supplies main() with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_MAIN(tst_ZidiAppBudgetEditorBlock)
#include "tst_ZidiAppBudgetEditorBlock.moc"
