// The AI configuration record: provider defaults filled in at construction and
// the strict JSON form kept inside the settings file.
#include "RedaZav/AIClient/ZidiAIConfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

class tst_ZidiAIConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void absentValuesTakeProviderDefaults();
    void providerRawValuesAreExact();
    void decoding_data();
    void decoding();
};

// Arguments left out or passed as std::nullopt take the provider's default, while an empty string
// counts as a given value and is kept.
void tst_ZidiAIConfig::absentValuesTakeProviderDefaults()
{
    const ZidiAIConfig ollama(ZidiAIProvider::ollamaLocal);
    QCOMPARE(ollama, ZidiAIConfig(ZidiAIProvider::ollamaLocal, QString("http://127.0.0.1:11434/api/chat"),
                                  QString("llama3.2")));
    const ZidiAIConfig empty(ZidiAIProvider::openAI, QString(""), std::nullopt);
    QCOMPARE(empty.endpointURL, QString(""));
    QCOMPARE(empty.model, QStringLiteral("gpt-4o-mini"));
    // Just the end of the address is compared, so the host can change without touching this test.
    QVERIFY(ZidiAIConfig(ZidiAIProvider::zezuvadEdCredits).endpointURL.endsWith("/v1/ai/chat/completions"));
}

void tst_ZidiAIConfig::providerRawValuesAreExact()
{
    // A provider joins this round trip as soon as allCases() lists it. If its raw value were not
    // read back, fromRawValue() would give std::nullopt and the comparison would fail.
    for (ZidiAIProvider provider : ZidiAIProviders::allCases())
        QCOMPARE(ZidiAIProviders::fromRawValue(ZidiAIProviders::rawValue(provider)), provider);
    QCOMPARE(ZidiAIProviders::fromRawValue(u"OpenAI"), std::nullopt);
    QCOMPARE(ZidiAIProviders::fromRawValue(u""), std::nullopt);
}

void tst_ZidiAIConfig::decoding_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("valid");
    QTest::newRow("complete, extra key ignored")
        << QByteArray(R"({"provider":"openAI","endpointURL":"https://x.test/v1","model":"m","extra":1})") << true;
    QTest::newRow("provider in another case") << QByteArray(R"({"provider":"OpenAI","endpointURL":"","model":""})")
                                              << false;
    QTest::newRow("missing model") << QByteArray(R"({"provider":"openAI","endpointURL":""})") << false;
    // A null is neither a missing key nor an empty string, and must be refused instead of being
    // read as either.
    QTest::newRow("null endpoint") << QByteArray(R"({"provider":"openAI","endpointURL":null,"model":""})") << false;
    QTest::newRow("model as number") << QByteArray(R"({"provider":"openAI","endpointURL":"","model":4})") << false;
    QTest::newRow("not an object") << QByteArray(R"(["openAI"])") << false;
}

void tst_ZidiAIConfig::decoding()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, valid);
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // QJsonDocument::object() gives an empty object for an array, which would turn the last row
    // into one more missing-key case. Passing the array on lets fromJson() see the wrong type
    // itself.
    const QJsonValue value = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    const std::optional<ZidiAIConfig> config = ZidiAIConfig::fromJson(value);
    QCOMPARE(config.has_value(), valid);
    // Accepted rows must also survive being written and read again; refused rows have nothing to
    // write.
    if (config)
        QCOMPARE(ZidiAIConfig::fromJson(config->toJson()), config);
}

QTEST_GUILESS_MAIN(tst_ZidiAIConfig)
#include "tst_ZidiAIConfig.moc"
