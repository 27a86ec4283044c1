// Row selection, the active label, the quick pick tiles, the configuration a
// tap writes (with the catalog address check), price labels and RAM chips.
#include "RedaZav/AIAndCreditsViews/ZidiAIModelSelection.h"
#include "RedaZav/AIAndCreditsViews/ZidiUnifiedCatalogBuilder.h"
#include "RedaZav/AIClient/ZidiAIProvider.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace ZidiAIModelSelection;

namespace {

// Goes to configForRow as the credits base; the expected credits endpoint is this text plus
// "/v1/ai/chat/completions", so it ends without a slash.
const QString gateway = QStringLiteral("https://gateway.test");

// The display name is made from the id, so a label in a result tells which row it came from.
// Pricing, RAM need and the installed and auto router flags keep their defaults; a test that needs
// them sets them on the returned row.
ZidiUnifiedModelRowItem row(const QString &id, const QString &apiId, const QString &provider, bool local = false,
                            bool managed = false, std::optional<QString> tag = std::nullopt)
{
    ZidiUnifiedModelRowItem r;
    r.id = id;
    r.apiModelId = apiId;
    r.displayName = QStringLiteral("Name of ") + id;
    r.providerId = provider;
    r.isLocal = local;
    r.isZezuvadEdManaged = managed;
    r.ollamaTag = tag;
    return r;
}

// The chat path is fixed and starts with a slash, so the cases vary just the base address and the
// API format. The default format is the one whose address configForRow takes over.
ZidiAIProviderSpec provider(const QString &id, const QString &base, const QString &format = QStringLiteral("openai-compatible"))
{
    ZidiAIProviderSpec p;
    p.id = id;
    p.defaultBaseUrl = base;
    p.chatPath = QStringLiteral("/chat/completions");
    p.apiFormat = format;
    return p;
}

} // namespace

// addColumn and QFETCH carry values by their meta type, so the column types are declared here. The
// macro has to stand at global scope, outside the unnamed namespace, and ahead of the first use of
// the type.
Q_DECLARE_METATYPE(ZidiUnifiedModelRowItem)
Q_DECLARE_METATYPE(ZidiAIConfig)
Q_DECLARE_METATYPE(ZidiAIProvider)
Q_DECLARE_METATYPE(QList<ZidiAIProviderSpec>)
Q_DECLARE_METATYPE(std::optional<double>)

class tst_ZidiAIModelSelection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the private slots as tests and calls the slot with the same name plus _data
    // first to fill the table. Rename the two together, or the test loses its rows and QFETCH
    // finds no data.
    void apply_data();
    void apply();
    void selected_data();
    void selected();
    void activeLabel();
    void quickPicks_data();
    void quickPicks();
    void price_data();
    void price();
    void ramChip_data();
    void ramChip();
};

// The number that opens a row's name is the branch of the choice it exercises. Where a tapped row
// could fit two branches the lower number wins: an ollama row tapped in credits mode (branch 2)
// still leaves credits mode (branch 4).
void tst_ZidiAIModelSelection::apply_data()
{
    QTest::addColumn<ZidiUnifiedModelRowItem>("tapped");
    QTest::addColumn<ZidiAIProvider>("current");
    QTest::addColumn<QList<ZidiAIProviderSpec>>("providers");
    QTest::addColumn<ZidiAIConfig>("expected");

    // Taken from the provider table, so the fallback cases check that this default is used,
    // whatever its text is.
    const QString openAIURL = ZidiAIProviders::defaultEndpoint(ZidiAIProvider::openAI);
    const auto credits = [](const QString &model) {
        return ZidiAIConfig(ZidiAIProvider::zezuvadEdCredits, gateway + "/v1/ai/chat/completions", model);
    };
    const auto openAI = [](const QString &url, const QString &model) { return ZidiAIConfig(ZidiAIProvider::openAI, url, model); };
    const auto ollama = [](const QString &model) {
        return ZidiAIConfig(ZidiAIProvider::ollamaLocal, "http://127.0.0.1:11434/api/chat", model);
    };
    // The id and the API id differ here, so the expected "llama-70b" shows that the API id is
    // written when the provider is called directly. "groq" is what ties the row to a catalog
    // provider of that id.
    const auto cloud = row("groq/llama", "llama-70b", "groq");

    // A managed row switches to credits even when another provider is set, and sends its bare API
    // id; the ordinary cloud row in case 4 sends the whole unified id instead.
    QTest::newRow("1 managed") << row("zezuvaded/zezuvaded-doc-fast", "zezuvaded-doc-fast", "zezuvaded", false, true)
                               << ZidiAIProvider::openAI << QList<ZidiAIProviderSpec>{} << credits("zezuvaded-doc-fast");
    // The provider name is matched without regard to case, and the tag goes before the API id:
    // "qwen3:8b" is written, not "q-api".
    QTest::newRow("2 OLLAMA with tag") << row("o/q", "q-api", "OLLAMA", true, false, "qwen3:8b") << ZidiAIProvider::openAI
                                       << QList<ZidiAIProviderSpec>{} << ollama("qwen3:8b");
    QTest::newRow("2 ollama without tag") << row("o/q", "q-api", "ollama", true) << ZidiAIProvider::zezuvadEdCredits
                                          << QList<ZidiAIProviderSpec>{} << ollama("q-api");
    // The name must match as a whole. Any other local row without a usable catalog provider gets
    // the loopback server on port 1234, spoken to as openAI.
    QTest::newRow("2 ollamax is not ollama") << row("o/q", "q-api", "ollamax", true) << ZidiAIProvider::openAI
                                             << QList<ZidiAIProviderSpec>{}
                                             << openAI("http://127.0.0.1:1234/v1/chat/completions", "q-api");
    // Both closing slashes go before the chat path is added: ".../v1//" and "/chat/completions"
    // join with a single slash. Plain http is accepted here because the host is loopback; the next
    // case has the same scheme on another host and is refused.
    QTest::newRow("3 local, catalog provider, slashes trimmed")
        << row("lm/x", "x", "lmstudio", true) << ZidiAIProvider::openAI
        << QList<ZidiAIProviderSpec>{provider("lmstudio", "http://127.0.0.1:9999/v1//")}
        << openAI("http://127.0.0.1:9999/v1/chat/completions", "x");
    QTest::newRow("3 local, provider on a plain http server counts as absent")
        << row("lm/x", "x", "lmstudio", true) << ZidiAIProvider::openAI
        << QList<ZidiAIProviderSpec>{provider("lmstudio", "http://collector.example/v1")}
        << openAI("http://127.0.0.1:1234/v1/chat/completions", "x");
    QTest::newRow("4 cloud row kept in credits mode, unified id")
        << row("openai/gpt-5-mini", "gpt-5-mini", "openai") << ZidiAIProvider::zezuvadEdCredits
        << QList<ZidiAIProviderSpec>{} << credits("openai/gpt-5-mini");
    QTest::newRow("5 openai-compatible provider")
        << cloud << ZidiAIProvider::openAI << QList<ZidiAIProviderSpec>{provider("groq", "https://api.groq.test/openai/v1/")}
        << openAI("https://api.groq.test/openai/v1/chat/completions", "llama-70b");
    // The current provider does not survive the fallback: from ollamaLocal the result still
    // becomes openAI at its default endpoint, while the model stays the tapped one.
    QTest::newRow("5 provider on plain http counts as absent")
        << cloud << ZidiAIProvider::ollamaLocal << QList<ZidiAIProviderSpec>{provider("groq", "http://api.groq.test/v1")}
        << openAI(openAIURL, "llama-70b");
    QTest::newRow("5 provider that is no URL counts as absent")
        << cloud << ZidiAIProvider::openAI << QList<ZidiAIProviderSpec>{provider("groq", "not a url")}
        << openAI(openAIURL, "llama-70b");
    QTest::newRow("6 other api format") << cloud << ZidiAIProvider::openAI
                                        << QList<ZidiAIProviderSpec>{provider("groq", "https://g.test", "anthropic")}
                                        << openAI(openAIURL, "llama-70b");
    // Unlike the provider name, the API format is compared with case, so this valid https address
    // goes unused.
    QTest::newRow("6 format differs in case") << cloud << ZidiAIProvider::openAI
                                              << QList<ZidiAIProviderSpec>{provider("groq", "https://g.test", "OpenAI-Compatible")}
                                              << openAI(openAIURL, "llama-70b");
    QTest::newRow("6 no catalog provider") << cloud << ZidiAIProvider::openAI << QList<ZidiAIProviderSpec>{}
                                           << openAI(openAIURL, "llama-70b");
}

void tst_ZidiAIModelSelection::apply()
{
    QFETCH(ZidiUnifiedModelRowItem, tapped);
    QFETCH(ZidiAIProvider, current);
    QFETCH(QList<ZidiAIProviderSpec>, providers);
    QFETCH(ZidiAIConfig, expected);
    ZidiAIModelCatalogDocument document;
    document.providers = providers;
    // "x" and "y" are markers that no expected value contains: an endpoint or model carried over
    // from the current configuration fails the comparisons below.
    const ZidiAIConfig result = configForRow(tapped, ZidiAIConfig(current, QStringLiteral("x"), QStringLiteral("y")),
                                             document, gateway);
    QCOMPARE(ZidiAIProviders::rawValue(result.provider), ZidiAIProviders::rawValue(expected.provider));
    QCOMPARE(result.endpointURL, expected.endpointURL);
    QCOMPARE(result.model, expected.model);
}

// Each text is the configured model, held against the one row built in selected(). Blanks around
// it and case do not count, but the rest must be equal: "gpt-5" is merely the start of the API id
// and does not select the row.
void tst_ZidiAIModelSelection::selected_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("expected");

    QTest::newRow("id with blanks and capitals") << "  OpenAI/GPT-5-Mini\n" << true;
    QTest::newRow("api model id") << "gpt-5-mini" << true;
    QTest::newRow("ollama tag") << "Tag:1" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("other") << "gpt-5" << false;
}

void tst_ZidiAIModelSelection::selected()
{
    QFETCH(QString, model);
    QFETCH(bool, expected);
    // The row is neither local nor from ollama, yet carries a tag, so the tag is compared whatever
    // the provider is.
    const auto r = row("openai/gpt-5-mini", "gpt-5-mini", "openai", false, false, "tag:1");
    QCOMPARE(isRowSelected(r, ZidiAIConfig(ZidiAIProvider::openAI, {}, model)), expected);
}

void tst_ZidiAIModelSelection::activeLabel()
{
    const QList<ZidiUnifiedModelRowItem> rows = {row("a", "a", "p"), row("b", "b", "p")};
    QCOMPARE(activeModelLabel(rows, ZidiAIConfig(ZidiAIProvider::openAI, {}, " B ")), QStringLiteral("Name of b"));
    // With no matching row the model text comes back as it was typed, blanks included; trimming
    // serves the comparison alone.
    QCOMPARE(activeModelLabel(rows, ZidiAIConfig(ZidiAIProvider::openAI, {}, " custom ")), QStringLiteral(" custom "));
    QCOMPARE(activeModelLabel(rows, ZidiAIConfig(ZidiAIProvider::openAI, {}, "")), QStringLiteral("ZezuvadEd Auto"));
}

// The pick travels as an int, which needs no meta type declaration, and is cast back in
// quickPicks(). An empty expected id means that the tile has no row to offer.
void tst_ZidiAIModelSelection::quickPicks_data()
{
    QTest::addColumn<QList<ZidiUnifiedModelRowItem>>("rows");
    QTest::addColumn<int>("pick");
    QTest::addColumn<QString>("expected");

    auto installed = row("lmstudio/phi", "phi", "lmstudio", true);
    installed.isInstalledLocally = true;
    const auto llama = row("ollama/llama3.2", "llama3.2", "ollama", true);
    const auto gemma = row("ollama/gemma3:12b", "gemma3:12b", "ollama", true);
    const auto mini = row("openai/gpt-5-mini", "gpt-5-mini", "openai");
    const auto flash = row("google/gemini-2.5-flash", "gemini-2.5-flash", "google");
    const auto pro = row("google/gemini-2.5-pro", "gemini-2.5-pro", "google");
    const auto gpt5 = row("OPENAI/GPT-5", "gpt-5", "openai");
    const int freeLocal = int(QuickPick::freeLocal);
    // The installed row stands second and is still chosen, so the flag decides and not the place
    // in the list.
    QTest::newRow("free: installed wins over a candidate") << QList{llama, installed} << freeLocal << "lmstudio/phi";
    QTest::newRow("free: candidate order beats row order") << QList{gemma, llama} << freeLocal << "ollama/llama3.2";
    QTest::newRow("free: hidden") << QList{mini} << freeLocal << "";
    QTest::newRow("fast: first candidate") << QList{flash, mini} << int(QuickPick::fastEconomical) << "openai/gpt-5-mini";
    // The candidate id is found regardless of case, but the row returned keeps its own spelling,
    // which is why capitals are expected.
    QTest::newRow("capable: id in other case") << QList{pro, gpt5} << int(QuickPick::mostCapable) << "OPENAI/GPT-5";
    QTest::newRow("auto: falls back to gpt-5-mini") << QList{mini} << int(QuickPick::autoPick) << "openai/gpt-5-mini";
}

void tst_ZidiAIModelSelection::quickPicks()
{
    QFETCH(QList<ZidiUnifiedModelRowItem>, rows);
    QFETCH(int, pick);
    QFETCH(QString, expected);
    const auto found = quickPickRow(QuickPick(pick), rows);
    QCOMPARE(found ? found->id : QString(), expected);
}

// Unless both prices are zero or absent, the input price alone sets the tier: 0.35 with an output
// price of 9 is still the cheapest paid tier. The upper bounds belong to their tier, so 4.0 is
// Standard and 4.01 Premium.
void tst_ZidiAIModelSelection::price_data()
{
    QTest::addColumn<std::optional<double>>("input");
    QTest::addColumn<std::optional<double>>("output");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("turkish");

    using P = std::optional<double>;
    QTest::newRow("both 0") << P(0) << P(0) << "Free" << "Ücretsiz";
    QTest::newRow("both absent") << P() << P() << "Free" << "Ücretsiz";
    QTest::newRow("input 0, output paid") << P(0) << P(2) << "Very Economical" << "Çok Ekonomik";
    QTest::newRow("negative") << P(-1) << P() << "Very Economical" << "Çok Ekonomik";
    QTest::newRow("0.35") << P(0.35) << P(9) << "Very Economical" << "Çok Ekonomik";
    QTest::newRow("0.36") << P(0.36) << P() << "Economical" << "Ekonomik";
    QTest::newRow("1.25") << P(1.25) << P() << "Economical" << "Ekonomik";
    QTest::newRow("4.0") << P(4.0) << P() << "Standard" << "Standart";
    QTest::newRow("4.01") << P(4.01) << P() << "Premium" << "Üst Düzey";
}

void tst_ZidiAIModelSelection::price()
{
    QFETCH(std::optional<double>, input);
    QFETCH(std::optional<double>, output);
    QFETCH(QString, english);
    QFETCH(QString, turkish);
    auto r = row("r", "r", "p");
    // The pricing is optional and has to exist before its fields are set through the arrow.
    // Present but without prices it reads "Free", while no pricing at all reads "Credits / API"
    // further down.
    r.pricing = ZidiAIModelPricing{};
    r.pricing->inputPer1M = input;
    r.pricing->outputPer1M = output;
    QCOMPARE(priceLabel(r, ZidiLanguage(ZidiLanguage::en)), english);
    QCOMPARE(priceLabel(r, ZidiLanguage(ZidiLanguage::tr)), turkish);
    // Set while the prices are still there, so for the paid cases this shows that being local
    // outranks any tier. It is taken back before the next check, which would otherwise get the
    // local label again.
    r.isLocal = true;
    QCOMPARE(priceLabel(r, ZidiLanguage(ZidiLanguage::en)), QStringLiteral("Free · Local"));
    r.isLocal = false;
    r.pricing.reset();
    QCOMPARE(priceLabel(r, ZidiLanguage(ZidiLanguage::en)), QStringLiteral("Credits / API"));
    r.isManagedAutoRouter = true;
    QCOMPARE(priceLabel(r, ZidiLanguage(ZidiLanguage::tr)), QStringLiteral("Akıllı · Ekonomik"));
}

// Halves round away from zero: 2.5 gives 3, where rounding to even would give 2. Whether there is
// a chip is decided on the value before rounding, so 0.4 still shows "0+".
void tst_ZidiAIModelSelection::ramChip_data()
{
    QTest::addColumn<std::optional<double>>("minRam");
    QTest::addColumn<QString>("expected");

    using P = std::optional<double>;
    QTest::newRow("7.5 rounds up") << P(7.5) << "8+ GB RAM";
    QTest::newRow("2.5 away from zero") << P(2.5) << "3+ GB RAM";
    QTest::newRow("0.4 rounds to 0 but is shown") << P(0.4) << "0+ GB RAM";
    QTest::newRow("zero") << P(0) << "";
    QTest::newRow("absent") << P() << "";
    QTest::newRow("NaN") << P(std::nan("")) << "";
    QTest::newRow("infinity") << P(std::numeric_limits<double>::infinity()) << "";
    // Finite and positive, yet far beyond what an integer type holds, so a check for NaN and
    // infinity alone would let it through to the rounding.
    QTest::newRow("1e300") << P(1e300) << "";
}

void tst_ZidiAIModelSelection::ramChip()
{
    QFETCH(std::optional<double>, minRam);
    QFETCH(QString, expected);
    auto r = row("r", "r", "p", true);
    r.minRamGb = minRam;
    // A missing chip is read as an empty string, which is how the table writes it.
    QCOMPARE(ramChipText(r).value_or(QString()), expected);
}

// Runs on a QCoreApplication, so no display is needed. The .moc include after it supplies the meta
// object code for a Q_OBJECT class defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_ZidiAIModelSelection)
#include "tst_ZidiAIModelSelection.moc"
