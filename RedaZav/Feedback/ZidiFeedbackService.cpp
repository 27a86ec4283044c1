/*
 * Checks a filled-in feedback form, posts it as multipart data and turns the reply into a receipt
 * or an error; it also builds the address of the web form. Both ways resolve a base address and
 * pass it through allowedUrl before use. For a submission, checkedEndpoint yields the first
 * problem or the target, formFields and buildMultipartBody make the body, and interpretReply reads
 * the answer. Nothing is kept between calls; the flags of one transfer live in a small state
 * object shared by its signal handlers.
 */
#include "ZidiFeedbackService.h"

#include "RedaZav/Formatting/ZidiByteFormatter.h"
#include "RedaZav/Foundation/ZidiGraphemes.h"
#include "RedaZav/Foundation/ZidiJson.h"
#include "RedaZav/Foundation/ZidiServerAddress.h"
#include "RedaZav/Foundation/ZidiUrlPolicy.h"
#include "RedaZav/Identity/ZidiAppIdentity.h"
#include "RedaZav/Localization/ZidiText.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>

#include <memory>

#include <sys/utsname.h>

namespace {

// Counts time without progress, so a slow upload that keeps moving is not cut off.
constexpr int requestTimeoutMs = 25000;

std::optional<QUrl> allowedUrl(const QString &text)
{
    // Strict parsing makes a malformed address invalid instead of letting QUrl correct it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !ZidiFeedbackService::isAllowedAddress(url))
        return std::nullopt;
    return url;
}

// One value of an os-release file: unquoted, or in single or double quotes
// with backslash escapes.
QString osReleaseValue(QByteArray value)
{
    value = value.trimmed();
    // The size check keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        const char quote = value.front();
        value = value.mid(1, value.size() - 2);
        if (quote == '"') {
            QByteArray unescaped;
            for (qsizetype i = 0; i < value.size(); ++i) {
                // Drops the backslash and keeps the character after it, so \" becomes a plain
                // quote. A backslash at the very end has nothing to escape and stays.
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                unescaped += value[i];
            }
            value = unescaped;
        }
    }
    return QString::fromUtf8(value).trimmed();
}

// For values placed in header lines, where a line break would end the header and start another.
QByteArray withoutLineBreaks(QString text)
{
    text.remove(u'\r');
    text.remove(u'\n');
    return text.toUtf8();
}

ZidiFeedbackResult interpretReply(QNetworkReply *reply, const ZidiFeedbackSubmission &submission, bool redirectRefused)
{
    // The host the form was first posted to, even when a redirect has led elsewhere.
    const QString host = reply->request().url().host();
    // Must come before the other checks: a refused redirect ends in abort(), which reports the
    // same OperationCanceledError as a timeout and would be described as one.
    if (redirectRefused)
        return zidiUnexpected(ZidiFeedbackError::networkFailure(
            zidiText(QStringLiteral("redirected to an address that is not secure"),
                     QStringLiteral("güvenli olmayan bir adrese yönlendirildi")),
            host));
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status code means that no HTTP answer arrived, so this is a network failure and not a
    // rejection.
    if (!statusAttribute.isValid()) {
        const QString detail = reply->error() == QNetworkReply::OperationCanceledError
            ? zidiText(QStringLiteral("The request timed out."), QStringLiteral("İstek zaman aşımına uğradı."))
            : reply->errorString();
        return zidiUnexpected(ZidiFeedbackError::networkFailure(detail, host));
    }

    const int status = statusAttribute.toInt();
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    // A body that is not a JSON object becomes an empty object, so each lookup below falls back to
    // its default.
    const QJsonObject object = document.isObject() ? document.object() : QJsonObject();
    // A status of 503 without a usable message is reported as "HTTP 503".
    if (status < 200 || status > 299) {
        const QString message = object.value(QLatin1String("message")).toString();
        return zidiUnexpected(ZidiFeedbackError::serverRejected(
            message.isEmpty() ? QStringLiteral("HTTP ") + QString::number(status) : message));
    }

    ZidiFeedbackReceipt receipt;
    const QJsonValue reference = object.value(QLatin1String("reference_code"));
    // A missing or non-string code does not turn a 2xx answer into a failure; a fixed code takes
    // its place.
    receipt.referenceCode = reference.isString() ? reference.toString() : QStringLiteral("MLWW-ZR-AF");
    // The upper bound fits an int. When the reply gives no usable count, the number of screenshots
    // sent is used.
    receipt.attachmentsCount = int(ZidiJson::wholeNumber(object.value(QLatin1String("attachments_count")), 0, 1'000'000'000)
                                       .value_or(submission.screenshots.size()));
    const QJsonValue message = object.value(QLatin1String("message"));
    receipt.message = message.isString()
        ? message.toString()
        : zidiText(QStringLiteral("Thank you! Your feedback has been received."),
                   QStringLiteral("Teşekkürler! Geri bildiriminiz bize ulaştı."), submission.language);
    return receipt;
}

} // namespace

QString ZidiFeedbackScreenshot::formattedSize() const
{
    return ZidiByteFormatter::format(data.size());
}

namespace ZidiFeedbackService {

QString defaultBaseURL()
{
    return QStringLiteral("https://zezuvaded.com");
}

QString resolvedBaseURL(const std::optional<QString> &override)
{
    return ZidiServerAddress::resolve(override, baseURLEnvironmentVariable(), baseURLDefaultsKey(), defaultBaseURL());
}

bool isAllowedAddress(const QUrl &url)
{
    return ZidiUrlPolicy::isHttpsOrLoopback(url);
}

QString normalizedAppSlug(const QString &name)
{
    return ZidiAppIdentity::slugOf(name);
}

QString osDescription(const QByteArray &osRelease, const QString &kernelName, const QString &kernelRelease,
                      const QString &machine)
{
    QString pretty;
    for (const QByteArray &line : osRelease.split('\n')) {
        // sizeof counts the terminating zero, so 13 - 1 = 12 characters are skipped. If the key
        // occurs more than once, the last line wins.
        if (line.startsWith("PRETTY_NAME="))
            pretty = osReleaseValue(line.mid(int(sizeof("PRETTY_NAME=")) - 1));
    }
    if (pretty.isEmpty())
        pretty = QStringLiteral("Linux");
    return pretty + QStringLiteral(", ") + kernelName + u' ' + kernelRelease + QStringLiteral(" (") + machine
        + u')';
}

QString currentOSDescription()
{
    QByteArray osRelease;
    for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        // The first file that opens is used, even if it has no PRETTY_NAME line; at most 64 KiB
        // are read.
        if (file.open(QIODevice::ReadOnly)) {
            osRelease = file.read(64 * 1024);
            break;
        }
    }
    struct utsname system{};
    if (::uname(&system) != 0)
        return osDescription(osRelease, QStringLiteral("Linux"), QString(), QString());
    return osDescription(osRelease, QString::fromUtf8(system.sysname), QString::fromUtf8(system.release),
                         QString::fromUtf8(system.machine));
}

QString resolvedCurrentAppName(const QObject *application, const QString &fallback)
{
    if (application) {
        for (const char *property : {"applicationDisplayName", "applicationName"}) {
            const QVariant value = application->property(property);
            // A property the object lacks gives an invalid QVariant and is passed over like a
            // blank name. A plain QCoreApplication has no applicationDisplayName, so
            // applicationName decides there.
            if (value.typeId() == QMetaType::QString && !value.toString().trimmed().isEmpty())
                return value.toString().trimmed();
        }
    }
    // The link points to the running executable, and its file name serves as the process name.
    const QString processName = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).fileName().trimmed();
    return processName.isEmpty() ? fallback : processName;
}

QString resolvedCurrentAppName(const QString &fallback)
{
    return resolvedCurrentAppName(QCoreApplication::instance(), fallback);
}

std::optional<QUrl> webFeedbackURL(const QString &appName, const ZidiAppVersion &version, ZidiFeedbackKind kind,
                                   ZidiLanguage language, const std::optional<QString> &baseURL)
{
    // Turkish has a path of its own; any other language gets its raw value followed by
    // "/feedback".
    const QString path = language == ZidiLanguage(ZidiLanguage::tr)
        ? QStringLiteral("/tr/geri-bildirim")
        : u'/' + language.rawValue() + QStringLiteral("/feedback");
    std::optional<QUrl> url = allowedUrl(resolvedBaseURL(baseURL) + path);
    if (!url)
        return std::nullopt;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("type"), ZidiFeedbackKinds::rawValue(kind));
    query.addQueryItem(QStringLiteral("source"), QStringLiteral("desktop_app"));
    query.addQueryItem(QStringLiteral("os"), currentOSDescription());
    // A name with nothing left for a slug leaves out "app", just as an empty version leaves out
    // "version".
    const QString slug = normalizedAppSlug(appName);
    if (!slug.isEmpty())
        query.addQueryItem(QStringLiteral("app"), slug);
    if (!version.shortVersion.isEmpty())
        query.addQueryItem(QStringLiteral("version"), version.shortVersion);
    url->setQuery(query);
    return url;
}

namespace {

// The form's first problem, or the address it goes to.
ZidiExpected<QUrl, ZidiFeedbackError> checkedEndpoint(const ZidiFeedbackSubmission &submission)
{
    const QString email = submission.email.trimmed();
    if (!email.contains(u'@') || !email.contains(u'.') || ZidiGraphemes::count(email) <= 4)
        return zidiUnexpected(ZidiFeedbackError::invalidEmail());
    // Trimmed first, so padding with spaces does not help to reach ten characters.
    if (ZidiGraphemes::count(submission.message.trimmed()) < 10)
        return zidiUnexpected(ZidiFeedbackError::messageTooShort());
    if (submission.screenshots.size() > maxScreenshots)
        return zidiUnexpected(ZidiFeedbackError::tooManyScreenshots(maxScreenshots));
    for (const ZidiFeedbackScreenshot &screenshot : submission.screenshots) {
        // A screenshot of exactly 5242880 bytes still passes. The error carries whole megabytes:
        // 5242880 / 1048576 = 5.
        if (screenshot.data.size() > maxScreenshotBytes)
            return zidiUnexpected(ZidiFeedbackError::screenshotTooLarge(int(maxScreenshotBytes / (1024 * 1024))));
    }
    if (std::optional<QUrl> endpoint = allowedUrl(resolvedBaseURL(submission.baseURL) + QStringLiteral("/api/v1/feedback")))
        return *endpoint;
    return zidiUnexpected(ZidiFeedbackError::invalidEndpoint());
}

} // namespace

std::optional<ZidiFeedbackError> validate(const ZidiFeedbackSubmission &submission)
{
    // Runs the same checks as submit() and discards the address, so a form is judged by one set of
    // rules in both places.
    ZidiExpected<QUrl, ZidiFeedbackError> endpoint = checkedEndpoint(submission);
    if (endpoint)
        return std::nullopt;
    return endpoint.error();
}

QString effectiveSubject(const ZidiFeedbackSubmission &submission)
{
    const QString subject = submission.subject.trimmed();
    // "Hi" has two characters and is replaced by a subject such as "<app> — Bug Report".
    if (ZidiGraphemes::count(subject) >= 3)
        return subject;
    return submission.appName + QStringLiteral(" \u2014 ") + ZidiFeedbackKinds::title(submission.kind, submission.language);
}

ZidiFeedbackFields formFields(const ZidiFeedbackSubmission &submission)
{
    return {
        {QStringLiteral("type"), ZidiFeedbackKinds::rawValue(submission.kind)},
        {QStringLiteral("program_slug"), submission.kind == ZidiFeedbackKind::newApp
                                             ? QStringLiteral("new_app")
                                             : normalizedAppSlug(submission.appName)},
        {QStringLiteral("program_name"), submission.appName},
        {QStringLiteral("email"), submission.email.trimmed()},
        {QStringLiteral("sender_name"), submission.senderName.trimmed()},
        {QStringLiteral("subject"), effectiveSubject(submission)},
        {QStringLiteral("message"), submission.message.trimmed()},
        {QStringLiteral("app_version"), submission.version.shortVersion},
        {QStringLiteral("os_info"), currentOSDescription()},
        {QStringLiteral("locale"), submission.language.rawValue()},
        {QStringLiteral("source"), QStringLiteral("desktop_app")},
    };
}

QByteArray buildMultipartBody(const QString &boundary, const ZidiFeedbackFields &fields,
                              const QList<ZidiFeedbackScreenshot> &screenshots)
{
    // The boundary must not occur inside a value or a screenshot, since it is what separates the
    // parts; submit() makes a fresh one from a UUID for each request.
    const QByteArray delimiter = "--" + boundary.toUtf8() + "\r\n";
    QByteArray body;
    for (const auto &[name, value] : fields) {
        if (value.isEmpty())
            continue;
        body += delimiter;
        body += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n";
        body += value.toUtf8() + "\r\n";
    }
    for (const ZidiFeedbackScreenshot &screenshot : screenshots) {
        QString filename = screenshot.filename;
        // The name stands between double quotes in the header, so a quote inside would end it
        // early: a"b.png is sent as ab.png.
        filename.remove(u'"');
        body += delimiter;
        body += "Content-Disposition: form-data; name=\"screenshots[]\"; filename=\"" + withoutLineBreaks(filename)
            + "\"\r\n";
        body += "Content-Type: " + withoutLineBreaks(screenshot.mimeType) + "\r\n\r\n";
        body += screenshot.data + "\r\n";
    }
    // The two extra dashes after the boundary mark the end of the body. They are written even when
    // there are no parts.
    body += "--" + boundary.toUtf8() + "--\r\n";
    return body;
}

void submit(const ZidiFeedbackSubmission &submission, QNetworkAccessManager *session, QObject *context,
            std::function<void(ZidiFeedbackResult)> completion)
{
    Q_ASSERT(session && context);
    const ZidiExpected<QUrl, ZidiFeedbackError> endpoint = checkedEndpoint(submission);
    if (!endpoint) {
        // Queued so that completion does not run inside submit(), even when the form fails at
        // once. The error is copied because endpoint is gone by then.
        QMetaObject::invokeMethod(
            context, [completion, error = endpoint.error()] { completion(zidiUnexpected(error)); }, Qt::QueuedConnection);
        return;
    }

    const QString boundary = QStringLiteral("ZidiFeedback-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Uses the same boundary string as the Content-Type header below; the receiver could not split
    // the parts if the two differed.
    const QByteArray body = buildMultipartBody(boundary, formFields(submission), submission.screenshots);

    QNetworkRequest request(*endpoint);
    request.setTransferTimeout(requestTimeoutMs);
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8());
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("User-Agent", "ZezuvadEd/" + withoutLineBreaks(submission.appName) + " RedaZav");
    // Under this policy Qt holds each redirect until redirectAllowed() is emitted, which lets the
    // handler below check the target first.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);

    QNetworkReply *reply = session->post(request, body);
    // Records why a transfer was aborted, which the reply's error code alone does not tell. The
    // handlers share it through the pointer, so it outlives this function.
    struct State
    {
        bool redirectRefused = false;
        bool contextGone = false;
    };
    auto state = std::make_shared<State>();
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, state](const QUrl &target) {
        if (isAllowedAddress(target)) {
            Q_EMIT reply->redirectAllowed();
            return;
        }
        // Set before abort(), because aborting leads to finished(), whose handler reads the flag.
        state->redirectRefused = true;
        reply->abort();
    });
    // destroyed() is emitted while the connections of context still exist, so abort() can still
    // reach the finished handler; the flag then keeps completion from running on a dying object.
    QObject::connect(context, &QObject::destroyed, reply, [reply, state] {
        state->contextGone = true;
        reply->abort();
    });
    // With context as receiver the handler runs on its thread. The submission is captured by value
    // because the caller's object may be gone when the reply arrives.
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, state, submission, completion] {
        // Only schedules the deletion, and stands first so that it happens whether or not
        // completion is called.
        reply->deleteLater();
        if (!state->contextGone)
            completion(interpretReply(reply, submission, state->redirectRefused));
    });
}

} // namespace ZidiFeedbackService
