/*
 * Feeds fixed server answers to ZidiAILocalModelDiscovery and checks which local models come back,
 * which catalog entry each is tied to, and which base URLs yield a request URL. Each _data slot
 * adds rows, and Qt Test runs the slot named without the suffix once per row. Rows for both
 * servers are parsed against the one two-model catalog(), and described() flattens the result to
 * text, so a single comparison covers content, count and order.
 */
#include "RedaZav/AIModelCatalog/ZidiAIDiscoveredLocalModel.h"

#include "ZidiAICatalogFixtures.h"

#include <QTest>

using namespace ZidiAICatalogFixtures;

class tst_ZidiAIDiscoveredLocalModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ollamaAnswer_data();
    void ollamaAnswer();
    void lmStudioAnswer_data();
    void lmStudioAnswer();
    void endpoint_data();
    void endpoint();
};

namespace {

// "model-0" with alias "alias-0", "model-1" with alias "alias-1".
const ZidiAIModelCatalogDocument &catalog()
{
    // Decoded once on first use and then shared by the rows. value() throws if the fixture does
    // not decode, so a broken fixture cannot pass as an empty catalog.
    static const ZidiAIModelCatalogDocument document = ZidiAIModelCatalogDocument::decode(catalogOfModels(2)).value();
    return document;
}

// One line per model: id|apiModelId|displayName|size|catalog id.
QStringList described(const QList<ZidiAIDiscoveredLocalModel> &models)
{
    QStringList lines;
    // An absent size or catalog match is written as "-", which keeps five fields in each line and
    // keeps a missing size distinct from a size of 0.
    for (const ZidiAIDiscoveredLocalModel &model : models)
        lines.append(QStringList{model.id, model.apiModelId, model.displayName,
                                 model.sizeBytes ? QString::number(*model.sizeBytes) : QStringLiteral("-"),
                                 model.catalogMatch ? model.catalogMatch->id : QStringLiteral("-")}
                         .join(u'|'));
    return lines;
}

} // namespace

void tst_ZidiAIDiscoveredLocalModel::ollamaAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("models");

    // An entry without a usable name is dropped on its own, and the rest of the list survives.
    QTest::newRow("unusable names skipped")
        << QByteArray(R"({"models":[{"size":1},{"name":""},{"name":5},{"name":"qwen","size":42}]})")
        << QStringList{"ollama/qwen|qwen|qwen (Ollama)|42|-"};
    // A bad size costs only the size, not the model: text, a fraction and a number beyond 64 bits
    // all give "-". 4.0e9 is accepted because its value is whole, whatever its spelling.
    QTest::newRow("sizes") << QByteArray(R"({"models":[{"name":"a","size":"4 GB"},{"name":"b","size":1.5},)"
                                         R"({"name":"c","size":99999999999999999999},{"name":"d","size":4.0e9}]})")
                           << QStringList{"ollama/a|a|a (Ollama)|-|-", "ollama/b|b|b (Ollama)|-|-",
                                          "ollama/c|c|c (Ollama)|-|-", "ollama/d|d|d (Ollama)|4000000000|-"};
    // Matching ignores case, yet id and apiModelId keep the server's spelling; only the display
    // name comes from the catalog.
    QTest::newRow("matched by alias") << QByteArray(R"({"models":[{"name":"ALIAS-1"}]})")
                                      << QStringList{"ollama/ALIAS-1|ALIAS-1|Model model-1|-|model-1"};
    // The name is neither the catalog id "model-0" nor the alias "alias-0", and still has to lead
    // to that entry.
    QTest::newRow("matched by API model id")
        << QByteArray(R"({"models":[{"name":"model-0:8b"}]})")
        << QStringList{"ollama/model-0:8b|model-0:8b|Model model-0|-|model-0"};
    // Stricter than an unusable name: an element that is no object discards the valid "a" before
    // it as well.
    QTest::newRow("one element not an object voids all")
        << QByteArray(R"({"models":[{"name":"a"},"b"]})") << QStringList{};
    QTest::newRow("models not an array") << QByteArray(R"({"models":{"name":"a"}})") << QStringList{};
    QTest::newRow("top level array") << QByteArray(R"([{"name":"a"}])") << QStringList{};
    QTest::newRow("not JSON") << QByteArray("<html/>") << QStringList{};
    // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte, so the whole answer is
    // rejected.
    QTest::newRow("invalid UTF-8") << QByteArray("{\"models\":[{\"name\":\"\xC3\x28\"}]}") << QStringList{};
    QTest::newRow("listed twice stays twice") << QByteArray(R"({"models":[{"name":"x"},{"name":"x"}]})")
                                              << QStringList{"ollama/x|x|x (Ollama)|-|-", "ollama/x|x|x (Ollama)|-|-"};
}

void tst_ZidiAIDiscoveredLocalModel::ollamaAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, models);
    QCOMPARE(described(ZidiAILocalModelDiscovery::ollamaModels(body, catalog())), models);
}

void tst_ZidiAIDiscoveredLocalModel::lmStudioAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("models");

    // The size 7 is present but must not be reported for this server. The empty id and the entry
    // without an id are skipped.
    QTest::newRow("ids, no sizes") << QByteArray(R"({"data":[{"id":"mistral","size":7},{"id":""},{"object":"model"}]})")
                                   << QStringList{"lmstudio/mistral|mistral|mistral (LM Studio)|-|-"};
    QTest::newRow("matched by catalog id") << QByteArray(R"({"data":[{"id":"Model-0"}]})")
                                           << QStringList{"lmstudio/Model-0|Model-0|Model model-0|-|model-0"};
    QTest::newRow("Ollama's member is not read") << QByteArray(R"({"models":[{"id":"a"}]})") << QStringList{};
}

void tst_ZidiAIDiscoveredLocalModel::lmStudioAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, models);
    QCOMPARE(described(ZidiAILocalModelDiscovery::lmStudioModels(body, catalog())), models);
}

void tst_ZidiAIDiscoveredLocalModel::endpoint_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("url"); // empty: none

    QTest::newRow("plain") << "http://127.0.0.1:11434" << "http://127.0.0.1:11434/api/tags";
    // All trailing slashes are removed before the suffix is added, so the path never starts with a
    // double slash.
    QTest::newRow("trailing slashes") << "http://127.0.0.1:11434///" << "http://127.0.0.1:11434/api/tags";
    // An existing path such as /v1 is kept, and the suffix goes after it.
    QTest::newRow("localhost") << "http://localhost:1234/v1/" << "http://localhost:1234/v1/api/tags";
    // Plain http is accepted in the loopback rows above but yields no URL for another host.
    QTest::newRow("http elsewhere") << "http://192.0.2.7:11434" << "";
    QTest::newRow("file") << "file:///tmp" << "";
    QTest::newRow("empty") << "" << "";
}

void tst_ZidiAIDiscoveredLocalModel::endpoint()
{
    QFETCH(QString, base);
    QFETCH(QString, url);
    const std::optional<QUrl> found = ZidiAILocalModelDiscovery::endpoint(base, QStringLiteral("/api/tags"));
    // A missing URL is turned into an empty string, which is how the rows spell "none".
    QCOMPARE(found ? found->toString() : QString(), url);
}

QTEST_GUILESS_MAIN(tst_ZidiAIDiscoveredLocalModel)
#include "tst_ZidiAIDiscoveredLocalModel.moc"
