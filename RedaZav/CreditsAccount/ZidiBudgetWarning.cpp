/*
 * Reads a budget warning from JSON and writes it back, leaving out the app when there is none.
 */
#include "ZidiBudgetWarning.h"

#include "RedaZav/CreditsAccount/ZidiJsonReader_p.h"

QString ZidiBudgetWarning::id() const
{
    return kind + u'|' + severity + u'|' + app.value_or(QString()) + u'|' + message;
}

// Letter case does not matter, so "Critical" counts as well; any other word, even an unknown one,
// is not critical.
bool ZidiBudgetWarning::isCritical() const
{
    return severity.toLower() == QLatin1String("critical");
}

ZidiBudgetWarning ZidiBudgetWarning::decode(ZidiJsonReader &reader)
{
    ZidiBudgetWarning warning;
    warning.kind = reader.requiredString("kind");
    warning.severity = reader.requiredString("severity");
    warning.app = reader.optionalString("app");
    warning.message = reader.requiredString("message");
    return warning;
}

QJsonObject ZidiBudgetWarning::toJson() const
{
    QJsonObject object{{QStringLiteral("kind"), kind}, {QStringLiteral("severity"), severity}};
    if (app)
        object.insert(QStringLiteral("app"), *app);
    object.insert(QStringLiteral("message"), message);
    return object;
}
