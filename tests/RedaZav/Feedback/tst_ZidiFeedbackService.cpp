/*
 * Checks how a feedback form is validated, encoded, sent and answered, and how the texts and
 * addresses around it are built. Tests of pure functions call the service directly with values
 * from their rows. Tests that send start from validForm(), point its base address at a local HTTP
 * server and go through submitAndWait(), which turns the callback into a return value. What the
 * server received is then taken apart by a separate multipart parser. A fresh test environment
 * surrounds each run, while one network manager serves them all.
 */
#include "RedaZav/Feedback/ZidiFeedbackService.h"

#include "RedaZav/Foundation/ZidiSettings.h"

#include "tests/support/ZidiLocalHttpServer.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QNetworkAccessManager>
#include <QTest>
#include <QUrlQuery>

#include <memory>

Q_DECLARE_METATYPE(ZidiFeedbackError::Kind)

namespace {

struct Part
{
    QByteArray name;
    QByteArray filename;
    QByteArray contentType;
    QByteArray data;
    // Tells a file part from a plain field even when the file name itself is empty.
    bool hasFilename = false;
};

// A strict reader of what the server received, independent of the writer.
QList<Part> parseMultipart(const QByteArray &body, const QByteArray &boundary)
{
    // The result is an empty list as soon as the framing breaks a rule, so a caller sees a
    // malformed body as missing parts.
    QList<Part> parts;
    const QByteArray delimiter = "--" + boundary;
    QList<QByteArray> pieces;
    // The first delimiter has to be at offset 0; text before it is refused, and so is a body
    // without a delimiter.
    qsizetype at = body.indexOf(delimiter);
    if (at != 0)
        return {};
    while (true) {
        const qsizetype start = at + delimiter.size();
        // Two dashes and a line break directly after the delimiter mark the end, and nothing may
        // follow them. A delimiter followed by a bare line break opens another part.
        if (body.mid(start, 4) == "--\r\n") {
            if (start + 4 != body.size())
                return {}; // trailing bytes after the closing boundary
            break;
        }
        if (body.mid(start, 2) != "\r\n")
            return {};
        // Only a line break together with the full delimiter ends a part, so line breaks inside
        // the data of a file do no harm. If none is found the body was cut short.
        const qsizetype next = body.indexOf(QByteArray("\r\n" + delimiter), start);
        if (next < 0)
            return {};
        // With boundary B and the body --B, CRLF, H, CRLF, --B--, CRLF: start is 3 and next is 6,
        // so one byte is taken from offset 5, the H. The next delimiter then begins at offset 8,
        // past the line break that belongs to the framing and not to the data.
        pieces.append(body.mid(start + 2, next - start - 2));
        at = next + 2;
    }
    for (const QByteArray &piece : pieces) {
        // The first blank line ends the headers. Later blank lines belong to the data, because the
        // search stops at the first match.
        const qsizetype headerEnd = piece.indexOf("\r\n\r\n");
        Part part;
        // Splitting at the line feed leaves a carriage return at the end of a line, which
        // trimmed() removes below.
        for (const QByteArray &line : piece.left(headerEnd).split('\n')) {
            const QByteArray header = line.trimmed();
            if (header.startsWith("Content-Disposition: form-data; name=\"")) {
                // sizeof counts the terminating zero of the literal, hence the minus one. What
                // remains begins with the field name and its closing quote.
                const QByteArray rest = header.mid(int(sizeof("Content-Disposition: form-data; name=\"")) - 1);
                part.name = rest.left(rest.indexOf('"'));
                const qsizetype file = rest.indexOf("; filename=\"");
                if (file >= 0) {
                    part.hasFilename = true;
                    // The text searched for is 12 characters long. For a file part the remainder
                    // is a.png and a quote, and chop() drops that quote, which works only while
                    // filename is the last parameter on its line.
                    part.filename = rest.mid(file + 12);
                    part.filename.chop(1);
                }
            } else if (header.startsWith("Content-Type: ")) {
                part.contentType = header.mid(14);
            }
        }
        part.data = piece.mid(headerEnd + 4);
        parts.append(part);
    }
    return parts;
}

ZidiFeedbackScreenshot screenshot(qsizetype size, const QString &filename = QStringLiteral("shot.png"))
{
    ZidiFeedbackScreenshot shot;
    shot.filename = filename;
    shot.mimeType = QStringLiteral("image/png");
    // The bytes are filler and no real PNG; the tests that use them depend on their number and on
    // their arriving unchanged.
    shot.data = QByteArray(size, 'x');
    return shot;
}

// Gives a complete form that passes validation as it stands, so a test changes just the fields it
// is about and any error it sees comes from that change. Tests that send must replace the base
// address with that of their server.
ZidiFeedbackSubmission validForm()
{
    ZidiFeedbackSubmission form;
    form.appName = QStringLiteral("VozoZodod");
    form.version = ZidiAppVersion{QStringLiteral("1.4.0"), QStringLiteral("27")};
    form.kind = ZidiFeedbackKind::bug;
    form.email = QStringLiteral("user@example.org");
    form.senderName = QStringLiteral("Ayşe");
    form.subject = QStringLiteral("Hotkey stops");
    form.message = QStringLiteral("After sleep the hotkey no longer starts dictation.");
    form.language = ZidiLanguage(ZidiLanguage::en);
    // Never contacted: a closed port on this machine, in case a fault lets a
    // form through that should have stopped earlier.
    form.baseURL = QStringLiteral("https://127.0.0.1:1");
    return form;
}

} // namespace

class tst_ZidiFeedbackService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void kindsKeepTheirWireValues();
    void validationStopsAtFirstProblem_data();
    void validationStopsAtFirstProblem();
    void baseAddressResolution_data();
    void baseAddressResolution();
    void onlySecureAddressesCarryTheForm_data();
    void onlySecureAddressesCarryTheForm();
    void multipartBodyIsExact();
    void subjectFallsBackToAppAndKind_data();
    void subjectFallsBackToAppAndKind();
    void submissionSendsTheWholeForm();
    void replyBecomesReceiptOrError_data();
    void replyBecomesReceiptOrError();
    void droppedConnectionIsNetworkFailure();
    void redirectsFollowTheSameRule_data();
    void redirectsFollowTheSameRule();
    void nothingRunsAfterTheCallerIsGone();
    void webPageAddress_data();
    void webPageAddress();
    void appSlug_data();
    void appSlug();
    void osDescriptionFromOsRelease_data();
    void osDescriptionFromOsRelease();
    void currentAppNameSources_data();
    void currentAppNameSources();

private:
    ZidiFeedbackResult submitAndWait(const ZidiFeedbackSubmission &form);

    // Held by pointer so that init() can build a new environment for each run and cleanup() can
    // end it before the next one starts.
    std::unique_ptr<ZidiTestEnvironment> m_environment;
    QNetworkAccessManager m_network;
};

// Qt Test calls this before each data row as well as before each plain test, so a variable set by
// one row does not decide the next.
void tst_ZidiFeedbackService::init()
{
    m_environment = std::make_unique<ZidiTestEnvironment>();
    // A feedback address set on the developer's machine would otherwise take part in the address
    // resolution and change the expected results.
    m_environment->unset("ZEZUVADED_FEEDBACK_BASE_URL");
}

void tst_ZidiFeedbackService::cleanup()
{
    m_environment.reset();
}

// Runs the event loop until the callback has delivered, then hands its result back. Works for
// forms refused by validation too, since submit() reports those through the same callback. The
// wait of 30 s is longer than the transfer's own limit, so a stalled transfer is reported as an
// error before the wait gives up.
ZidiFeedbackResult tst_ZidiFeedbackService::submitAndWait(const ZidiFeedbackSubmission &form)
{
    std::optional<ZidiFeedbackResult> result;
    // Counted apart from the result, because a second call would merely overwrite the optional and
    // go unnoticed.
    int calls = 0;
    ZidiFeedbackService::submit(form, &m_network, this, [&](ZidiFeedbackResult r) {
        ++calls;
        result.emplace(std::move(r));
    });
    // The transfer itself is bounded by its own 25 s timeout.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000); }();
    // The check macros contain a bare return, which does not compile in a function that returns a
    // value; inside a lambda without a result it does. A failure is recorded, but this function
    // carries on after it.
    [&] { QCOMPARE(calls, 1); }();
    // Without a result the wait above has already failed the test. The substitute error merely
    // spares the caller from reading an empty optional.
    return result ? *result : ZidiFeedbackResult(zidiUnexpected(ZidiFeedbackError::invalidEndpoint()));
}

// Each kind is turned into its text and back, and the collected list also fixes the order of
// allCases(). The texts are sent to the server, so renaming an enumerator must not change them:
// new_app is accepted, while the C++ spelling newApp is not.
void tst_ZidiFeedbackService::kindsKeepTheirWireValues()
{
    QStringList raws;
    for (ZidiFeedbackKind kind : ZidiFeedbackKinds::allCases()) {
        raws.append(ZidiFeedbackKinds::rawValue(kind));
        QCOMPARE(ZidiFeedbackKinds::fromRawValue(raws.last()), kind);
    }
    QCOMPARE(raws, (QStringList{"bug", "feature", "new_app", "general"}));
    QVERIFY(!ZidiFeedbackKinds::fromRawValue(u"newApp"));
    QCOMPARE(ZidiFeedbackKinds::title(ZidiFeedbackKind::newApp, ZidiLanguage(ZidiLanguage::tr)),
             QStringLiteral("Yeni Program Fikri"));
}

void tst_ZidiFeedbackService::validationStopsAtFirstProblem_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QList<qsizetype>>("screenshotSizes");
    QTest::addColumn<QString>("baseURL");
    // An empty optional means the form is valid.
    QTest::addColumn<std::optional<ZidiFeedbackError>>("expected");

    const QString good = QStringLiteral("0123456789");
    const QString base = QStringLiteral("https://127.0.0.1:1");
    const auto ok = std::optional<ZidiFeedbackError>();
    const auto err = [](ZidiFeedbackError e) { return std::optional<ZidiFeedbackError>(e); };
    // Five characters is the shortest address accepted. The next row has both the at sign and the
    // dot but only four characters, so there the length alone decides.
    QTest::newRow("five-character address") << "a@b.c" << good << QList<qsizetype>{} << base << ok;
    QTest::newRow("four-character address") << "a@b." << good << QList<qsizetype>{} << base
                                            << err(ZidiFeedbackError::invalidEmail());
    QTest::newRow("address without dot") << "someone@localhost" << good << QList<qsizetype>{} << base
                                         << err(ZidiFeedbackError::invalidEmail());
    QTest::newRow("empty address") << "" << good << QList<qsizetype>{} << base
                                   << err(ZidiFeedbackError::invalidEmail());
    // Both fields are wrong here, which fixes that the address is checked before the message.
    QTest::newRow("bad address and short message") << "nope" << "short" << QList<qsizetype>{} << base
                                                   << err(ZidiFeedbackError::invalidEmail());
    // Spaces and line breaks around the address are not counted: nine characters go in and five
    // remain, which is just enough.
    QTest::newRow("address padded with spaces") << "  a@b.c \n" << good << QList<qsizetype>{} << base << ok;
    // Thirteen characters as typed, nine once the two spaces on each side are gone, so one short
    // of the minimum of ten.
    QTest::newRow("nine characters after trimming") << "a@b.c" << "  123456789  " << QList<qsizetype>{} << base
                                                    << err(ZidiFeedbackError::messageTooShort());
    QTest::newRow("ten characters") << "a@b.c" << "\n1234567890\n" << QList<qsizetype>{} << base << ok;
    // A thumb with a skin tone is two code points and four UTF-16 units, so this message is ten
    // visible characters but 40 units in a QString.
    QTest::newRow("ten emoji are ten characters") << "a@b.c" << QStringLiteral("👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽")
                                                  << QList<qsizetype>{} << base << ok;
    // Each file is a single byte, so only their number can be the reason for the refusal. The
    // error carries the limit, 5, and not the number found.
    QTest::newRow("six screenshots") << "a@b.c" << good << QList<qsizetype>{1, 1, 1, 1, 1, 1} << base
                                     << err(ZidiFeedbackError::tooManyScreenshots(5));
    // 5242880 is 5 * 1024 * 1024, and exactly that much is still allowed. All five files together
    // are larger, so the limit holds for each file and not for their sum.
    QTest::newRow("five screenshots at the limit") << "a@b.c" << good
                                                   << QList<qsizetype>{1, 1, 1, 1, 5242880} << base << ok;
    // The file that is too large comes second, so looking at the first one alone would miss it.
    // The 5 in the error is the limit in units of 1024 * 1024 bytes.
    QTest::newRow("one byte over") << "a@b.c" << good << QList<qsizetype>{1, 5242881} << base
                                   << err(ZidiFeedbackError::screenshotTooLarge(5));
    QTest::newRow("plain http to a non-loopback host") << "a@b.c" << good << QList<qsizetype>{}
                                                       << "http://0.0.0.0:1" << err(ZidiFeedbackError::invalidEndpoint());
    QTest::newRow("not an address") << "a@b.c" << good << QList<qsizetype>{} << "::not a url::"
                                    << err(ZidiFeedbackError::invalidEndpoint());
    // Two problems again: the size of a screenshot is reported ahead of an address that may not be
    // used.
    QTest::newRow("too large before bad endpoint") << "a@b.c" << good << QList<qsizetype>{5242881}
                                                   << "http://0.0.0.0:1"
                                                   << err(ZidiFeedbackError::screenshotTooLarge(5));
}

void tst_ZidiFeedbackService::validationStopsAtFirstProblem()
{
    QFETCH(QString, email);
    QFETCH(QString, message);
    QFETCH(QList<qsizetype>, screenshotSizes);
    QFETCH(QString, baseURL);
    QFETCH(std::optional<ZidiFeedbackError>, expected);

    ZidiFeedbackSubmission form = validForm();
    form.email = email;
    form.message = message;
    form.baseURL = baseURL;
    for (qsizetype size : screenshotSizes)
        form.screenshots.append(screenshot(size));
    // The whole optional is compared, so valid rows check that no error comes back and the others
    // check which one.
    QCOMPARE(ZidiFeedbackService::validate(form), expected);

    // submit() reports the same problem without sending anything.
    if (expected) {
        const ZidiFeedbackResult result = submitAndWait(form);
        QVERIFY(!result);
        QCOMPARE(result.error(), *expected);
        QVERIFY(!result.error().description().isEmpty());
    }
}

// The sources are tried in a fixed order: the override, the environment variable, the stored
// setting, then the built-in default. A source that is blank after trimming counts as absent and
// passes the choice on to the next.
void tst_ZidiFeedbackService::baseAddressResolution_data()
{
    QTest::addColumn<std::optional<QString>>("override");
    QTest::addColumn<QByteArray>("environment");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("expected");

    const auto none = std::optional<QString>();
    QTest::newRow("override trimmed of spaces and slashes")
        << std::optional<QString>(QStringLiteral("  https://fb.example.org/// \n")) << QByteArray("https://env.test")
        << QVariant() << QStringLiteral("https://fb.example.org");
    QTest::newRow("blank override falls through to the environment")
        << std::optional<QString>(QStringLiteral("   ")) << QByteArray(" https://env.test/ ") << QVariant()
        << QStringLiteral("https://env.test");
    QTest::newRow("blank environment falls through to the settings")
        << none << QByteArray("  ") << QVariant(QStringLiteral("https://stored.test/")) << QStringLiteral("https://stored.test");
    QTest::newRow("nothing configured") << none << QByteArray() << QVariant()
                                        << ZidiFeedbackService::defaultBaseURL();
}

void tst_ZidiFeedbackService::baseAddressResolution()
{
    QFETCH(std::optional<QString>, override);
    QFETCH(QByteArray, environment);
    QFETCH(QVariant, stored);
    QFETCH(QString, expected);

    // A null array leaves the variable unset, as init() left it. The test is isNull() and not
    // isEmpty(), so a null array alone stands for no variable and other values are set as they
    // are.
    if (!environment.isNull())
        m_environment->set("ZEZUVADED_FEEDBACK_BASE_URL", environment);
    // An invalid QVariant stands for a setting that was never written.
    if (stored.isValid())
        ZidiSettings::open()->setValue(ZidiFeedbackService::baseURLDefaultsKey(), stored);
    QCOMPARE(ZidiFeedbackService::resolvedBaseURL(override), expected);
}

// Https may go to any named host, plain http only to this machine, and other schemes nowhere. The
// form holds an e-mail address and screenshots, so unencrypted traffic must not leave the machine.
void tst_ZidiFeedbackService::onlySecureAddressesCarryTheForm_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("https") << "https://feedback.example.org" << true;
    QTest::newRow("https upper-case scheme") << "HTTPS://feedback.example.org" << true;
    QTest::newRow("http to a remote host") << "http://feedback.example.org" << false;
    QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8080" << true;
    QTest::newRow("http to 127.3.2.1") << "http://127.3.2.1" << true;
    QTest::newRow("http to localhost") << "http://LocalHost:9000" << true;
    // The brackets belong to the URL syntax; QUrl::host() returns the address without them.
    QTest::newRow("http to ::1") << "http://[::1]:9000" << true;
    // This name and the one in the next row belong to remote hosts. Comparing only the beginning
    // of the host would let both through.
    QTest::newRow("http to a name that starts with localhost") << "http://localhost.example.org" << false;
    QTest::newRow("http to a name that starts with 127") << "http://127.0.0.1.example.org" << false;
    QTest::newRow("http to 0.0.0.0") << "http://0.0.0.0:9000" << false;
    // The host is loopback, so it is the scheme that gets this address refused.
    QTest::newRow("ftp") << "ftp://127.0.0.1" << false;
    // The third slash starts the path, so the host is empty and there is nowhere to send to.
    QTest::newRow("no host") << "https:///path" << false;
}

void tst_ZidiFeedbackService::onlySecureAddressesCarryTheForm()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(ZidiFeedbackService::isAllowedAddress(QUrl(url)), allowed);
}

void tst_ZidiFeedbackService::multipartBodyIsExact()
{
    // Quotes and line breaks in a file name would end the quoted value or the header line early.
    // The expected body has them removed, so my "best", a line break and shot.png become my
    // bestshot.png.
    ZidiFeedbackScreenshot shot = screenshot(0, QStringLiteral("my \"best\"\r\nshot.png"));
    // These eight bytes contain line breaks of their own, which have to reach the body unchanged.
    shot.data = QByteArray("\x89PNG\r\n\x1a\n", 8);
    // The empty sender_name is passed in on purpose: a field without a value yields no part at
    // all, not an empty one.
    const QByteArray body = ZidiFeedbackService::buildMultipartBody(
        QStringLiteral("B"), {{"type", "bug"}, {"sender_name", ""}, {"message", "Çay ☕"}}, {shot});
    // The literal is split after \x87 because the letter a is a hexadecimal digit and would be
    // read as part of the escape.
    QCOMPARE(body, QByteArray("--B\r\n"
                              "Content-Disposition: form-data; name=\"type\"\r\n\r\n"
                              "bug\r\n"
                              "--B\r\n"
                              "Content-Disposition: form-data; name=\"message\"\r\n\r\n"
                              "\xc3\x87" "ay \xe2\x98\x95\r\n"
                              "--B\r\n"
                              "Content-Disposition: form-data; name=\"screenshots[]\"; filename=\"my bestshot.png\"\r\n"
                              "Content-Type: image/png\r\n\r\n"
                              "\x89PNG\r\n\x1a\n\r\n"
                              "--B--\r\n"));
}

// A subject is used when it is long enough after trimming; otherwise the app name and the title of
// the kind, in the language of the form, take its place. Two characters are too few, while the
// five of Crash are enough.
void tst_ZidiFeedbackService::subjectFallsBackToAppAndKind_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<ZidiFeedbackKind>("kind");
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<QString>("expected");

    QTest::newRow("kept") << " Crash " << ZidiFeedbackKind::bug << ZidiLanguage(ZidiLanguage::en) << "Crash";
    QTest::newRow("two characters") << "ok" << ZidiFeedbackKind::bug << ZidiLanguage(ZidiLanguage::en)
                                    << QStringLiteral("VozoZodod — Bug Report");
    QTest::newRow("blank, Turkish") << "   " << ZidiFeedbackKind::general << ZidiLanguage(ZidiLanguage::tr)
                                    << QStringLiteral("VozoZodod — Genel Görüş");
}

void tst_ZidiFeedbackService::subjectFallsBackToAppAndKind()
{
    QFETCH(QString, subject);
    QFETCH(ZidiFeedbackKind, kind);
    QFETCH(ZidiLanguage, language);
    QFETCH(QString, expected);

    ZidiFeedbackSubmission form = validForm();
    form.subject = subject;
    form.kind = kind;
    form.language = language;
    QCOMPARE(ZidiFeedbackService::effectiveSubject(form), expected);
}

void tst_ZidiFeedbackService::submissionSendsTheWholeForm()
{
    ZidiLocalHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ZidiHttpResponse::json(201, R"({"reference_code":"FB-1234","attachments_count":2,"message":"Got it"})"));

    // Several fields are given awkward values at once, so that one request shows what is trimmed,
    // left out or kept.
    ZidiFeedbackSubmission form = validForm();
    form.kind = ZidiFeedbackKind::newApp;
    form.senderName = QStringLiteral("   ");
    // The build number 27 stays in place, yet no version part is expected below: without the short
    // version nothing is sent for it.
    form.version.shortVersion.clear();
    form.email = QStringLiteral("  user@example.org ");
    form.screenshots = {screenshot(3, QStringLiteral("a\".png")), screenshot(70000, QStringLiteral("b.png"))};
    // The explicit length keeps the zero byte. The data starts like the end of a part and contains
    // a zero, so it shows that file contents are treated as plain bytes.
    form.screenshots[0].data = QByteArray("\r\n\0", 3);
    // The address ends in a slash, and the target checked below still has a single one before api.
    form.baseURL = server.url(QStringLiteral("/")).toString();

    const ZidiFeedbackResult result = submitAndWait(form);
    QVERIFY2(result, qPrintable(result ? QString() : result.error().description()));
    QCOMPARE(*result, (ZidiFeedbackReceipt{QStringLiteral("FB-1234"), 2, QStringLiteral("Got it")}));

    QCOMPARE(server.requests().size(), 1);
    const ZidiHttpRequest &request = server.requests().constFirst();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/api/v1/feedback"));
    QCOMPARE(request.header("Accept"), QByteArray("application/json"));
    QCOMPARE(request.header("User-Agent"), QByteArray("ZezuvadEd/VozoZodod RedaZav"));
    const QByteArray contentType = request.header("Content-Type");
    QVERIFY(contentType.startsWith("multipart/form-data; boundary=ZidiFeedback-"));
    // The boundary is taken from the header, since it is not known in advance; 9 is the length of
    // the text boundary= itself.
    const QByteArray boundary = contentType.mid(contentType.indexOf("boundary=") + 9);
    // The prefix ZidiFeedback- is 13 characters long, and the rest has to parse as a UUID. The
    // next check requires its letters to be upper case.
    QVERIFY(QUuid::fromString(QLatin1String(boundary.mid(13))).isNull() == false);
    QCOMPARE(boundary.mid(13), boundary.mid(13).toUpper());

    const QList<Part> parts = parseMultipart(request.body, boundary);
    QStringList names;
    QMap<QByteArray, QByteArray> values;
    // The names go into a list, which keeps order and repeats. The map would sort them and keep
    // just one of the two screenshots, so it is used for plain fields only.
    for (const Part &part : parts) {
        names.append(QString::fromUtf8(part.name));
        if (!part.hasFilename)
            values.insert(part.name, part.data);
    }
    // No sender name and no version: those parts are left out, the rest keep their order.
    QCOMPARE(names, (QStringList{"type", "program_slug", "program_name", "email", "subject", "message", "os_info",
                                 "locale", "source", "screenshots[]", "screenshots[]"}));
    QCOMPARE(values.value("type"), QByteArray("new_app"));
    // For this kind the slug is the wire value of the kind. The app name would have given
    // vozozodod, and it is still sent in full as program_name.
    QCOMPARE(values.value("program_slug"), QByteArray("new_app"));
    QCOMPARE(values.value("program_name"), QByteArray("VozoZodod"));
    QCOMPARE(values.value("email"), QByteArray("user@example.org"));
    QCOMPARE(values.value("subject"), QByteArray("Hotkey stops"));
    QCOMPARE(values.value("message"), form.message.toUtf8());
    // The text depends on the machine running the test, so it is compared with the function that
    // makes it; its format has a test of its own.
    QCOMPARE(values.value("os_info"), ZidiFeedbackService::currentOSDescription().toUtf8());
    QCOMPARE(values.value("locale"), QByteArray("en"));
    QCOMPARE(values.value("source"), QByteArray("desktop_app"));
    // Nine plain fields come first, so the files are at 9 and 10. The comparison of the names
    // above ends the test if parts are missing, which keeps these indexes in range.
    QCOMPARE(parts[9].filename, QByteArray("a.png"));
    QCOMPARE(parts[9].contentType, QByteArray("image/png"));
    QCOMPARE(parts[9].data, QByteArray("\r\n\0", 3));
    QCOMPARE(parts[10].data, form.screenshots[1].data);
}

void tst_ZidiFeedbackService::replyBecomesReceiptOrError_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // A row fills either the receipt or the rejection text. The test branches on whether the
    // receipt is present.
    QTest::addColumn<std::optional<ZidiFeedbackReceipt>>("receipt");
    QTest::addColumn<QString>("rejection");

    const QString thanksTr = QStringLiteral("Teşekkürler! Geri bildiriminiz bize ulaştı.");
    const auto receipt = [](const QString &code, int count, const QString &message) {
        return std::optional<ZidiFeedbackReceipt>(ZidiFeedbackReceipt{code, count, message});
    };
    // Success is decided by the status, so a missing body still gives a receipt with default
    // values. The count of 1 agrees with the single screenshot the test attaches.
    QTest::newRow("empty success body gives defaults") << 200 << QByteArray() << receipt("MLWW-ZR-AF", 1, thanksTr)
                                                       << QString();
    QTest::newRow("success body not an object") << 202 << QByteArray("[1,2]") << receipt("MLWW-ZR-AF", 1, thanksTr)
                                                << QString();
    // A number where text belongs, and text where a number belongs: neither is converted, and both
    // fields take their defaults.
    QTest::newRow("fields of the wrong type") << 200 << QByteArray(R"({"reference_code":7,"attachments_count":"3"})")
                                              << receipt("MLWW-ZR-AF", 1, thanksTr) << QString();
    // A count of 0 sent by the server is kept and not mistaken for a missing one.
    QTest::newRow("full receipt") << 200 << QByteArray(R"({"reference_code":"R-9","attachments_count":0,"message":"ok"})")
                                  << receipt("R-9", 0, "ok") << QString();
    QTest::newRow("rejected with a message") << 400 << QByteArray(R"({"message":"Spam detected"})")
                                             << std::optional<ZidiFeedbackReceipt>() << QStringLiteral("Spam detected");
    // An empty message would leave the user without a reason, so it is treated like a missing one
    // and the status is shown instead.
    QTest::newRow("rejected with an empty message") << 422 << QByteArray(R"({"message":""})")
                                                    << std::optional<ZidiFeedbackReceipt>() << QStringLiteral("HTTP 422");
    QTest::newRow("server error page") << 503 << QByteArray("<html>down</html>")
                                       << std::optional<ZidiFeedbackReceipt>() << QStringLiteral("HTTP 503");
}

void tst_ZidiFeedbackService::replyBecomesReceiptOrError()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(std::optional<ZidiFeedbackReceipt>, receipt);
    QFETCH(QString, rejection);

    ZidiLocalHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ZidiHttpResponse::json(status, body));
    ZidiFeedbackSubmission form = validForm();
    form.language = ZidiLanguage(ZidiLanguage::tr); // the thank-you text follows the form's language
    form.screenshots = {screenshot(10)};
    form.baseURL = server.url().toString();

    const ZidiFeedbackResult result = submitAndWait(form);
    if (receipt) {
        QVERIFY2(result, qPrintable(result ? QString() : result.error().description()));
        QCOMPARE(*result, *receipt);
    } else {
        QVERIFY(!result);
        // The text of the server becomes both the payload of the error and its description,
        // without anything added.
        QCOMPARE(result.error(), ZidiFeedbackError::serverRejected(rejection));
        QCOMPARE(result.error().description(), rejection);
    }
    QCOMPARE(server.requests().size(), 1); // never retried
}

void tst_ZidiFeedbackService::droppedConnectionIsNetworkFailure()
{
    ZidiLocalHttpServer server;
    QVERIFY(server.listen());
    // A handler is set here, not a single queued reply, so a repeated request would be dropped as
    // well.
    server.setHandler([](const ZidiHttpRequest &) { return ZidiHttpResponse::dropped(); });
    ZidiFeedbackSubmission form = validForm();
    form.baseURL = server.url().toString();

    const ZidiFeedbackResult result = submitAndWait(form);
    QVERIFY(!result);
    QCOMPARE(result.error().kind, ZidiFeedbackError::Kind::networkFailure);
    QCOMPARE(result.error().host, QStringLiteral("127.0.0.1"));
    // Only the start is compared, because the reason in the brackets comes from the network layer
    // and can vary.
    QVERIFY(result.error().description().startsWith(QStringLiteral("Could not reach 127.0.0.1 (")));
}

void tst_ZidiFeedbackService::redirectsFollowTheSameRule_data()
{
    QTest::addColumn<QString>("targetHost");
    QTest::addColumn<bool>("followed");

    QTest::newRow("to loopback") << "127.0.0.1" << true;
    // 0.0.0.0 reaches this machine too, but is not a loopback name: refused.
    QTest::newRow("to a non-loopback http address") << "0.0.0.0" << false;
}

void tst_ZidiFeedbackService::redirectsFollowTheSameRule()
{
    QFETCH(QString, targetHost);
    QFETCH(bool, followed);

    ZidiLocalHttpServer target;
    QVERIFY(target.listen());
    // A reply is ready in both rows, so an empty request list at the end means the target was not
    // contacted, not that it had nothing to say.
    target.enqueue(ZidiHttpResponse::json(200, R"({"reference_code":"MOVED"})"));
    ZidiLocalHttpServer origin;
    QVERIFY(origin.listen());
    // Status 307 keeps the method and the body, so following it sends the whole form again to the
    // new address. That is why the target has to pass the same address rule as the first one.
    ZidiHttpResponse redirect = ZidiHttpResponse::text(307, "moved");
    redirect.headers.append({"Location", QStringLiteral("http://%1:%2/api/v1/feedback").arg(targetHost).arg(target.port()).toUtf8()});
    origin.enqueue(redirect);

    ZidiFeedbackSubmission form = validForm();
    form.baseURL = origin.url().toString();
    const ZidiFeedbackResult result = submitAndWait(form);
    QCOMPARE(bool(result), followed);
    if (followed) {
        QCOMPARE(result->referenceCode, QStringLiteral("MOVED"));
        // Finding the e-mail address in the body proves that the form itself arrived, not just a
        // request without content.
        QVERIFY(target.requests().constFirst().body.contains(form.email.toUtf8()));
    } else {
        // A refused redirect is reported as a network failure and not as an invalid endpoint,
        // since the address entered in the form was acceptable.
        QCOMPARE(result.error().kind, ZidiFeedbackError::Kind::networkFailure);
        QVERIFY(target.requests().isEmpty());
    }
}

void tst_ZidiFeedbackService::nothingRunsAfterTheCallerIsGone()
{
    ZidiLocalHttpServer server;
    QVERIFY(server.listen());
    // Two submissions follow, and the first may or may not reach the server, so the handler
    // answers however many arrive. An empty object is enough for a success with default values.
    server.setHandler([](const ZidiHttpRequest &) { return ZidiHttpResponse::json(200, "{}"); });
    ZidiFeedbackSubmission form = validForm();
    form.baseURL = server.url().toString();

    bool called = false;
    auto context = std::make_unique<QObject>();
    ZidiFeedbackService::submit(form, &m_network, context.get(), [&](ZidiFeedbackResult) { called = true; });
    // No event loop has run in this test since submit() returned, so the context is gone before a
    // reply can be processed. The callback refers to a local variable, and the context is what
    // ties it to its caller's lifetime.
    context.reset();
    // A later submission completing shows the event loop has moved past the first.
    QVERIFY(submitAndWait(form));
    QVERIFY(!called);
}

void tst_ZidiFeedbackService::webPageAddress_data()
{
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<QString>("appName");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expectedPath");
    // Empty when the query must not contain an app item.
    QTest::addColumn<QString>("expectedApp");

    QTest::newRow("turkish") << ZidiLanguage(ZidiLanguage::tr) << "VozoZodod" << "1.4.0" << "https://fb.test/"
                             << "/tr/geri-bildirim" << "vozozodod";
    // The empty version must leave the version item out, and the slug keeps the digit but loses
    // the spaces and the exclamation mark.
    QTest::newRow("english") << ZidiLanguage(ZidiLanguage::en) << "Vozo Zodod 2!" << "" << "https://fb.test"
                             << "/en/feedback" << "vozozodod2";
    // Nothing in this name survives the slug rules, so the app item is dropped. The language code
    // keeps its capital letters in the path.
    QTest::newRow("brazilian portuguese, no slug") << ZidiLanguage(ZidiLanguage::ptBR) << "!!" << "2.0"
                                                   << "https://fb.test" << "/pt-BR/feedback" << "";
    // An empty path stands for no address at all: the rule against plain http to remote hosts
    // applies to the web page too.
    QTest::newRow("insecure base") << ZidiLanguage(ZidiLanguage::en) << "VozoZodod" << "1.0" << "http://fb.test"
                                   << "" << "";
}

void tst_ZidiFeedbackService::webPageAddress()
{
    QFETCH(ZidiLanguage, language);
    QFETCH(QString, appName);
    QFETCH(QString, version);
    QFETCH(QString, base);
    QFETCH(QString, expectedPath);
    QFETCH(QString, expectedApp);

    const std::optional<QUrl> url = ZidiFeedbackService::webFeedbackURL(
        appName, ZidiAppVersion{version, QStringLiteral("1")}, ZidiFeedbackKind::feature, language, base);
    if (expectedPath.isEmpty()) {
        QVERIFY(!url);
        return;
    }
    QVERIFY(url);
    QCOMPARE(url->host(), QStringLiteral("fb.test"));
    QCOMPARE(url->path(), expectedPath);
    const QUrlQuery query(*url);
    // Lists are compared, so the order counts: the three fixed items, then app, then version. The
    // build number 1 passed to the service must not turn up.
    QList<QPair<QString, QString>> expected{{"type", "feature"},
                                            {"source", "desktop_app"},
                                            {"os", ZidiFeedbackService::currentOSDescription()}};
    if (!expectedApp.isEmpty())
        expected.append({"app", expectedApp});
    if (!version.isEmpty())
        expected.append({"version", version});
    // The description of the system contains spaces and may contain other escaped characters, so
    // the values are compared after decoding.
    QCOMPARE(query.queryItems(QUrl::FullyDecoded), expected);
}

void tst_ZidiFeedbackService::appSlug_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("slug");

    QTest::newRow("words, digit and punctuation") << "Vozo Zodod 2!" << "vozozodod2";
    // Letters outside ASCII are kept and turned to lower case, not stripped of their accents.
    QTest::newRow("accents kept") << "Çay Saati" << "çaysaati";
    QTest::newRow("symbols only") << "-- ☕ --" << "";
    // The first letter takes two UTF-16 units, so it survives only if the name is read by code
    // points. It has no lower-case form and stays as it is, while the underscore is dropped.
    QTest::newRow("outside the basic plane") << "𝐀pp_1" << "𝐀pp1";
}

void tst_ZidiFeedbackService::appSlug()
{
    QFETCH(QString, name);
    QFETCH(QString, slug);
    QCOMPARE(ZidiFeedbackService::normalizedAppSlug(name), slug);
}

void tst_ZidiFeedbackService::osDescriptionFromOsRelease_data()
{
    QTest::addColumn<QByteArray>("osRelease");
    QTest::addColumn<QString>("expected");

    // The result joins the pretty name, a comma, the kernel name and release, and the architecture
    // in brackets. The NAME line must not be picked up in place of PRETTY_NAME.
    QTest::newRow("double quotes") << QByteArray("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n")
                                   << "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64 (x86_64)";
    QTest::newRow("single quotes") << QByteArray("PRETTY_NAME='Fedora Linux 39'\n")
                                   << "Fedora Linux 39, Linux 6.1.0-18-amd64 (x86_64)";
    // In the file itself the inner quotes are preceded by a backslash; it is removed, and such a
    // quote does not end the value.
    QTest::newRow("escaped quote") << QByteArray("PRETTY_NAME=\"Say \\\"hi\\\" OS\"\n")
                                   << "Say \"hi\" OS, Linux 6.1.0-18-amd64 (x86_64)";
    QTest::newRow("unquoted") << QByteArray("PRETTY_NAME=Arch\n") << "Arch, Linux 6.1.0-18-amd64 (x86_64)";
    // Without a pretty name the first half becomes Linux, which is why the word appears twice.
    QTest::newRow("no file") << QByteArray() << "Linux, Linux 6.1.0-18-amd64 (x86_64)";
    // The key has to begin the line; a search for the name anywhere in the text would find this
    // one.
    QTest::newRow("commented out") << QByteArray("#PRETTY_NAME=\"Hidden\"\n") << "Linux, Linux 6.1.0-18-amd64 (x86_64)";
}

void tst_ZidiFeedbackService::osDescriptionFromOsRelease()
{
    QFETCH(QByteArray, osRelease);
    QFETCH(QString, expected);
    // Everything that differs between machines is passed in, so the expected text is the same
    // wherever the test runs.
    QCOMPARE(ZidiFeedbackService::osDescription(osRelease, QStringLiteral("Linux"), QStringLiteral("6.1.0-18-amd64"),
                                                QStringLiteral("x86_64")),
             expected);
}

void tst_ZidiFeedbackService::currentAppNameSources_data()
{
    QTest::addColumn<QVariant>("displayName");
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("display name, trimmed") << QVariant(QStringLiteral(" Vozo Zodod \n")) << QVariant(QStringLiteral("x"))
                                           << "Vozo Zodod";
    QTest::newRow("blank display name") << QVariant(QStringLiteral("  ")) << QVariant(QStringLiteral("VozoZodod"))
                                        << "VozoZodod";
    // QVariant could convert 42 to text, so the type itself has to be checked for this value to be
    // passed over.
    QTest::newRow("display name not text") << QVariant(42) << QVariant(QStringLiteral("VozoZodod")) << "VozoZodod";
    // One property is missing and the other is empty. The process name then comes before the
    // Fallback text given by the test, so this row depends on the name of the test binary.
    QTest::newRow("neither: the process name") << QVariant() << QVariant(QString()) << "tst_ZidiFeedbackService";
}

void tst_ZidiFeedbackService::currentAppNameSources()
{
    QFETCH(QVariant, displayName);
    QFETCH(QVariant, name);
    QFETCH(QString, expected);

    // A plain QObject takes the place of the application. Both names become dynamic properties on
    // it, and an invalid QVariant leaves the property undefined.
    QObject application;
    application.setProperty("applicationDisplayName", displayName);
    application.setProperty("applicationName", name);
    QCOMPARE(ZidiFeedbackService::resolvedCurrentAppName(&application, QStringLiteral("Fallback")), expected);
}

// Network transfers and timers need an event loop but no display, so an application object without
// a user interface is enough.
QTEST_GUILESS_MAIN(tst_ZidiFeedbackService)
#include "tst_ZidiFeedbackService.moc"
