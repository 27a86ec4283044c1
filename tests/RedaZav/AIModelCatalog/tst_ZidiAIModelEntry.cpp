/*
 * Checks the rules that model, provider, pricing and localized text records apply to their own
 * data: RAM fit, local or cloud, free pricing, language fallback, and equality with hashing. Most
 * records are obtained by changing one value of the worked example and decoding it again, so the
 * tests cover the path from JSON to the answer. exampleModel() does this for a single change; the
 * tests that change two values or need the provider decode for themselves.
 */
#include "RedaZav/AIModelCatalog/ZidiAIModelCatalogDocument.h"

#include "ZidiAICatalogFixtures.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTest>

using namespace ZidiAICatalogFixtures;

namespace {

// Without a path the example is used unchanged. value() throws if the changed document does not
// decode, so callers may only pass changes that keep it valid.
ZidiAIModelSpec exampleModel(const QString &path = {}, const QJsonValue &value = QJsonValue::Undefined)
{
    const QByteArray json = path.isEmpty() ? workedExample() : withChange(workedExample(), path, value);
    return ZidiAIModelCatalogDocument::decode(json).value().models.first();
}

} // namespace

class tst_ZidiAIModelEntry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ramFit_data();
    void ramFit();
    void isLocal_data();
    void isLocal();
    void pricingIsFree_data();
    void pricingIsFree();
    void localizedTexts_data();
    void localizedTexts();
    void equalRecordsHashAlike();
    void ramFitRawValues();
};

void tst_ZidiAIModelEntry::ramFit_data()
{
    QTest::addColumn<QString>("deployment");
    QTest::addColumn<QJsonValue>("localSpecs"); // undefined: no local specs
    QTest::addColumn<double>("hostRamGB");
    QTest::addColumn<QString>("fit");

    // There is no recommended amount here, so the rows using it show the derived one: 20 is tight
    // and 24 comfortable. This agrees with 1.5 times the minimum, 16 giving 24, just as the
    // default minimum 8 goes with 12.
    const QJsonObject min16{{"minRamGb", 16}};
    QTest::newRow("min 16 on 24") << "local" << QJsonValue(min16) << 24.0 << "comfortable";
    QTest::newRow("min 16 on 20") << "local" << QJsonValue(min16) << 20.0 << "tight";
    QTest::newRow("min 16 on 8") << "local" << QJsonValue(min16) << 8.0 << "exceeds";
    // Both limits are inclusive: the exact minimum is already tight, and the exact recommended
    // amount already comfortable.
    QTest::newRow("exactly the minimum") << "local" << QJsonValue(min16) << 16.0 << "tight";
    QTest::newRow("exactly recommended") << "local" << QJsonValue(QJsonObject{{"minRamGb", 16}, {"recommendedRamGb", 20}})
                                         << 20.0 << "comfortable";
    QTest::newRow("defaults 8 and 12 on 12") << "local" << QJsonValue(QJsonObject{}) << 12.0 << "comfortable";
    QTest::newRow("defaults 8 and 12 on 11.9") << "local" << QJsonValue(QJsonObject{}) << 11.9 << "tight";
    // The recommended amount is decisive even when it lies below the minimum: 12 reaches 10 and is
    // comfortable, although it is less than 16.
    QTest::newRow("recommended below minimum") << "local"
                                               << QJsonValue(QJsonObject{{"minRamGb", 16}, {"recommendedRamGb", 10}})
                                               << 12.0 << "comfortable";
    // "cloud" is the answer whenever a local fit cannot be judged: for a local model without
    // specs, and in the next row for a cloud model whose specs are ignored.
    QTest::newRow("local without specs") << "local" << QJsonValue(QJsonValue::Undefined) << 4.0 << "cloud";
    QTest::newRow("cloud model with specs") << "cloud" << QJsonValue(min16) << 4.0 << "cloud";
    QTest::newRow("local with a trailing space") << "local " << QJsonValue(min16) << 64.0 << "cloud";
}

void tst_ZidiAIModelEntry::ramFit()
{
    QFETCH(QString, deployment);
    QFETCH(QJsonValue, localSpecs);
    QFETCH(double, hostRamGB);
    QFETCH(QString, fit);
    // An undefined value removes "localSpecs", whereas an empty object keeps the record with its
    // defaults; the rows need both cases.
    const QByteArray json = withChange(withChange(workedExample(), QStringLiteral("models/0/deployment"), deployment),
                                       QStringLiteral("models/0/localSpecs"), localSpecs);
    const ZidiAIModelSpec model = ZidiAIModelCatalogDocument::decode(json).value().models.first();
    QCOMPARE(ZidiAIRamFits::rawValue(model.ramFit(hostRamGB)), fit);
}

void tst_ZidiAIModelEntry::isLocal_data()
{
    QTest::addColumn<QString>("deployment");
    QTest::addColumn<bool>("local");

    QTest::newRow("local") << "local" << true;
    QTest::newRow("capitals") << "LOCAL" << true;
    // Case is ignored but spaces are not trimmed, so this does not count as local.
    QTest::newRow("trailing space") << "local " << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("cloud") << "cloud" << false;
}

void tst_ZidiAIModelEntry::isLocal()
{
    QFETCH(QString, deployment);
    QFETCH(bool, local);
    QCOMPARE(exampleModel(QStringLiteral("models/0/deployment"), deployment).isLocal(), local);
    // Providers have an isLocal() of their own, which must agree with that of the models on each
    // row.
    const QByteArray json = withChange(workedExample(), QStringLiteral("providers/0/deployment"), deployment);
    QCOMPARE(ZidiAIModelCatalogDocument::decode(json).value().providers.first().isLocal(), local);
}

void tst_ZidiAIModelEntry::pricingIsFree_data()
{
    QTest::addColumn<QJsonObject>("pricing");
    QTest::addColumn<bool>("free");

    // The two keys given in each row; no price is present, and absent prices count as free.
    const QJsonObject bare{{"currency", "USD"}, {"freeTierAvailable", false}};
    // Starts from a fresh copy of bare each time, so prices from one row do not leak into the
    // next.
    const auto with = [&](std::initializer_list<QPair<QString, QJsonValue>> prices) {
        QJsonObject pricing = bare;
        for (const auto &[key, value] : prices)
            pricing.insert(key, value);
        return pricing;
    };
    QTest::newRow("only currency and free tier") << bare << true;
    // Both the input and the output price must be zero; a free input does not make up for a priced
    // output.
    QTest::newRow("input 0, output 0.5") << with({{"inputPer1M", 0}, {"outputPer1M", 0.5}}) << false;
    // -0.0 compares equal to 0, so the sign must not turn a free price into a paid one.
    QTest::newRow("negative zero") << with({{"inputPer1M", -0.0}, {"outputPer1M", 0}}) << true;
    // Only the plain input and output prices decide. Cached input at 3 and batch output at 1 leave
    // the model free.
    QTest::newRow("other prices take no part") << with({{"cachedInputPer1M", 3}, {"batchOutputPer1M", 1}}) << true;
    QTest::newRow("input priced") << with({{"inputPer1M", 0.1}}) << false;
}

void tst_ZidiAIModelEntry::pricingIsFree()
{
    QFETCH(QJsonObject, pricing);
    QFETCH(bool, free);
    const ZidiAIModelSpec model = exampleModel(QStringLiteral("models/0/pricing"), pricing);
    // Guards the dereference below: QVERIFY leaves the function if the record is absent.
    QVERIFY(model.pricing);
    QCOMPARE(model.pricing->isFree(), free);
}

void tst_ZidiAIModelEntry::localizedTexts_data()
{
    QTest::addColumn<QString>("tr");
    QTest::addColumn<QString>("en");
    QTest::addColumn<QString>("inTurkish");
    QTest::addColumn<QString>("inGerman");

    QTest::newRow("both") << "Merhaba" << "Hello" << "Merhaba" << "Hello";
    QTest::newRow("no Turkish") << "" << "Hello" << "Hello" << "Hello";
    // The fallback works both ways, so a German reader gets the Turkish text when there is no
    // English one.
    QTest::newRow("no English") << "Merhaba" << "" << "Merhaba" << "Merhaba";
    QTest::newRow("neither") << "" << "" << "" << "";
    // Only an empty text triggers the fallback; a single space is kept.
    QTest::newRow("spaces are text") << " " << "Hello" << " " << "Hello";
}

void tst_ZidiAIModelEntry::localizedTexts()
{
    QFETCH(QString, tr);
    QFETCH(QString, en);
    QFETCH(QString, inTurkish);
    QFETCH(QString, inGerman);
    const ZidiAILocalizedText text{tr, en};
    QCOMPARE(text.resolved(ZidiLanguage::tr), inTurkish);
    // German has no text of its own and is resolved as English is, which is why the list check
    // below can use the same expected column for English.
    QCOMPARE(text.resolved(ZidiLanguage::de), inGerman);
    // Lists follow the same rule on whole lists; one empty item is an item.
    const auto listOf = [](const QString &item) { return item.isEmpty() ? QStringList() : QStringList{item}; };
    const ZidiAILocalizedList list{listOf(tr), listOf(en)};
    QCOMPARE(list.resolved(ZidiLanguage::tr), listOf(inTurkish));
    QCOMPARE(list.resolved(ZidiLanguage::en), listOf(inGerman));
    // The Turkish list holds one null string. It is not empty, so it wins over {"x"}.
    QCOMPARE((ZidiAILocalizedList{{QString()}, {"x"}}.resolved(ZidiLanguage::tr)), QStringList{QString()});
}

void tst_ZidiAIModelEntry::equalRecordsHashAlike()
{
    const ZidiAIModelSpec model = exampleModel();
    // Built from different JSON: the release date is null here and absent in the model. Both
    // decode to the same record.
    const ZidiAIModelSpec copy = exampleModel(QStringLiteral("models/0/releaseDate"), QJsonValue::Null);
    QCOMPARE(copy, model);
    // The seed must be the same on both sides, as a hash is only comparable under one seed. Equal
    // records with different hashes would be lost in a QSet.
    QCOMPARE(qHash(copy, 7), qHash(model, 7));

    // One differing field anywhere makes a different record.
    const QList<QPair<QString, QJsonValue>> changes{
        {"models/0/capabilities/audioOutput", true},
        {"models/0/localSpecs/diskSizeGb", 4.5},
        {"models/0/strengths/en", QJsonArray{}},
        {"models/0/releaseDate", "2024"},
        {"models/0/tags", QJsonArray{"small", "local"}},
    };
    QSet<ZidiAIModelSpec> distinct{model};
    for (const auto &[path, value] : changes) {
        const ZidiAIModelSpec changed = exampleModel(path, value);
        QVERIFY2(!(changed == model), qPrintable(path));
        distinct.insert(changed);
    }
    // The original and the five changes make six records. A smaller number would mean that two
    // different changes compare equal.
    QCOMPARE(distinct.size(), changes.size() + 1);
    // copy was never inserted itself; it is found because its hash and its fields equal those of
    // model.
    QVERIFY(distinct.contains(copy));
}

void tst_ZidiAIModelEntry::ramFitRawValues()
{
    QCOMPARE(ZidiAIRamFits::fromRawValue(u"tight"), ZidiAIRamFit::tight);
    // Raw values are matched exactly, including case, and unknown or empty text gives no value
    // rather than a default.
    QVERIFY(!ZidiAIRamFits::fromRawValue(u"Tight"));
    QVERIFY(!ZidiAIRamFits::fromRawValue(u""));
}

QTEST_GUILESS_MAIN(tst_ZidiAIModelEntry)
#include "tst_ZidiAIModelEntry.moc"
