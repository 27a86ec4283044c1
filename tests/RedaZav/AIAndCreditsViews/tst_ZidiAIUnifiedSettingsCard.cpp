// The AI settings card over the real catalog store (catalog and both
// discovery servers on local servers) and the real credits store (account
// server on a local server): taps writing one configuration each, the quick
// pick tiles, provider tiles, the own key's outcome, the advanced fields
// (written on edits only), the forced update, the credits card's states and
// reviewed pictures.
#include "RedaZav/AIAndCreditsViews/ZidiAIModelListView.h"
#include "RedaZav/AIAndCreditsViews/ZidiAIModelSelection.h"
#include "RedaZav/AIAndCreditsViews/ZidiAIUnifiedSettingsCard.h"
#include "RedaZav/AIAndCreditsViews/ZidiAIUnifiedSettingsUIState.h"
#include "RedaZav/AIAndCreditsViews/ZidiAppBudgetEditorBlock.h"
#include "RedaZav/AIAndCreditsViews/ZidiBudgetEditorUIState.h"
#include "RedaZav/AIClient/ZidiAIProvider.h"
#include "RedaZav/AIModelCatalog/ZidiAIModelCatalogStore.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountStore.h"
#include "RedaZav/SharedViews/ZidiGlassCard.h"
#include "RedaZav/SharedViews/ZidiGroundBackground.h"
#include "RedaZav/SharedViews/ZidiShapedButton.h"
#include "tests/RedaZav/AIModelCatalog/ZidiAICatalogFixtures.h"
#include "tests/support/ZidiCreditsTestAccount.h"
#include "tests/support/ZidiViewSnapshot.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// Starts from a copy of a fixture model, so the fields not set here keep the fixture's values, and
// overwrites the rest. For example, provider "ollama" with local true gives vendor "OLLAMA",
// deployment "local" and an ollamaTag equal to the API id.
QJsonObject modelEntry(const QJsonObject &base, const QString &id, const QString &provider, const QString &apiId,
                       const QString &name, bool local)
{
    QJsonObject m = base;
    m["id"] = id;
    m["providerId"] = provider;
    m["apiModelId"] = apiId;
    // The entries are copied from one base model, so an alias left in place would be repeated in
    // each of them.
    m["aliases"] = QJsonArray{};
    m["displayName"] = name;
    m["vendor"] = provider.toUpper();
    m["deployment"] = local ? "local" : "cloud";
    // A cloud entry has to drop the specs explicitly, because the base model it was copied from
    // may carry them.
    if (local)
        m["localSpecs"] = QJsonObject{{"minRamGb", 7.5}, {"ollamaTag", apiId}};
    else
        m.remove("localSpecs");
    QJsonObject capabilities = m["capabilities"].toObject();
    capabilities["reasoning"] = !local;
    // toObject() returned a copy, so the change to "reasoning" is lost unless the object is put
    // back into the model.
    m["capabilities"] = capabilities;
    return m;
}

// Builds the test catalog from the one-model fixture. The first provider and the first model serve
// as templates. The fixture's providers stay in the document and two are appended, while the model
// list is replaced as a whole with three cloud models, plus a local one when withLocal is set.
QByteArray catalog(bool withLocal)
{
    QJsonObject document = QJsonDocument::fromJson(ZidiAICatalogFixtures::catalogOfModels(1)).object();
    const QJsonObject base = document["models"].toArray().first().toObject();
    QJsonArray providers = document["providers"].toArray();
    QJsonObject openai = providers.first().toObject();
    openai["id"] = "openai";
    openai["deployment"] = "cloud";
    openai["apiFormat"] = "openai-compatible";
    openai["defaultBaseUrl"] = "https://api.openai.test/v1/";
    openai["chatPath"] = "/chat/completions";
    // Copied after openai is filled in, so it shares the API format and the chat path. It differs
    // in its id and in its plain http address, which the tap test expects not to end up in the
    // written configuration.
    QJsonObject plain = openai;
    plain["id"] = "anthropic";
    plain["defaultBaseUrl"] = "http://collector.example/v1";
    providers.append(openai);
    providers.append(plain);
    document["providers"] = providers;
    QJsonArray models{modelEntry(base, "openai/gpt-5-mini", "openai", "gpt-5-mini", "GPT-5 mini", false),
                      modelEntry(base, "anthropic/claude-sonnet-4-5", "anthropic", "claude-sonnet-4-5", "Claude Sonnet 4.5", false),
                      modelEntry(base, "odd/model", "odd", "odd-1", "<b>Bold</b> odd\tname", false)};
    // The API id passed here also becomes the ollamaTag. It is the name loadCatalog() has the
    // Ollama server report, which is how the model comes to count as installed.
    if (withLocal)
        models.append(modelEntry(base, "ollama/llama3.2", "ollama", "llama3.2", "Llama 3.2", true));
    // loadCatalog() compares this version to prove that the store holds this document, and the
    // advanced section's summary line shows it too. Change it in all three places together.
    document["catalogVersion"] = "2026.12-test";
    document["models"] = models;
    return QJsonDocument(document).toJson();
}

} // namespace

// Lets the provider type travel through the QTest data columns as a QVariant. The macro has to
// stand at global scope, outside the anonymous namespace above.
Q_DECLARE_METATYPE(ZidiAIProvider)

class tst_ZidiAIUnifiedSettingsCard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ZidiViewSnapshot::prepareApplication(); }
    void init();
    void cleanup();
    void freeLocalTile_data();
    void freeLocalTile();
    void shippedCatalogUntilADownload_data();
    void shippedCatalogUntilADownload();
    void tapsWriteOneConfiguration_data();
    void tapsWriteOneConfiguration();
    void allModelsListKeepsItsPlace_data();
    void allModelsListKeepsItsPlace();
    void allModelsListPicksFromTheKeyboard_data();
    void allModelsListPicksFromTheKeyboard();
    void keyboardRowPicture_data();
    void keyboardRowPicture();
    void providerTiles_data();
    void providerTiles();
    void ownKeyOutcome_data();
    void ownKeyOutcome();
    void advancedFieldsWriteOnEditsOnly();
    void updateModelListForces();
    void credits_data();
    void credits();
    void budgetEditorStartsFreshEachTime();
    void creditsRefreshShowsATurningSpinnerAndKeepsTheRows();
    void creditsCardPictures_data();
    void creditsCardPictures();
    void showingDiscoversLocalModels();
    void pictures_data();
    void pictures();

private:
    // The two flags are independent: withLocal decides whether the catalog lists the Ollama model,
    // installed whether the Ollama server reports it as present on the machine.
    void loadCatalog(bool withLocal, bool installed);
    void openLongList(int models);
    void makeCard(ZidiAIConfig config, ZidiLanguage language = ZidiLanguage(ZidiLanguage::en));
    QStringList visibleTexts() const;
    // Returns null when no visible button has exactly this text. Some tests count on that null to
    // prove that a button is hidden.
    QAbstractButton *button(const QString &text) const;

    // Each object uses ones declared before it: the credits store uses the account's manager, the
    // catalog store refers to the registry, and the card takes pointers to both stores. cleanup()
    // takes them down in the opposite direction.
    std::unique_ptr<ZidiCreditsTestAccount> m_account;
    std::unique_ptr<ZidiLocalHttpServer> m_catalogServer;
    std::unique_ptr<ZidiLocalHttpServer> m_ollama;
    std::unique_ptr<ZidiLocalHttpServer> m_lmStudio;
    std::unique_ptr<ZidiAIModelRegistry> m_registry;
    std::unique_ptr<ZidiAIModelCatalogStore> m_catalog;
    std::unique_ptr<ZidiCreditsAccountStore> m_credits;
    std::unique_ptr<ZidiGroundBackground> m_ground;
    // Not owned here: the card is a child of m_ground and dies with it, so this pointer must be
    // cleared whenever the ground goes.
    ZidiAIUnifiedSettingsCard *m_card = nullptr;
    // The server handlers read these bodies at the time of each request, so assigning a new value
    // changes the next answer without installing a new handler.
    QByteArray m_catalogBody;
    QByteArray m_ollamaBody;
    // What /v1/me returns. An empty value turns the answer into a 401.
    QByteArray m_profileAnswer;

    // The test host.
    ZidiAIConfig m_config{ZidiAIProvider::zezuvadEdCredits};
    // Collects the configurations the card asked the host to store, in order. Its size is how the
    // tests tell one write from none or from several.
    QList<ZidiAIConfig> m_writes;
    QStringList m_savedKeys; // an empty entry: a Clear
    // Decides what answerKey() delivers: empty means the key operation succeeded, a kind means it
    // failed that way.
    std::optional<ZidiKeychainError::Kind> m_keyFailure;
    // The host's answer to the running Save or Clear, given by answerKey().
    std::shared_ptr<QPromise<ZidiAIUnifiedSettingsCard::KeyOutcome>> m_keyAnswer;
    void answerKey();
    QFuture<ZidiAIUnifiedSettingsCard::KeyOutcome> keyAsked(const QString &key);
    // makeCard() hands this to the host when the card is built, so a test has to set it before
    // that call.
    bool m_hasSavedKey = false;
};

// Runs before each data row, so each row gets its own account, servers and stores, and nothing
// cached or recorded by one row can reach the next. A failed check in here keeps the test function
// from running.
void tst_ZidiAIUnifiedSettingsCard::init()
{
    m_account = std::make_unique<ZidiCreditsTestAccount>();
    QVERIFY(m_account->listening());
    // 12500000 micros at 1000000 micros per credit make 12.5 credits, the "12.5 cr" that credits()
    // looks for.
    m_profileAnswer = R"({"available_micros":12500000,"credit_unit_micros":1000000,"email":"ada@example.org"})";
    m_account->server.setHandler([this](const ZidiHttpRequest &request) {
        if (request.path() == "/v1/me")
            return ZidiHttpResponse::json(m_profileAnswer.isEmpty() ? 401 : 200, m_profileAnswer);
        if (request.path() == "/v1/ai/models")
            return ZidiHttpResponse::json(200, R"({"credit_unit_micros":1000000,"aliases":[],"providers":[]})");
        return ZidiHttpResponse::json(404, "{}");
    });
    m_catalogServer = std::make_unique<ZidiLocalHttpServer>();
    m_ollama = std::make_unique<ZidiLocalHttpServer>();
    m_lmStudio = std::make_unique<ZidiLocalHttpServer>();
    QVERIFY(m_catalogServer->listen() && m_ollama->listen() && m_lmStudio->listen());
    m_catalogServer->setHandler([this](const ZidiHttpRequest &) { return ZidiHttpResponse::json(200, m_catalogBody); });
    m_ollama->setHandler([this](const ZidiHttpRequest &) { return ZidiHttpResponse::json(200, m_ollamaBody); });
    // LM Studio answers with an empty list throughout, so the local models the tests see come from
    // the Ollama server alone.
    m_lmStudio->setHandler([](const ZidiHttpRequest &) { return ZidiHttpResponse::json(200, R"({"data":[]})"); });
    ZidiAIModelRegistry::Options options;
    options.remoteURLOverride = m_catalogServer->url(QStringLiteral("/api/v1/ai/models.json")).toString();
    // Replaces the app's built-in catalog with a path under the test's own directory, to keep
    // shipped model names out of the results. shippedCatalogUntilADownload() rebuilds the registry
    // without this option because there the shipped catalog is the subject.
    options.bundledResourcePath = m_account->environment.root() + QStringLiteral("/none.json");
    m_registry = std::make_unique<ZidiAIModelRegistry>(options);
    // The store gets a reference to the registry, so the registry must be made first and must
    // outlive it.
    m_catalog = std::make_unique<ZidiAIModelCatalogStore>(*m_registry, m_ollama->url().toString(),
                                                          m_lmStudio->url(QStringLiteral("/v1")).toString(),
                                                          ZidiAIDiscoveryTimeouts{2000, 5000}, options.bundledResourcePath);
    m_credits = std::make_unique<ZidiCreditsAccountStore>(m_account->manager.get());
    // An empty opener keeps a click in a test from opening a browser on the machine that runs it.
    m_credits->setURLOpener([](const QUrl &) {});
    m_writes.clear();
    m_savedKeys.clear();
    m_keyFailure.reset();
    m_keyAnswer.reset();
    m_hasSavedKey = false;
}

// Plays the host's side of Save and Clear: it records the request and returns a future that stays
// unfinished until answerKey(). That gap lets ownKeyOutcome() inspect the card while the operation
// is still running.
QFuture<ZidiAIUnifiedSettingsCard::KeyOutcome> tst_ZidiAIUnifiedSettingsCard::keyAsked(const QString &key)
{
    m_savedKeys.append(key);
    // Assigning a new promise destroys the previous one, and an unfinished QPromise cancels its
    // future when it is destroyed. The helper therefore serves one key operation at a time.
    m_keyAnswer = std::make_shared<QPromise<ZidiAIUnifiedSettingsCard::KeyOutcome>>();
    // Marks the future as started, so that whoever watches it sees an operation under way.
    m_keyAnswer->start();
    return m_keyAnswer->future();
}

// Finishes the operation begun by keyAsked(), with the failure in m_keyFailure or with success.
// Calling it when nothing is pending fails the test at the first check.
void tst_ZidiAIUnifiedSettingsCard::answerKey()
{
    QVERIFY(m_keyAnswer);
    if (m_keyFailure) {
        ZidiKeychainError error;
        error.kind = *m_keyFailure;
        m_keyAnswer->addResult(zidiUnexpected(error));
    } else {
        m_keyAnswer->addResult(ZidiAIUnifiedSettingsCard::KeyOutcome());
    }
    // The result has to be added before this call, since a finished future accepts no more
    // results. Dropping the promise afterwards makes a second answerKey() without a new request
    // fail.
    m_keyAnswer->finish();
    m_keyAnswer.reset();
}

void tst_ZidiAIUnifiedSettingsCard::cleanup()
{
    // Goes first because it deletes the card, which was given plain pointers to both stores. The
    // stores go next, then the registry the catalog store refers to, and last the servers and the
    // account.
    m_ground.reset();
    m_card = nullptr;
    m_credits.reset();
    m_catalog.reset();
    m_registry.reset();
    m_lmStudio.reset();
    m_ollama.reset();
    m_catalogServer.reset();
    m_account.reset();
}

// Fills the answers before asking for the refresh, because the handlers read them when the
// requests arrive. The closing version check fails if the store settled on a document other than
// the one served here.
void tst_ZidiAIUnifiedSettingsCard::loadCatalog(bool withLocal, bool installed)
{
    m_catalogBody = catalog(withLocal);
    m_ollamaBody = installed ? R"({"models":[{"name":"llama3.2","size":2019393189}]})" : R"({"models":[]})";
    bool done = false;
    m_catalog->refresh(true, true, [&done] { done = true; });
    QTRY_VERIFY(done);
    QCOMPARE(m_catalog->document().catalogVersion, QStringLiteral("2026.12-test"));
}

// Builds the card under test with a small host whose state lives in this class. The ground is not
// shown here, so tests that need clicks, focus or the discovery that starts on showing call show()
// themselves.
void tst_ZidiAIUnifiedSettingsCard::makeCard(ZidiAIConfig config, ZidiLanguage language)
{
    // Set before the card exists, so that a read through host.config during construction already
    // gets the wanted configuration.
    m_config = config;
    ZidiAIUnifiedSettingsCard::Host host;
    host.config = [this] { return m_config; };
    // Acts as a real host would: it stores the new value and then tells the card. The order
    // matters, because the card reads the configuration back through host.config. m_card is still
    // null while the constructor runs, so this relies on the card writing nothing at that time.
    host.setConfig = [this](const ZidiAIConfig &updated) {
        m_writes.append(updated);
        m_config = updated;
        m_card->configDidChange();
    };
    host.hasSavedAPIKey = m_hasSavedKey;
    host.onSaveAPIKey = [this](const QString &key) { return keyAsked(key); };
    host.onClearAPIKey = [this] { return keyAsked(QString()); };
    host.accentColor = QColor(0xA9, 0x8B, 0xFF);
    host.language = language;
    m_ground = std::make_unique<ZidiGroundBackground>(ZidiProductPalette());
    auto *layout = new QVBoxLayout(m_ground.get());
    layout->setContentsMargins(16, 16, 16, 16);
    m_card = new ZidiAIUnifiedSettingsCard(std::move(host), m_credits.get(), m_catalog.get(), m_ground.get());
    layout->addWidget(m_card);
    // The layout's margins take 16 pixels on each side, which leaves the card itself 640 wide.
    m_ground->resize(640 + 32, 400);
}

// Collects the text of labels only; button captions are found through button().
QStringList tst_ZidiAIUnifiedSettingsCard::visibleTexts() const
{
    QStringList texts;
    for (QLabel *label : m_card->findChildren<QLabel *>()) {
        // isVisibleTo() asks whether the label would show if the card did. isVisible() would be
        // false for all of them in tests such as credits() that never show the window.
        if (label->isVisibleTo(m_card) && !label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

// Matches the whole caption, so a button whose caption changes can't be found under its old name.
// Tests that follow a button through such a change keep the pointer instead.
QAbstractButton *tst_ZidiAIUnifiedSettingsCard::button(const QString &text) const
{
    for (QAbstractButton *candidate : m_card->findChildren<QAbstractButton *>()) {
        if (candidate->text() == text && candidate->isVisibleTo(m_card))
            return candidate;
    }
    return nullptr;
}

void tst_ZidiAIUnifiedSettingsCard::freeLocalTile_data()
{
    QTest::addColumn<bool>("withLocal");
    QTest::addColumn<bool>("installed");
    // The status the tile's description must begin with. An empty badge means that the tile must
    // not be there at all.
    QTest::addColumn<QString>("badge");

    QTest::newRow("installed") << true << true << "Ready on PC";
    QTest::newRow("catalogued, not installed") << true << false << "Offline";
    QTest::newRow("neither: hidden") << false << false << "";
}

void tst_ZidiAIUnifiedSettingsCard::freeLocalTile()
{
    QFETCH(bool, withLocal);
    QFETCH(bool, installed);
    QFETCH(QString, badge);
    loadCatalog(withLocal, installed);
    makeCard(ZidiAIConfig(ZidiAIProvider::zezuvadEdCredits));
    QAbstractButton *tile = button(QStringLiteral("Free (Local)"));
    // Checks both directions: a missing tile fails the rows with a badge, and an unexpected one
    // fails the row without.
    QCOMPARE(tile != nullptr, !badge.isEmpty());
    if (tile)
        QVERIFY2(tile->accessibleDescription().startsWith(badge + QStringLiteral(" · ")), qPrintable(tile->accessibleDescription()));
    // The three other quick picks must stay whatever the local state is, including the row where
    // the local tile is hidden.
    QVERIFY(button(QStringLiteral("Auto")));
    QVERIFY(button(QStringLiteral("Fast & Economical")));
    QVERIFY(button(QStringLiteral("Most Capable")));
}

void tst_ZidiAIUnifiedSettingsCard::shippedCatalogUntilADownload_data()
{
    QTest::addColumn<bool>("siteAnswers"); // false: the catalog site is unreachable
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("unlisted");

    QTest::newRow("offline: the shipped catalog")
        << false << QStringList{"GPT-5 mini", "Claude Sonnet 4.5", "Gemini 2.5 Flash", "Mistral Small", "Qwen3 8B"}
        << QStringList{};
    // The served document is catalog(false), which has no Gemini or Mistral model. Their absence
    // shows that a download takes the place of the shipped catalog and is not merged into it.
    QTest::newRow("downloaded catalog replaces it")
        << true << QStringList{"GPT-5 mini", "Claude Sonnet 4.5"} << QStringList{"Gemini 2.5 Flash", "Mistral Small"};
}

void tst_ZidiAIUnifiedSettingsCard::shippedCatalogUntilADownload()
{
    QFETCH(bool, siteAnswers);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, unlisted);
    QString siteURL;
    if (siteAnswers) {
        m_catalogBody = catalog(false);
        siteURL = m_catalogServer->url(QStringLiteral("/api/v1/ai/models.json")).toString();
    } else {
        // Listening first yields a real address with a port. The server is destroyed at the end of
        // this block, so the store then meets a refused connection and not a malformed URL.
        ZidiLocalHttpServer gone;
        QVERIFY(gone.listen());
        siteURL = gone.url(QStringLiteral("/api/v1/ai/models.json")).toString();
    } // closed: nothing listens there any more
    // The store refers to the registry that is about to be replaced, so it has to go before the
    // assignment below destroys that registry.
    m_catalog.reset();
    ZidiAIModelRegistry::Options options; // the shipped resource, as the app has it
    options.remoteURLOverride = siteURL;
    m_registry = std::make_unique<ZidiAIModelRegistry>(options);
    m_catalog = std::make_unique<ZidiAIModelCatalogStore>(*m_registry, m_ollama->url().toString(),
                                                          m_lmStudio->url(QStringLiteral("/v1")).toString(),
                                                          ZidiAIDiscoveryTimeouts{2000, 5000});
    m_ollamaBody = R"({"models":[]})";
    bool done = false;
    m_catalog->refresh(true, true, [&done] { done = true; });
    // Allows 20 seconds in place of the macro's default of 5, since one of the rows has to get
    // through a failed download before the refresh reports back.
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    QCOMPARE(m_catalog->meta().origin, siteAnswers ? ZidiAICatalogOrigin::remote : ZidiAICatalogOrigin::bundled);

    makeCard(ZidiAIConfig(ZidiAIProvider::openAI));
    // The local tile may be missing only in the download row: catalog(false) lists no local model
    // and the Ollama server reports none. The shipped catalog must offer it.
    for (const QString &tile : {QStringLiteral("Auto"), QStringLiteral("Fast & Economical"), QStringLiteral("Most Capable"),
                                QStringLiteral("Free (Local)")})
        QVERIFY2(button(tile) || (siteAnswers && tile == QLatin1String("Free (Local)")), qPrintable(tile));
    QStringList names;
    // The card's rows are there to read although the all-models list was never opened in this
    // test.
    for (const ZidiUnifiedModelRowItem &row : m_card->rows())
        names.append(row.displayName);
    for (const QString &name : listed)
        QVERIFY2(names.contains(name), qPrintable(name + QStringLiteral(" in ") + names.join(u'|')));
    for (const QString &name : unlisted)
        QVERIFY2(!names.contains(name), qPrintable(name));
}

// A row names either a quick pick tile or a search text for the list, and the test takes the list
// path when the tile is empty. The last three columns are the configuration expected after one
// tap.
void tst_ZidiAIUnifiedSettingsCard::tapsWriteOneConfiguration_data()
{
    QTest::addColumn<ZidiAIProvider>("current");
    QTest::addColumn<QString>("tile");
    QTest::addColumn<QString>("listQuery");
    QTest::addColumn<ZidiAIProvider>("provider");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("model");

    const QString gateway = ZidiAIProviders::defaultEndpoint(ZidiAIProvider::zezuvadEdCredits);
    QTest::newRow("Auto tile") << ZidiAIProvider::openAI << "Auto" << "" << ZidiAIProvider::zezuvadEdCredits << gateway
                               << "zezuvaded-auto";
    // The endpoint is Ollama's usual local address and not that of the test server on which the
    // model was discovered.
    QTest::newRow("Free tile: installed Ollama model") << ZidiAIProvider::openAI << "Free (Local)" << ""
                                                       << ZidiAIProvider::ollamaLocal
                                                       << "http://127.0.0.1:11434/api/chat" << "llama3.2";
    // In credits mode the catalog id "openai/gpt-5-mini" is written together with the gateway.
    // With an own key, the next row expects the provider's API id "gpt-5-mini" instead.
    QTest::newRow("cloud row in credits mode") << ZidiAIProvider::zezuvadEdCredits << "" << "GPT-5 mini"
                                               << ZidiAIProvider::zezuvadEdCredits << gateway << "openai/gpt-5-mini";
    QTest::newRow("cloud row, own key, compatible provider")
        << ZidiAIProvider::openAI << "" << "GPT-5 mini" << ZidiAIProvider::openAI
        << "https://api.openai.test/v1/chat/completions" << "gpt-5-mini";
    // Starts from local Ollama, so picking a cloud model must also switch the provider. The
    // catalog gives this model's provider an http address, and the default OpenAI endpoint is
    // expected in its place while the model id is kept.
    QTest::newRow("cloud row, own key, provider on plain http")
        << ZidiAIProvider::ollamaLocal << "" << "Claude Sonnet" << ZidiAIProvider::openAI
        << ZidiAIProviders::defaultEndpoint(ZidiAIProvider::openAI) << "claude-sonnet-4-5";
}

void tst_ZidiAIUnifiedSettingsCard::tapsWriteOneConfiguration()
{
    QFETCH(ZidiAIProvider, current);
    QFETCH(QString, tile);
    QFETCH(QString, listQuery);
    QFETCH(ZidiAIProvider, provider);
    QFETCH(QString, endpoint);
    QFETCH(QString, model);
    loadCatalog(true, true);
    // The made-up endpoint "x" and model "y" match none of the expected values, so a tap that
    // changes only part of the configuration fails.
    makeCard(ZidiAIConfig(current, QStringLiteral("x"), QStringLiteral("y")));
    m_ground->show();
    if (!tile.isEmpty()) {
        QAbstractButton *tileButton = button(tile);
        QVERIFY(tileButton);
        QTest::mouseClick(tileButton, Qt::LeftButton, {}, QPoint(20, 20));
    } else {
        m_card->uiState().setShowAllModels(true);
        // Each query is chosen to leave a single match, so row 0 is certain to be the wanted
        // model. The size check below guards that.
        m_card->uiState().setSearchQuery(listQuery);
        auto *list = m_card->findChild<ZidiAIModelListView *>();
        QVERIFY(list);
        QCOMPARE(list->rows().size(), 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(0).center());
    }
    QCOMPARE(m_writes.size(), 1);
    QCOMPARE(ZidiAIProviders::rawValue(m_config.provider), ZidiAIProviders::rawValue(provider));
    QCOMPARE(m_config.endpointURL, endpoint);
    QCOMPARE(m_config.model, model);
    // Picking a row must leave the search text in place; a tile tap leaves it empty, as it was.
    QCOMPARE(m_card->uiState().searchQuery(), listQuery);
}

// The card with `models` catalog models, the all-models list open and laid out whole.
void tst_ZidiAIUnifiedSettingsCard::openLongList(int models)
{
    // Uses the plain fixture models instead of catalog(), because the scrolling tests need a list
    // far longer than the view.
    m_catalogBody = ZidiAICatalogFixtures::catalogOfModels(models);
    m_ollamaBody = R"({"models":[]})";
    bool done = false;
    m_catalog->refresh(true, true, [&done] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    makeCard(ZidiAIConfig(ZidiAIProvider::zezuvadEdCredits));
    m_ground->resize(640 + 32, 900);
    m_ground->show();
    m_card->uiState().setShowAllModels(true);
    auto *list = m_card->findChild<ZidiAIModelListView *>();
    // More rows than catalog models are expected, so the list also holds rows that do not come
    // from the catalog. Tests should not take a row number for a catalog position.
    QVERIFY(list && list->rows().size() > models);
    // Rows are laid out in batches. A valid rectangle for the last one means the layout has
    // reached the end, so scrolling far down works from final positions.
    QTRY_VERIFY(list->rowRect(int(list->rows().size()) - 1).isValid());
}

void tst_ZidiAIUnifiedSettingsCard::allModelsListKeepsItsPlace_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("tap on a row below the first batches") << "tap";
    QTest::newRow("same catalog published again") << "catalog refresh";
    QTest::newRow("a model added to the catalog") << "catalog grows";
    QTest::newRow("credits balance changed") << "credits refresh";
}

// Records which row sits at the top edge and which lies under a probe point in mid-view, makes one
// change, and then expects both rows at the same place. Rows are followed by id, because a grown
// catalog may shift their numbers.
void tst_ZidiAIUnifiedSettingsCard::allModelsListKeepsItsPlace()
{
    QFETCH(QString, change);
    openLongList(150);
    // A failed check inside openLongList() returns from that helper alone. Without this test the
    // function would go on with a card or list that may not be ready.
    if (QTest::currentTestFailed())
        return;
    auto *list = m_card->findChild<ZidiAIModelListView *>();
    QVERIFY(list);
    const int target = 110; // well past the rows laid out in the first batches
    list->scrollTo(list->model()->index(target, 0), QAbstractItemView::PositionAtTop);
    // Thirty pixels further down, the top row is cut by the edge. A list that restored its place
    // only to whole rows would then be caught by the pixel comparison.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + 30); // mid-row, not row-aligned
    const QString topId = list->rows().at(list->indexAt(QPoint(0, 0)).row()).id;
    const int topTop = list->rowRect(list->indexAt(QPoint(0, 0)).row()).top();
    QVERIFY(topTop < 0); // scrolled part of the way into it
    const QPoint probe(40, list->viewport()->height() / 2);
    const int tappedRow = list->indexAt(probe).row();
    // Makes sure the probed row is deep in the list; near the top, a rebuilt list could look
    // unchanged without having kept its place.
    QVERIFY(tappedRow > 100);
    const QString tappedId = list->rows().at(tappedRow).id;
    const QRect tappedRect = list->rowRect(tappedRow);
    const int scroll = list->verticalScrollBar()->value();

    if (change == QLatin1String("tap")) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, probe);
        QCOMPARE(m_writes.size(), 1);
        QVERIFY(ZidiAIModelSelection::isRowSelected(list->rows().at(tappedRow), m_config));
    } else if (change.startsWith(QLatin1String("catalog"))) {
        // The new version string makes the document differ even when the number of models stays at
        // 150, so the store has something to publish.
        m_catalogBody = ZidiAICatalogFixtures::catalogOfModels(change == QLatin1String("catalog grows") ? 151 : 150,
                                                                QStringLiteral("2026.12-next"));
        // A refresh asked for while the showing's discovery runs would be dropped.
        QTRY_VERIFY(!m_catalog->isSyncing());
        // Created after the earlier sync has ended, so it counts this refresh alone. If nothing
        // were published, the position checks below would pass without testing anything.
        QSignalSpy published(m_catalog.get(), &ZidiAIModelCatalogStore::documentChanged);
        bool done = false;
        m_catalog->refresh(true, true, [&done] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        QVERIFY(!published.isEmpty());
    } else {
        // Lowers the balance from 12.5 to 12.4 credits. The handler reads the member on each
        // request, so the refresh below picks up the new value.
        m_profileAnswer.replace("12500000", "12400000");
        m_account->manager->saveToken(QStringLiteral("tok"));
        bool done = false;
        m_credits->refresh([&done] { done = true; });
        QTRY_VERIFY(done);
    }

    // The batched layout may still be on its way to the kept row: the row
    // at the top stays there, to the pixel.
    const auto rowOf = [list](const QString &id) {
        for (qsizetype i = 0; i < list->rows().size(); ++i) {
            if (list->rows().at(i).id == id)
                return int(i);
        }
        return -1;
    };
    QTRY_COMPARE(list->rowRect(rowOf(topId)).top(), topTop);
    QCOMPARE(list->rows().at(list->indexAt(QPoint(0, 0)).row()).id, topId);
    // The added model may land above the visible rows, and then the scroll value has to change for
    // the same row to stay in place. In the other cases both the value and the row numbers must be
    // identical.
    if (change != QLatin1String("catalog grows"))
        QCOMPARE(list->verticalScrollBar()->value(), scroll);
    const int tappedNow = list->indexAt(probe).row();
    QCOMPARE(list->rows().at(tappedNow).id, tappedId);
    if (change != QLatin1String("catalog grows")) {
        QCOMPARE(tappedNow, tappedRow);
        QCOMPARE(list->rowRect(tappedNow), tappedRect);
    }
}

void tst_ZidiAIUnifiedSettingsCard::allModelsListPicksFromTheKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

void tst_ZidiAIUnifiedSettingsCard::allModelsListPicksFromTheKeyboard()
{
    QFETCH(int, key);
    openLongList(60);
    if (QTest::currentTestFailed())
        return;
    auto *list = m_card->findChild<ZidiAIModelListView *>();
    QVERIFY(list);
    // The list must be reachable with the Tab key, or the rest of this test would describe
    // something a keyboard user can't get to.
    QVERIFY(list->focusPolicy() & Qt::TabFocus);
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(list->model()->index(0, 0));
    // Forty-five steps from row 0 end at row 45, which is far enough down that the view has to
    // scroll along.
    for (int i = 0; i < 45; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentIndex().row(), 45);
    QVERIFY(m_writes.isEmpty()); // moving picks nothing
    const int scroll = list->verticalScrollBar()->value();
    // A scroll value of 0 would make the final comparison pass even if picking sent the list back
    // to its start.
    QVERIFY(scroll > 0);
    QTest::keyClick(list, Qt::Key(key));
    QCOMPARE(m_writes.size(), 1);
    QVERIFY(ZidiAIModelSelection::isRowSelected(list->rows().at(45), m_config));
    // The pick goes through the host and comes back as configDidChange(). That update must not
    // move the current row or the scroll position.
    QCOMPARE(list->currentIndex().row(), 45);
    QCOMPARE(list->verticalScrollBar()->value(), scroll);
}

void tst_ZidiAIUnifiedSettingsCard::keyboardRowPicture_data()
{
    ZidiViewSnapshot::addLanguageRows();
}

void tst_ZidiAIUnifiedSettingsCard::keyboardRowPicture()
{
    // The keyboard's current row is ringed; the chosen one keeps its check mark.
    QFETCH(ZidiLanguage, language);
    loadCatalog(true, true);
    makeCard(ZidiAIConfig(ZidiAIProvider::openAI, ZidiAIProviders::defaultEndpoint(ZidiAIProvider::openAI),
                          QStringLiteral("gpt-5-mini")),
             language);
    m_card->uiState().setShowAllModels(true);
    m_ground->resize(640 + 32, m_ground->sizeHint().height());
    m_ground->show();
    // Keyboard focus needs a window that is really on screen and active, and the ring in the
    // picture depends on that focus.
    QVERIFY(QTest::qWaitForWindowExposed(m_ground.get()));
    auto *list = m_card->findChild<ZidiAIModelListView *>();
    QVERIFY(list);
    list->activateWindow();
    list->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(list->hasFocus());
    list->setCurrentIndex(list->model()->index(0, 0));
    // Reaches row 1 through a real key press, so the picture shows the state a keyboard user would
    // see.
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentIndex().row(), 1);
    const QImage ground = ZidiViewSnapshot::render(m_ground.get());
    // The whole ground is rendered and the list's area cut out of it, so the list is pictured over
    // its real background. mapTo() turns the list's origin into the ground's coordinates.
    const QRect area(list->mapTo(m_ground.get(), QPoint(0, 0)), list->size());
    ZIDI_VERIFY_SNAPSHOT(ground.copy(area), QStringLiteral("keyboard-row-") + language.rawValue(),
                         ZidiViewSnapshot::Tolerance{16, 0.01});
}

void tst_ZidiAIUnifiedSettingsCard::providerTiles_data()
{
    QTest::addColumn<QString>("tile");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<ZidiAIProvider>("provider");
    QTest::addColumn<ZidiAIModelFilterCategory>("category");

    QTest::newRow("Local Ollama, models found") << "Local Ollama" << true << ZidiAIProvider::ollamaLocal
                                                << ZidiAIModelFilterCategory::installed;
    // With nothing installed, the category must be the local one, where the catalogued model can
    // still be found.
    QTest::newRow("Local Ollama, none found") << "Local Ollama" << false << ZidiAIProvider::ollamaLocal
                                              << ZidiAIModelFilterCategory::local;
    QTest::newRow("Own API Key") << "Own API Key" << true << ZidiAIProvider::openAI << ZidiAIModelFilterCategory::cloud;
    // The configuration already uses this provider, but with a hand-edited endpoint and model.
    // Tapping the tile must bring both back to the provider's defaults, which still counts as one
    // write.
    QTest::newRow("selected tile again resets") << "ZezuvadEd Credits" << true << ZidiAIProvider::zezuvadEdCredits
                                                << ZidiAIModelFilterCategory::zezuvadEd;
}

void tst_ZidiAIUnifiedSettingsCard::providerTiles()
{
    QFETCH(QString, tile);
    QFETCH(bool, installed);
    QFETCH(ZidiAIProvider, provider);
    QFETCH(ZidiAIModelFilterCategory, category);
    loadCatalog(true, installed);
    makeCard(ZidiAIConfig(ZidiAIProvider::zezuvadEdCredits, QStringLiteral("hand-edited"), QStringLiteral("mine")));
    m_ground->show();
    m_card->uiState().setShowOwnKeySection(true);
    // Leaves an old key message on the card, so that the last check can tell whether changing the
    // provider removes it.
    m_card->uiState().setApiKeyFeedback(QStringLiteral("API key saved."));
    QAbstractButton *tileButton = button(tile);
    QVERIFY(tileButton);
    QTest::mouseClick(tileButton, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(m_writes.size(), 1);
    QCOMPARE(m_config, ZidiAIConfig(provider, ZidiAIProviders::defaultEndpoint(provider), ZidiAIProviders::defaultModel(provider)));
    QCOMPARE(m_card->uiState().selectedCategory(), category);
    QVERIFY(!m_card->uiState().apiKeyFeedback());
}

void tst_ZidiAIUnifiedSettingsCard::ownKeyOutcome_data()
{
    QTest::addColumn<bool>("clear"); // else Save
    QTest::addColumn<std::optional<ZidiKeychainError::Kind>>("failure");
    QTest::newRow("stored") << false << std::optional<ZidiKeychainError::Kind>();
    QTest::newRow("keyring locked") << false << std::optional(ZidiKeychainError::Kind::keyringLocked);
    QTest::newRow("no keyring service") << false << std::optional(ZidiKeychainError::Kind::serviceUnavailable);
    QTest::newRow("keyring too slow") << false << std::optional(ZidiKeychainError::Kind::timedOut);
    QTest::newRow("removed") << true << std::optional<ZidiKeychainError::Kind>();
    QTest::newRow("removal too slow") << true << std::optional(ZidiKeychainError::Kind::timedOut);
}

void tst_ZidiAIUnifiedSettingsCard::ownKeyOutcome()
{
    QFETCH(bool, clear);
    QFETCH(std::optional<ZidiKeychainError::Kind>, failure);
    m_keyFailure = failure;
    // The rows that remove a key need one saved to begin with, because the card shows Clear only
    // then.
    m_hasSavedKey = clear;
    loadCatalog(true, false);
    makeCard(ZidiAIConfig(ZidiAIProvider::openAI));
    m_ground->show();
    m_card->uiState().setShowOwnKeySection(true);
    QLineEdit *field = nullptr;
    for (QLineEdit *candidate : m_card->findChildren<QLineEdit *>()) {
        // The key field is recognised by its password echo mode, since the card has other line
        // edits as well.
        if (candidate->echoMode() == QLineEdit::Password)
            field = candidate;
    }
    QVERIFY(field);
    QCOMPARE(field->placeholderText(), clear ? QStringLiteral("Saved in keyring — enter a new key to replace…")
                                             : QStringLiteral("sk-…"));
    QAbstractButton *save = button(QStringLiteral("Save Key"));
    QVERIFY(save);
    QVERIFY(!save->isEnabled());
    // The spaces around the key are deliberate. The host must receive "sk-test", while after a
    // failure the field must still hold the text exactly as typed.
    QTest::keyClicks(field, QStringLiteral("  sk-test "));
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY2(m_savedKeys.isEmpty(), "Return saves nothing");
    QVERIFY(save->isEnabled());
    QAbstractButton *start = clear ? button(QStringLiteral("Clear")) : save;
    QVERIFY(start);
    QTest::mouseClick(start, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(m_savedKeys, QStringList{clear ? QString() : QStringLiteral("sk-test")});

    // While the host works, the card says so and starts nothing else.
    QCOMPARE(start->text(), clear ? QStringLiteral("Removing…") : QStringLiteral("Saving…"));
    QVERIFY(!save->isEnabled());
    QVERIFY(field->isReadOnly());
    if (QAbstractButton *other = button(QStringLiteral("Clear")))
        QVERIFY(!other->isEnabled());
    // Calls the methods directly, past the disabled buttons, to show that they refuse a second
    // operation by themselves. The host must still have been asked once.
    m_card->saveAPIKey();
    m_card->clearAPIKey();
    QCOMPARE(m_savedKeys.size(), 1);

    answerKey();
    // The card learns of the finished future through the event loop, so the end of the operation
    // has to be waited for.
    QTRY_VERIFY(!m_card->isKeyOperationRunning());
    const QString confirmation = clear ? QStringLiteral("API key removed.") : QStringLiteral("API key saved.");
    QCOMPARE(visibleTexts().contains(confirmation), !failure);
    // Success empties the field, also after a removal. A failure keeps what was typed so that the
    // user can try again without entering it anew.
    QCOMPARE(field->text(), failure ? QStringLiteral("  sk-test ") : QString());
    QVERIFY(!field->isReadOnly());
    QCOMPARE(save->text(), QStringLiteral("Save Key"));
    // Follows from the field's content: empty after success, so there is nothing to save, and
    // still filled after a failure.
    QVERIFY(save->isEnabled() == bool(failure));
    // The saved-key badge and Clear follow only the host's flag, unchanged here.
    QCOMPARE(bool(button(QStringLiteral("Clear"))), clear);
    // Saving or removing a key must not touch the configuration.
    QVERIFY(m_writes.isEmpty());
}

void tst_ZidiAIUnifiedSettingsCard::advancedFieldsWriteOnEditsOnly()
{
    loadCatalog(true, false);
    makeCard(ZidiAIConfig(ZidiAIProvider::openAI, QStringLiteral("https://a.test/v1"), QStringLiteral("m")));
    m_ground->show();
    m_card->uiState().setShowAdvancedSettings(true);
    QVERIFY(visibleTexts().contains(QStringLiteral("2026.12-test · 4 models · 1 local installed"))
            || visibleTexts().contains(QStringLiteral("2026.12-test · 7 models · 0 local installed")));
    QLineEdit *endpoint = nullptr;
    for (QLineEdit *candidate : m_card->findChildren<QLineEdit *>()) {
        if (candidate->text() == QLatin1String("https://a.test/v1"))
            endpoint = candidate;
    }
    QVERIFY(endpoint);
    endpoint->setFocus();
    endpoint->setCursorPosition(8);
    QTest::keyClicks(endpoint, QStringLiteral("xy"));
    QCOMPARE(m_writes.size(), 2);
    QCOMPARE(m_config.endpointURL, QStringLiteral("https://xya.test/v1"));
    // Each write returns to the card as configDidChange(). Setting the field's text again at that
    // point would send the cursor to the end; it must stand at 8 + 2 = 10.
    QCOMPARE(endpoint->cursorPosition(), 10);
    // A change made elsewhere shows, and showing it writes nothing back.
    m_config.endpointURL = QStringLiteral(" typed elsewhere ");
    m_card->configDidChange();
    QCOMPARE(endpoint->text(), QStringLiteral(" typed elsewhere "));
    QCOMPARE(m_writes.size(), 2);
    endpoint->selectAll();
    QTest::keyClick(endpoint, Qt::Key_Delete);
    // An emptied field is stored as empty and not replaced by the default. The default endpoint
    // appears as the placeholder instead.
    QCOMPARE(m_config.endpointURL, QString());
    QCOMPARE(endpoint->placeholderText(), ZidiAIProviders::defaultEndpoint(ZidiAIProvider::openAI));
}

void tst_ZidiAIUnifiedSettingsCard::updateModelListForces()
{
    loadCatalog(true, false);
    makeCard(ZidiAIConfig(ZidiAIProvider::openAI));
    m_ground->show();
    m_card->uiState().setShowAdvancedSettings(true);
    // Showing the card starts a discovery of its own. The click has to wait for its end, since the
    // button is disabled during a sync.
    QTRY_VERIFY(!m_catalog->isSyncing());
    // Counted right before the click, so that the requests made by loadCatalog() can't be taken
    // for the forced download.
    const qsizetype before = m_catalogServer->requests().size();
    QAbstractButton *update = button(QStringLiteral("Update Model List"));
    QVERIFY(update);
    QTest::mouseClick(update, Qt::LeftButton, {}, QPoint(10, 10));
    // Checked without waiting: the sync must be under way as soon as the click returns, so that
    // the button is disabled at once.
    QVERIFY(m_catalog->isSyncing());
    QVERIFY2(!update->isEnabled(), "no second refresh while one runs");
    QTRY_VERIFY(!m_catalog->isSyncing());
    QVERIFY(update->isEnabled());
    QVERIFY2(m_catalogServer->requests().size() > before, "a fresh catalog was fetched although the cached one is new");
}

void tst_ZidiAIUnifiedSettingsCard::credits_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");

    QTest::newRow("signed out") << "signed out" << QStringList{"Not connected", "1. ZezuvadEd Account (Easiest Way)"}
                                << QStringList{"12.5 cr"};
    // This profile has no budget, so the daily usage line must be absent and not shown with zeros.
    QTest::newRow("signed in") << "signed in"
                               << QStringList{"12.5 cr", "≈ $12.50", "ada@example.org"}
                               << QStringList{"Not connected", "Today"};
    // 4.5 of 10 credits make 45%, and neither cap note may appear at that level. The month has no
    // limit in the answer, hence "No cap". The warning's tags have to reach the label's text
    // unchanged.
    QTest::newRow("signed in with budget and warnings")
        << "budget" << QStringList{"12.5 cr", "Cur Spending", "Today", "4.5 / 10 cr (45%)", "30 cr · No cap", "<b>careful</b>"}
        << QStringList{"Not connected", "Near Cap", "Cap Reached"};
    QTest::newRow("signed in with warnings only")
        << "warnings" << QStringList{"12.5 cr", "<b>careful</b>"} << QStringList{"Today"};
    // The token is saved but the profile request fails, so the card must show neither a balance
    // nor a connected account.
    QTest::newRow("server error") << "error" << QStringList{"Not connected"} << QStringList{"12.5 cr"};
}

void tst_ZidiAIUnifiedSettingsCard::credits()
{
    QFETCH(QString, state);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    loadCatalog(false, false);
    makeCard(ZidiAIConfig(ZidiAIProvider::zezuvadEdCredits));
    if (state != QLatin1String("signed out")) {
        // Replaces the handler set in init(), so from here on the account server answers every
        // request with a 500.
        if (state == QLatin1String("error"))
            m_account->server.setHandler([](const ZidiHttpRequest &) { return ZidiHttpResponse::json(500, R"({"error":"<b>boom</b>"})"); });
        const QByteArray warnings = R"(,"budget_warnings":[{"kind":"k","severity":"info","message":"<b>careful</b>"}]})";
        const QByteArray budget = R"(,"current_app_budget":{"app":"Cur","daily_limit_credits":10,"spent_today_credits":4.5,)"
                                  R"("spent_month_credits":30})";
        if (state == QLatin1String("budget") || state == QLatin1String("warnings")) {
            // Both fragments begin with a comma, and the warnings fragment also ends with the
            // object's closing brace. Cutting the old brace and appending the budget, if wanted,
            // before the warnings therefore leaves valid JSON.
            m_profileAnswer.chop(1); // the closing brace
            m_profileAnswer += (state == QLatin1String("budget") ? budget : QByteArray()) + warnings;
        }
        // The signed-out row never gets this far. The token and the refresh together are what
        // bring the profile into the card.
        m_account->manager->saveToken(QStringLiteral("tok"));
        bool done = false;
        m_credits->refresh([&done] { done = true; });
        QTRY_VERIFY(done);
    }
    const QStringList texts = visibleTexts();
    for (const QString &text : shown)
        QVERIFY2(texts.contains(text), qPrintable(text + QStringLiteral(" in ") + texts.join(u'|')));
    for (const QString &text : hidden)
        QVERIFY2(!texts.contains(text), qPrintable(text));
    if (state == QLatin1String("error")) {
        QVERIFY(m_credits->lastError());
        // The store's own error text must appear on the card word for word, whatever it says.
        QVERIFY(texts.contains(*m_credits->lastError()));
    }
}

void tst_ZidiAIUnifiedSettingsCard::budgetEditorStartsFreshEachTime()
{
    loadCatalog(false, false);
    makeCard(ZidiAIConfig(ZidiAIProvider::zezuvadEdCredits));
    m_account->manager->saveToken(QStringLiteral("tok"));
    bool done = false;
    m_credits->refresh([&done] { done = true; });
    QTRY_VERIFY(done);
    QVERIFY(!m_card->findChild<ZidiAppBudgetEditorBlock *>()); // closed: not built
    m_ground->show();
    QAbstractButton *row = button(QStringLiteral("Spending limits & low-balance alerts"));
    QVERIFY(row);
    QTest::mouseClick(row, Qt::LeftButton);
    QVERIFY(m_card->uiState().showBudgetEditor());
    ZidiAppBudgetEditorBlock *editor = m_card->findChild<ZidiAppBudgetEditorBlock *>();
    QVERIFY(editor && editor->isVisibleTo(m_card));
    // Leaves the editor in a changed state, expanded and with a draft limit, to give the reopened
    // one something it could wrongly carry over.
    editor->toggleExpanded();
    editor->uiState()->setDailyLimitText(QStringLiteral("9"));

    QTest::mouseClick(row, Qt::LeftButton);
    QVERIFY(!m_card->uiState().showBudgetEditor());
    // The closed editor may be deleted a little later, so its disappearance is waited for. From
    // here the old pointer must not be used until it is assigned again below.
    QTRY_VERIFY(!m_card->findChild<ZidiAppBudgetEditorBlock *>());
    QTest::mouseClick(row, Qt::LeftButton);
    editor = m_card->findChild<ZidiAppBudgetEditorBlock *>();
    QVERIFY(editor);
    // The reopened editor must be collapsed and have an empty limit, which shows that the state
    // from the first opening was not kept.
    QVERIFY(!editor->uiState()->isExpanded());
    QCOMPARE(editor->uiState()->dailyLimitText(), QString());
}

void tst_ZidiAIUnifiedSettingsCard::creditsRefreshShowsATurningSpinnerAndKeepsTheRows()
{
    loadCatalog(false, false);
    makeCard(ZidiAIConfig(ZidiAIProvider::zezuvadEdCredits));
    m_card->uiState().setShowAllModels(true);
    m_ground->show();
    m_account->manager->saveToken(QStringLiteral("tok"));
    bool done = false;
    m_credits->refresh([&done] { done = true; });
    QTRY_VERIFY(done);
    // button() returns the general button type; the cast gives access to the spinner state and the
    // symbol.
    auto *refresh = qobject_cast<ZidiShapedButton *>(button(QStringLiteral("Refresh")));
    QVERIFY(refresh);
    QVERIFY(!refresh->isSpinning());

    // An account change re-renders the card but builds no rows (nor reads
    // the machine's memory for them): the list of rows is the same one.
    const ZidiUnifiedModelRowItem *rowsBefore = m_card->rows().constData();
    auto *list = m_card->findChild<ZidiAIModelListView *>();
    // Counts rebuilds of the list's model from here on. None may happen during a refresh of the
    // account.
    QSignalSpy resets(list->model(), &QAbstractItemModel::modelReset);
    m_account->server.setHandler([this](const ZidiHttpRequest &request) {
        ZidiHttpResponse answer = ZidiHttpResponse::json(200, m_profileAnswer);
        // Holds back the profile answer from its first byte, so the refresh stays in progress for
        // as long as the checks below need it.
        if (request.path() == "/v1/me")
            answer.holdAfter = 0;
        return answer;
    });
    QTest::mouseClick(refresh, Qt::LeftButton);
    QTRY_VERIFY(m_credits->isRefreshing());
    QVERIFY(refresh->isSpinning());
    QCOMPARE(refresh->symbol(), QStringLiteral("progress.spinner"));
    QCOMPARE(refresh->text(), QString()); // the spinner alone, no "…"
    // With the caption gone, the accessible name must still tell a screen reader what the button
    // is.
    QCOMPARE(refresh->accessibleName(), QStringLiteral("Refresh"));
    QVERIFY(!refresh->isEnabled());

    int released = 0;
    // The store may report that it is refreshing before the request has reached the server.
    // Releasing is therefore repeated until at least one held answer has been let go.
    QTRY_VERIFY((released += m_account->server.releaseHeld()) > 0);
    QTRY_VERIFY(!m_credits->isRefreshing());
    QVERIFY(!refresh->isSpinning());
    QCOMPARE(refresh->text(), QStringLiteral("Refresh"));
    // An unchanged data pointer means the card still holds the same row storage and has not
    // replaced it with a new list.
    QCOMPARE(m_card->rows().constData(), rowsBefore);
    QCOMPARE(resets.size(), 0);
}

void tst_ZidiAIUnifiedSettingsCard::creditsCardPictures_data()
{
    ZidiViewSnapshot::addLanguageRows();
}

void tst_ZidiAIUnifiedSettingsCard::creditsCardPictures()
{
    // Signed in with a budget near its daily cap, a warning, the editor open.
    QFETCH(ZidiLanguage, language);
    // 8.5 of 10 credits are spent today and near_limit is set, so this picture covers the near-cap
    // look that credits() leaves out.
    m_profileAnswer = R"({"available_micros":12500000,"credit_unit_micros":1000000,"email":"ada@example.org",)"
                      R"("current_app_budget":{"app":"Cur","daily_limit_credits":10,"spent_today_credits":8.5,)"
                      R"("monthly_limit_credits":250,"spent_month_credits":30,"near_limit":true},)"
                      R"("budget_warnings":[{"kind":"k","severity":"warning","message":"Cur is near its daily cap."}]})";
    loadCatalog(false, false);
    makeCard(ZidiAIConfig(ZidiAIProvider::zezuvadEdCredits), language);
    m_account->manager->saveToken(QStringLiteral("tok"));
    bool done = false;
    m_credits->refresh([&done] { done = true; });
    QTRY_VERIFY(done);
    m_card->uiState().setShowBudgetEditor(true);
    // The editor exists only once the section is open, so the line above has to come first.
    m_card->findChild<ZidiAppBudgetEditorBlock *>()->toggleExpanded();
    // Resized after the editor is expanded, since the height needed depends on what is open.
    m_ground->resize(640 + 32, m_ground->sizeHint().height());
    // The credits card over the ground it sits on.
    const QImage ground = ZidiViewSnapshot::render(m_ground.get());
    // Takes the first glass card among the card's children. Adding another one ahead of the
    // credits card would make this test picture the wrong part; value(0) gives null when there is
    // none.
    ZidiGlassCard *creditsCard = m_card->findChildren<ZidiGlassCard *>().value(0);
    QVERIFY(creditsCard);
    const QRect area(creditsCard->mapTo(m_ground.get(), QPoint(0, 0)), creditsCard->size());
    // Eight extra pixels on each side take in the card's edge and some of the ground around it.
    ZIDI_VERIFY_SNAPSHOT(ground.copy(area.adjusted(-8, -8, 8, 8)), QStringLiteral("credits-budget-") + language.rawValue(),
                         ZidiViewSnapshot::Tolerance{16, 0.01});
}

void tst_ZidiAIUnifiedSettingsCard::showingDiscoversLocalModels()
{
    loadCatalog(true, false);
    makeCard(ZidiAIConfig(ZidiAIProvider::zezuvadEdCredits));
    // Changed after the catalog was loaded without an installed model, and no refresh is requested
    // here. Showing the card is what has to find the model.
    m_ollamaBody = R"({"models":[{"name":"llama3.2","size":2019393189}]})";
    m_ground->show();
    QTRY_COMPARE(m_catalog->discoveredLocalModels().size(), 1);
    QTRY_VERIFY(button(QStringLiteral("Free (Local)"))->accessibleDescription().startsWith(QStringLiteral("Ready on PC")));
}

void tst_ZidiAIUnifiedSettingsCard::pictures_data()
{
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<bool>("expanded");
    // The row names double as the names of the reference pictures, so renaming a row means
    // renaming its picture.
    QTest::newRow("collapsed-en") << ZidiLanguage(ZidiLanguage::en) << false;
    QTest::newRow("collapsed-tr") << ZidiLanguage(ZidiLanguage::tr) << false;
    QTest::newRow("expanded-en") << ZidiLanguage(ZidiLanguage::en) << true;
    QTest::newRow("expanded-tr") << ZidiLanguage(ZidiLanguage::tr) << true;
}

void tst_ZidiAIUnifiedSettingsCard::pictures()
{
    QFETCH(ZidiLanguage, language);
    QFETCH(bool, expanded);
    loadCatalog(true, true);
    makeCard(ZidiAIConfig(ZidiAIProvider::openAI, ZidiAIProviders::defaultEndpoint(ZidiAIProvider::openAI),
                          QStringLiteral("gpt-5-mini")),
             language);
    if (expanded) {
        m_card->uiState().setShowAllModels(true);
        m_card->uiState().setShowOwnKeySection(true);
        m_card->uiState().setShowAdvancedSettings(true);
    }
    // Done after the sections are opened, so that the picture is tall enough for all of them.
    m_ground->resize(640 + 32, m_ground->sizeHint().height());
    ZIDI_VERIFY_SNAPSHOT(m_ground.get(), QString::fromLatin1(QTest::currentDataTag()),
                         ZidiViewSnapshot::Tolerance{16, 0.01});
}

// The class with Q_OBJECT is declared in a .cpp file, so its generated moc code has to be included
// at the end, where the class is complete.
QTEST_MAIN(tst_ZidiAIUnifiedSettingsCard)
#include "tst_ZidiAIUnifiedSettingsCard.moc"
