#pragma once

#include "RedaZav/Feedback/ZidiFeedbackError.h"
#include "RedaZav/Feedback/ZidiFeedbackKind.h"
#include "RedaZav/Foundation/ZidiExpected.h"
#include "RedaZav/Localization/ZidiLanguage.h"
#include "RedaZav/Versions/ZidiAppVersion.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QObject;

struct ZidiFeedbackScreenshot
{
    QUuid id = QUuid::createUuid();
    QString filename;
    QString mimeType;
    QByteArray data;

    // "1.2 MB"
    QString formattedSize() const;
};

struct ZidiFeedbackReceipt
{
    QString referenceCode;
    int attachmentsCount = 0;
    QString message;

    friend bool operator==(const ZidiFeedbackReceipt &, const ZidiFeedbackReceipt &) = default;
};

// One filled-in feedback form.
struct ZidiFeedbackSubmission
{
    QString appName;
    ZidiAppVersion version;
    ZidiFeedbackKind kind = ZidiFeedbackKind::general;
    QString email;
    QString senderName;
    QString subject;
    QString message;
    QList<ZidiFeedbackScreenshot> screenshots;
    // Texts of the reply follow this language.
    ZidiLanguage language;
    // Base address to use instead of the configured one.
    std::optional<QString> baseURL;
};

using ZidiFeedbackResult = ZidiExpected<ZidiFeedbackReceipt, ZidiFeedbackError>;
using ZidiFeedbackFields = QList<QPair<QString, QString>>;

// Sends bug reports, wishes and ideas to the suite's feedback site and builds
// the address of its web form. Stateless; the synchronous functions may be
// called from any thread, submit() from the thread of its network manager.
//
// E-mail addresses and screenshots never travel in the clear: a base address
// is used only when it is https, or http to this machine (127.0.0.0/8, ::1,
// localhost), and the same holds for every redirect.
namespace ZidiFeedbackService {

constexpr int maxScreenshots = 5;
constexpr qsizetype maxScreenshotBytes = 5242880;
inline QString baseURLDefaultsKey() { return QStringLiteral("com.zezuvaded.feedbackBaseURL"); }
inline QString baseURLEnvironmentVariable() { return QStringLiteral("ZEZUVADED_FEEDBACK_BASE_URL"); }
QString defaultBaseURL();

// First non-blank of: the override, the environment variable, the settings
// key, each trimmed of white space and then of '/' at both ends; else the
// default.
QString resolvedBaseURL(const std::optional<QString> &override = std::nullopt);
// Whether a base or redirect address may carry the form.
bool isAllowedAddress(const QUrl &url);

// Lower-case letters, marks and digits of `name`, nothing else.
QString normalizedAppSlug(const QString &name);
// This machine: "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64 (x86_64)".
QString currentOSDescription();
// The same from given parts; `osRelease` is the text of an os-release file.
QString osDescription(const QByteArray &osRelease, const QString &kernelName, const QString &kernelRelease,
                      const QString &machine);
// The running application's display name, else its name, else the process
// name (each trimmed), else `fallback` as given. `application` is normally
// the application object; its properties "applicationDisplayName" and
// "applicationName" are read.
QString resolvedCurrentAppName(const QObject *application, const QString &fallback);
// The same for the running application object.
QString resolvedCurrentAppName(const QString &fallback);

// The web form for the given kind and language; nothing when the base address
// does not parse or is not allowed.
std::optional<QUrl> webFeedbackURL(const QString &appName, const ZidiAppVersion &version, ZidiFeedbackKind kind,
                                   ZidiLanguage language, const std::optional<QString> &baseURL = std::nullopt);

// The form's first problem, checked in the order the sheet shows them.
std::optional<ZidiFeedbackError> validate(const ZidiFeedbackSubmission &submission);
// The subject as sent: the trimmed subject, or "<app> — <kind title>" when
// it is shorter than three characters.
QString effectiveSubject(const ZidiFeedbackSubmission &submission);
// The form fields in wire order, empty values included.
ZidiFeedbackFields formFields(const ZidiFeedbackSubmission &submission);
// multipart/form-data body: non-empty fields, then each screenshot as
// "screenshots[]", then the closing boundary.
QByteArray buildMultipartBody(const QString &boundary, const ZidiFeedbackFields &fields,
                              const QList<ZidiFeedbackScreenshot> &screenshots);

// Posts the form to <base>/api/v1/feedback (25 s without progress ends it).
// `completion` runs once on `context`'s thread, also for validation errors,
// and never after `context` is gone (the transfer is then aborted). Nothing
// is retried.
void submit(const ZidiFeedbackSubmission &submission, QNetworkAccessManager *session, QObject *context,
            std::function<void(ZidiFeedbackResult)> completion);

} // namespace ZidiFeedbackService
