/*
 * Turns the dictation settings into a JSON object and back. Writing is all or nothing: one number
 * that is not finite yields no object at all. Reading goes key by key into a value that starts as
 * the defaults, so a bad key costs one field and adds one entry to the problem list. The key
 * strings in toJson() and fromJson() have to match, or a saved field comes back as its default.
 */
#include "VoiceSettings.h"

#include "ModelJsonReader_p.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

// The double whose shortest decimal form is the float's, so -41.9F is written
// as -41.9 and not as -41.900001525878906.
double shortestDouble(float value)
{
    // The longest shortest form of a float, such as -1.17549435e-38, has 15 characters, so
    // to_chars() cannot run out of room here.
    char buffer[32];
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value);
    // Starts as the plain widened value, because from_chars() leaves its output untouched if it
    // fails.
    double parsed = value;
    std::from_chars(std::begin(buffer), result.ptr, parsed);
    return parsed;
}

} // namespace

std::optional<QJsonObject> VoiceSettings::toJson() const
{
    // Checked before the object is built, so a caller gets either every key or nothing.
    if (!std::isfinite(vadSilenceThresholdDb) || !std::isfinite(vadSilenceTimeoutSeconds))
        return std::nullopt;
    return QJsonObject{
        {QStringLiteral("language"), rawValue(language)},
        {QStringLiteral("preferredEngine"), rawValue(preferredEngine)},
        {QStringLiteral("polishMode"), rawValue(polishMode)},
        {QStringLiteral("removeFillers"), removeFillers},
        {QStringLiteral("autoInjectIntoActiveApp"), autoInjectIntoActiveApp},
        {QStringLiteral("preserveClipboard"), preserveClipboard},
        {QStringLiteral("vadSilenceThresholdDb"), shortestDouble(vadSilenceThresholdDb)},
        {QStringLiteral("vadSilenceTimeoutSeconds"), vadSilenceTimeoutSeconds},
        {QStringLiteral("whisperModelPath"), whisperModelPath},
        {QStringLiteral("aiConfig"), aiConfig.toJson()},
        {QStringLiteral("enableAIPolish"), enableAIPolish},
        {QStringLiteral("captureSystemAudioInMeetings"), captureSystemAudioInMeetings},
        {QStringLiteral("hideDockIcon"), hideDockIcon},
        {QStringLiteral("startInMenuBarOnly"), startInMenuBarOnly},
    };
}

namespace {

// Reads one key with a fresh reader, so one bad key costs only itself: on
// failure the field keeps its default and the problem is recorded.
class SettingsReader
{
public:
    SettingsReader(const QJsonObject &object, QList<ModelDecodeError> &problems)
        : m_object(object), m_problems(problems)
    {
    }

    // readValue returns something even when it fails, so the value waits in a local until the
    // reader's error is known. Only then does it replace the field. A missing key is an error here
    // too, of its own kind.
    template <typename T, typename Read>
    void read(T &field, const QString &key, Read readValue)
    {
        ModelJsonReader reader(m_object, {});
        T value = readValue(reader, key);
        if (reader.error())
            m_problems.append(*reader.error());
        else
            field = std::move(value);
    }

    template <typename E>
    void readEnum(E &field, const QString &key)
    {
        // The field still holds its default while it is passed in, since read() assigns only after
        // success.
        read(field, key, [&field](ModelJsonReader &r, const QString &k) { return r.enumeration(k, field); });
    }

    void readBool(bool &field, const QString &key)
    {
        read(field, key, [](ModelJsonReader &r, const QString &k) { return r.boolean(k); });
    }

private:
    // Both members are references: the object and the list have to outlive the reader, as the
    // locals in fromJson() do.
    const QJsonObject &m_object;
    QList<ModelDecodeError> &m_problems;
};

} // namespace

VoiceSettings::Decoded VoiceSettings::fromJson(const QJsonValue &value)
{
    Decoded decoded;
    if (!value.isObject()) {
        // The empty path marks a failure of the whole document, while a bad key is reported under
        // its own path. VoiceStorageService::loadSettings() tells the two apart by this.
        decoded.problems.append({ModelDecodeError::Kind::wrongType, {}, QStringLiteral("expected an object")});
        return decoded;
    }
    const QJsonObject object = value.toObject();
    VoiceSettings &s = decoded.settings;
    SettingsReader reader(object, decoded.problems);

    reader.readEnum(s.language, QStringLiteral("language"));
    reader.readEnum(s.preferredEngine, QStringLiteral("preferredEngine"));
    reader.readEnum(s.polishMode, QStringLiteral("polishMode"));
    reader.readBool(s.removeFillers, QStringLiteral("removeFillers"));
    reader.readBool(s.autoInjectIntoActiveApp, QStringLiteral("autoInjectIntoActiveApp"));
    reader.readBool(s.preserveClipboard, QStringLiteral("preserveClipboard"));
    reader.read(s.vadSilenceThresholdDb, QStringLiteral("vadSilenceThresholdDb"),
                [](ModelJsonReader &r, const QString &k) {
                    const double number = r.number(k);
                    // Compared as a double, before narrowing: 1e39 is a valid JSON number but
                    // above the largest float, about 3.4e38. It is recorded as a problem and the
                    // default of -42 stays.
                    if (std::abs(number) > double(std::numeric_limits<float>::max()))
                        r.fail(ModelDecodeError::Kind::invalidValue, k, QStringLiteral("number out of range"));
                    return float(number);
                });
    reader.read(s.vadSilenceTimeoutSeconds, QStringLiteral("vadSilenceTimeoutSeconds"),
                [](ModelJsonReader &r, const QString &k) { return r.number(k); });
    reader.read(s.whisperModelPath, QStringLiteral("whisperModelPath"),
                [](ModelJsonReader &r, const QString &k) { return r.string(k); });
    // The AI configuration is taken or refused as a unit. Where s.aiConfig is returned after an
    // error, it only satisfies the return type: read() drops it because the error is set.
    reader.read(s.aiConfig, QStringLiteral("aiConfig"), [&s](ModelJsonReader &r, const QString &k) {
        const QJsonObject nested = r.object(k);
        // A missing key or one that holds no object stops here, so ZidiAIConfig is not asked to
        // judge what r.object() returned on failure.
        if (r.error())
            return s.aiConfig;
        if (std::optional<ZidiAIConfig> config = ZidiAIConfig::fromJson(nested))
            return *config;
        r.fail(ModelDecodeError::Kind::invalidValue, k, QStringLiteral("not an AI configuration"));
        return s.aiConfig;
    });
    reader.readBool(s.enableAIPolish, QStringLiteral("enableAIPolish"));
    reader.readBool(s.captureSystemAudioInMeetings, QStringLiteral("captureSystemAudioInMeetings"));
    reader.readBool(s.hideDockIcon, QStringLiteral("hideDockIcon"));
    reader.readBool(s.startInMenuBarOnly, QStringLiteral("startInMenuBarOnly"));
    return decoded;
}
