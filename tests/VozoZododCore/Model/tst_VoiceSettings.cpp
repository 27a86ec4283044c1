// The settings record: its defaults, its fourteen JSON keys, and reading key
// by key so that one missing or bad key does not reset the others.
#include "VozoZododCore/Model/VoiceSettings.h"

#include <QJsonDocument>
#include <QTest>

#include <cmath>
#include <limits>

class tst_VoiceSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultsJsonForm();
    void roundTripsEveryField();
    void decodesKeyByKey_data();
    void decodesKeyByKey();
    void nonFiniteNumbersCannotBeWritten_data();
    void nonFiniteNumbersCannotBeWritten();

private:
    static VoiceSettings custom();
};

VoiceSettings tst_VoiceSettings::custom()
{
    VoiceSettings s;
    s.language = VoiceLanguageMode::turkish;
    s.preferredEngine = TranscriptionEngineKind::whisperCLI;
    s.polishMode = TextPolishMode::summary;
    s.removeFillers = false;
    s.autoInjectIntoActiveApp = false;
    s.preserveClipboard = false;
    s.vadSilenceThresholdDb = -41.9F;
    s.vadSilenceTimeoutSeconds = 2.5;
    s.whisperModelPath = "/models/ggml-base.bin";
    s.aiConfig = ZidiAIConfig(ZidiAIProvider::openAI, QString("https://example.test/v1/chat/completions"), QString("m"));
    s.enableAIPolish = true;
    s.captureSystemAudioInMeetings = false;
    s.hideDockIcon = true;
    s.startInMenuBarOnly = true;
    return s;
}

void tst_VoiceSettings::defaultsJsonForm()
{
    const QJsonObject json = VoiceSettings::defaults().toJson().value();
    const QByteArray expected = R"({
        "language": "auto", "preferredEngine": "appleOnDevice", "polishMode": "cleanPunctuation",
        "removeFillers": true, "autoInjectIntoActiveApp": true, "preserveClipboard": true,
        "vadSilenceThresholdDb": -42, "vadSilenceTimeoutSeconds": 0, "whisperModelPath": "",
        "aiConfig": {"provider": "ollamaLocal", "endpointURL": "http://127.0.0.1:11434/api/chat", "model": "llama3.2"},
        "enableAIPolish": false, "captureSystemAudioInMeetings": true, "hideDockIcon": false,
        "startInMenuBarOnly": false})";
    QCOMPARE(json, QJsonDocument::fromJson(expected).object());
    const VoiceSettings::Decoded decoded = VoiceSettings::fromJson(json);
    QVERIFY(decoded.problems.isEmpty());
    QCOMPARE(decoded.settings, VoiceSettings::defaults());
}

void tst_VoiceSettings::roundTripsEveryField()
{
    const VoiceSettings settings = custom();
    const QJsonObject json = settings.toJson().value();
    QCOMPARE(json.value("vadSilenceThresholdDb").toDouble(), -41.9);
    const VoiceSettings::Decoded decoded = VoiceSettings::fromJson(json);
    QVERIFY(decoded.problems.isEmpty());
    QCOMPARE(decoded.settings, settings);
}

void tst_VoiceSettings::decodesKeyByKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value"); // undefined: key removed
    QTest::addColumn<int>("problemKind");  // -1: no problem
    const int missing = int(ModelDecodeError::Kind::missingKey);
    const int wrongType = int(ModelDecodeError::Kind::wrongType);
    const int invalid = int(ModelDecodeError::Kind::invalidValue);
    QTest::newRow("older file without startInMenuBarOnly") << "startInMenuBarOnly" << QJsonValue(QJsonValue::Undefined)
                                                           << missing;
    QTest::newRow("older file without aiConfig") << "aiConfig" << QJsonValue(QJsonValue::Undefined) << missing;
    QTest::newRow("language in another case") << "language" << QJsonValue("AUTO") << invalid;
    QTest::newRow("null flag") << "hideDockIcon" << QJsonValue(QJsonValue::Null) << wrongType;
    QTest::newRow("flag as number") << "removeFillers" << QJsonValue(0) << wrongType;
    QTest::newRow("threshold beyond float") << "vadSilenceThresholdDb" << QJsonValue(1e300) << invalid;
    QTest::newRow("timeout as text") << "vadSilenceTimeoutSeconds" << QJsonValue("3") << wrongType;
    QTest::newRow("aiConfig with unknown provider")
        << "aiConfig" << QJsonValue(QJsonObject{{"provider", "OpenAI"}, {"endpointURL", ""}, {"model", ""}}) << invalid;
    QTest::newRow("aiConfig without model")
        << "aiConfig" << QJsonValue(QJsonObject{{"provider", "openAI"}, {"endpointURL", ""}}) << invalid;
    QTest::newRow("unknown extra key") << "somethingNew" << QJsonValue(true) << -1;
}

void tst_VoiceSettings::decodesKeyByKey()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(int, problemKind);
    QJsonObject json = custom().toJson().value();
    if (value.isUndefined())
        json.remove(key);
    else
        json.insert(key, value);

    const VoiceSettings::Decoded decoded = VoiceSettings::fromJson(json);
    if (problemKind < 0) {
        QVERIFY(decoded.problems.isEmpty());
        QCOMPARE(decoded.settings, custom());
        return;
    }
    QCOMPARE(decoded.problems.size(), 1);
    QCOMPARE(int(decoded.problems.first().kind), problemKind);
    QCOMPARE(decoded.problems.first().path, key);
    // Every other key is kept; only the bad one takes its default.
    QJsonObject expected = custom().toJson().value();
    expected.insert(key, VoiceSettings::defaults().toJson().value().value(key));
    QCOMPARE(decoded.settings.toJson().value(), expected);
}

void tst_VoiceSettings::nonFiniteNumbersCannotBeWritten_data()
{
    QTest::addColumn<float>("threshold");
    QTest::addColumn<double>("timeout");
    QTest::newRow("NaN threshold") << std::numeric_limits<float>::quiet_NaN() << 0.0;
    QTest::newRow("infinite timeout") << -42.0F << std::numeric_limits<double>::infinity();
}

void tst_VoiceSettings::nonFiniteNumbersCannotBeWritten()
{
    QFETCH(float, threshold);
    QFETCH(double, timeout);
    VoiceSettings settings;
    settings.vadSilenceThresholdDb = threshold;
    settings.vadSilenceTimeoutSeconds = timeout;
    QVERIFY(!settings.toJson().has_value());
}

QTEST_GUILESS_MAIN(tst_VoiceSettings)
#include "tst_VoiceSettings.moc"
