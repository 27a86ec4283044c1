/*
 * Drives the feedback sheet from outside, through its public methods, real mouse and key events
 * and a local HTTP server, and checks what it shows, keeps and sends. Before each row, init() sets
 * up a fresh environment, a zeroed close counter and English as the current language. A test then
 * builds its own sheet with makeSheet(), fills it with fillValidForm() or files written by file(),
 * acts, and reads the state back. Sending and showing windows need the event loop, so those tests
 * wait instead of checking at once. Some states are also compared as snapshots, one per language
 * where the test has language rows.
 */
#include "RedaZav/Feedback/ZidiFeedbackSheet.h"

#include "RedaZav/Localization/ZidiText.h"
#include "tests/support/ZidiLocalHttpServer.h"
#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"
#include "tests/support/ZidiViewSnapshot.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

namespace {

// Fixed, so that nothing built from the version changes between runs.
const ZidiAppVersion kVersion{QStringLiteral("2.4.1"), QStringLiteral("118")};

// A small real picture in the given format.
QByteArray picture(const char *format, QColor color = QColor(40, 120, 220), QSize size = QSize(64, 40))
{
    // Half the size in each direction turns white: at 64 x 40 that is the 32 x 20 rectangle in the
    // top left corner. Tests rely on equal arguments giving equal bytes, because
    // submissionOutcome() calls this again to search the request for the same picture.
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QPainter painter(&image);
    painter.fillRect(QRect(QPoint(0, 0), size / 2), Qt::white);
    // The painter has to let go of the image before the image is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A PNG whose header claims 100,000 x 100,000 pixels, with no pixel data.
QByteArray hugeClaimingPng()
{
    // A valid PNG is the starting point, so the signature and the IHDR chunk in front of the
    // patched bytes stay correct.
    QByteArray png = picture("PNG");
    // IHDR width and height sit at bytes 16..23; the CRC no longer matches,
    // which a reader that trusts the header would not notice before allocating.
    const quint32 side = 100000;
    // The first pass writes the width at 16..19, the second the height at 20..23. PNG stores
    // numbers with the highest byte first, so 100000 (0x000186A0) becomes 00 01 86 A0.
    for (int i = 0; i < 2; ++i) {
        png[16 + 4 * i] = char((side >> 24) & 0xff);
        png[17 + 4 * i] = char((side >> 16) & 0xff);
        png[18 + 4 * i] = char((side >> 8) & 0xff);
        png[19 + 4 * i] = char(side & 0xff);
    }
    return png;
}

} // namespace

// Qt Test calls the private slots itself. A slot whose name ends in _data supplies the rows for
// the test it is named after, and that test then runs once per row. The helpers below stay outside
// the slots section, or they would be taken for tests.
class tst_ZidiFeedbackSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void newSheetLooksRight_data();
    void newSheetLooksRight();
    void filledSheetLooksRight_data() { ZidiViewSnapshot::addLanguageRows(); }
    void filledSheetLooksRight();
    void submissionOutcome_data();
    void submissionOutcome();
    void nothingChangesWhileSending();
    void sendAnotherNoteKeepsContact();
    void pasteFromClipboard();
    void addFiles_data();
    void addFiles();
    void removeTakesExactlyThatScreenshot();
    void fileDialogOffersBothLetterCases();
    void closeAsksBeforeLosingInput_data();
    void closeAsksBeforeLosingInput();
    void noCloseWithoutAction();

private:
    std::unique_ptr<ZidiFeedbackSheet> makeSheet(ZidiLanguage language, const QString &baseURL = QString());
    QString file(const QString &name, const QByteArray &bytes);
    void fillValidForm(ZidiFeedbackSheet &sheet);

    // Replaced before every row, so files written by one row are not found under the root of the
    // next.
    std::unique_ptr<ZidiTestEnvironment> m_environment;
    // Counts calls of the close action that makeSheet() hands to the sheet. A count instead of a
    // flag also catches an action that runs twice.
    int m_closed = 0;
};

// Runs once, before the first init() and therefore before any sheet exists.
void tst_ZidiFeedbackSheet::initTestCase()
{
    ZidiViewSnapshot::prepareApplication();
}

// Runs before each row, not just before each test function. The current language is process-wide
// state, so it is set again here in case the previous row left another one.
void tst_ZidiFeedbackSheet::init()
{
    m_environment = std::make_unique<ZidiTestEnvironment>();
    m_closed = 0;
    ZidiLanguage::setCurrent(ZidiLanguage::en);
}

// An empty baseURL becomes nullopt, so tests that never send need not name a server. The close
// action captures this and counts in m_closed, so a sheet must not outlive the test object; each
// test keeps its sheet in a local variable. The fixed size keeps the layout, and with it the
// snapshots, comparable.
std::unique_ptr<ZidiFeedbackSheet> tst_ZidiFeedbackSheet::makeSheet(ZidiLanguage language, const QString &baseURL)
{
    auto sheet = std::make_unique<ZidiFeedbackSheet>(
        QStringLiteral("VozoZodod"), kVersion, ZidiProductPalette::deepCoral, language,
        baseURL.isEmpty() ? std::nullopt : std::optional(baseURL), [this] { ++m_closed; });
    sheet->resize(620, 960);
    return sheet;
}

// Writes into the environment's root and returns the full path. The same name gives the same path
// within a row, so use different names for files that must exist side by side.
QString tst_ZidiFeedbackSheet::file(const QString &name, const QByteArray &bytes)
{
    const QString path = m_environment->root() + u'/' + name;
    zidiWriteFile(path, bytes);
    return path;
}

// Fills the four text inputs and leaves the kind and the screenshots alone. Other tests compare
// against these literals, such as the address in the request body and the subject after a failed
// send, so change them together.
void tst_ZidiFeedbackSheet::fillValidForm(ZidiFeedbackSheet &sheet)
{
    sheet.emailField()->setText(QStringLiteral("ada@example.org"));
    sheet.nameField()->setText(QStringLiteral("Ada"));
    sheet.subjectField()->setText(QStringLiteral("Hotkey ignored"));
    sheet.detailsEditor()->setPlainText(QStringLiteral("Super+Alt+V does nothing after a resume."));
}

void tst_ZidiFeedbackSheet::newSheetLooksRight_data()
{
    ZidiViewSnapshot::addLanguageRows();
    // Arabic mirrors the layout; its texts come from the English ones.
    QTest::newRow("ar") << ZidiLanguage(ZidiLanguage::ar);
}

// An untouched sheet starts as a feature request, with Send enabled although nothing is filled in
// and with neither an error nor a hint. The language's raw value goes into the snapshot name, so
// each row has its own picture.
void tst_ZidiFeedbackSheet::newSheetLooksRight()
{
    QFETCH(ZidiLanguage, language);
    auto sheet = makeSheet(language);
    QCOMPARE(sheet->kind(), ZidiFeedbackKind::feature);
    QVERIFY(sheet->sendButton()->isEnabled());
    QVERIFY(!sheet->errorMessage());
    QVERIFY(!sheet->statusHint());
    QCOMPARE(sheet->layoutDirection(), language == ZidiLanguage::ar ? Qt::RightToLeft : Qt::LeftToRight);
    ZIDI_VERIFY_SNAPSHOT(sheet.get(), QStringLiteral("new-") + language.rawValue());
}

void tst_ZidiFeedbackSheet::filledSheetLooksRight()
{
    QFETCH(ZidiLanguage, language);
    auto sheet = makeSheet(language);
    fillValidForm(*sheet);
    sheet->setKind(ZidiFeedbackKind::bug);
    // Three files go in and two stay: notes.png has an image name but holds plain text, so it is
    // refused while the two before it are kept.
    sheet->addScreenshotFiles({file(QStringLiteral("one.png"), picture("PNG")),
                               file(QStringLiteral("two.jpg"), picture("JPG", QColor(220, 90, 60))),
                               file(QStringLiteral("notes.png"), "plain text")});
    QCOMPARE(sheet->screenshots().size(), 2);
    ZIDI_VERIFY_SNAPSHOT(sheet.get(), QStringLiteral("filled-") + language.rawValue());
}

// Either reference or error says what a row expects. A reference means that a receipt must appear;
// an empty one means that the send must fail. If error is empty too, as for the closed port, some
// message must be there but its wording is left open.
void tst_ZidiFeedbackSheet::submissionOutcome_data()
{
    QTest::addColumn<ZidiHttpResponse>("response");
    QTest::addColumn<bool>("closedPort");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("error");

    QTest::newRow("receipt") << ZidiHttpResponse::json(201, R"({"reference_code":"FB-77","attachments_count":1,"message":"Got it"})")
                             << false << "FB-77" << QString();
    // Success without a body still has to give a receipt with a reference code.
    QTest::newRow("bare 200") << ZidiHttpResponse::text(200, "") << false << "MLWW-ZR-AF" << QString();
    QTest::newRow("422 with message") << ZidiHttpResponse::json(422, R"({"message":"Please describe the bug"})") << false
                                      << QString() << "Please describe the bug";
    QTest::newRow("bare 500") << ZidiHttpResponse::text(500, "") << false << QString() << "HTTP 500";
    // The body is markup, not a message for the user, so the status code has to show up in the
    // error instead.
    QTest::newRow("HTML page") << ZidiHttpResponse::text(502, "<html><b>Bad gateway</b></html>") << false << QString()
                               << "HTTP 502";
    QTest::newRow("closed port") << ZidiHttpResponse() << true << QString() << QString();
}

void tst_ZidiFeedbackSheet::submissionOutcome()
{
    QFETCH(ZidiHttpResponse, response);
    QFETCH(bool, closedPort);
    QFETCH(QString, reference);
    QFETCH(QString, error);

    // Declared before the sheet, so it is destroyed after it and outlives every request the sheet
    // makes.
    ZidiLocalHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(response);
    QString base = server.url().toString();
    // The answer queued above stays unused in this case, because the sheet gets a different
    // address. The port number has to be read before close(), since a server that is not listening
    // reports port 0.
    if (closedPort) {
        // A port that was free a moment ago and has nobody listening now.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        base = QStringLiteral("http://127.0.0.1:") + QString::number(probe.serverPort());
        probe.close();
    }
    auto sheet = makeSheet(ZidiLanguage::en, base);
    fillValidForm(*sheet);
    sheet->addScreenshotFiles({file(QStringLiteral("shot.png"), picture("PNG"))});
    // isSubmitting() is checked with no event loop in between, so the click itself must start the
    // submission. The wait after it lets the request finish and allows 15 seconds, more than the
    // default of QTRY_VERIFY.
    QTest::mouseClick(sheet->sendButton(), Qt::LeftButton, {}, sheet->sendButton()->rect().center());
    QVERIFY(sheet->isSubmitting());
    QTRY_VERIFY_WITH_TIMEOUT(!sheet->isSubmitting(), 15000);

    if (!reference.isEmpty()) {
        QVERIFY(sheet->receipt());
        QCOMPARE(sheet->receipt()->referenceCode, reference);
        QVERIFY(!sheet->errorMessage());
        // The parts as the server got them.
        QCOMPARE(server.requests().size(), 1);
        const ZidiHttpRequest &request = server.requests().constFirst();
        QCOMPARE(request.path(), QByteArray("/api/v1/feedback"));
        QVERIFY(request.header("Content-Type").startsWith("multipart/form-data"));
        // The blank line right after the name ends the headers of that part, and the line break
        // after the value ends its content. Searching for both shows that the value arrived whole,
        // with nothing added.
        QVERIFY(request.body.contains("name=\"email\"\r\n\r\nada@example.org\r\n"));
        QVERIFY(request.body.contains("name=\"subject\"\r\n\r\nHotkey ignored\r\n"));
        QVERIFY(request.body.contains("filename=\"shot.png\""));
        QVERIFY(request.body.contains(picture("PNG")));
        return;
    }
    // Only rows without a reference get here, since the success branch returns above.
    QVERIFY(!sheet->receipt());
    QVERIFY(sheet->errorMessage());
    if (!error.isEmpty())
        QVERIFY2(sheet->errorMessage()->contains(error), qPrintable(*sheet->errorMessage()));
    // Everything typed stays, and Send works again.
    QCOMPARE(sheet->subjectField()->text(), QStringLiteral("Hotkey ignored"));
    QCOMPARE(sheet->screenshots().size(), 1);
    QVERIFY(sheet->sendButton()->isEnabled());
    QVERIFY(!sheet->subjectField()->isReadOnly());
}

// Holds the server's answer back to get a steady period in which the sheet is submitting, checks
// that every way of changing it is shut, then releases the answer and expects one request and one
// receipt.
void tst_ZidiFeedbackSheet::nothingChangesWhileSending()
{
    ZidiLocalHttpServer server;
    QVERIFY(server.listen());
    ZidiHttpResponse held = ZidiHttpResponse::json(200, R"({"reference_code":"SLOW-1","attachments_count":1})");
    held.holdAfter = 0;
    server.enqueue(held);
    auto sheet = makeSheet(ZidiLanguage::en, server.url().toString());
    fillValidForm(*sheet);
    sheet->addScreenshotFiles({file(QStringLiteral("shot.png"), picture("PNG"))});
    sheet->show();
    QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));

    sheet->submitFeedback();
    // Waits until the request has reached the server. From here on a second send would show up as
    // a second request, which the count near the end rules out.
    QTRY_COMPARE(server.requests().size(), 1);
    QVERIFY(sheet->isSubmitting());
    QVERIFY(!sheet->sendButton()->isEnabled());
    QVERIFY(sheet->subjectField()->isReadOnly());
    QVERIFY(sheet->detailsEditor()->isReadOnly());
    QVERIFY(!sheet->pasteButton()->isEnabled());
    QVERIFY(!sheet->chooseButton()->isEnabled());
    QVERIFY(!sheet->removeButtons().constFirst()->isEnabled());
    ZIDI_VERIFY_SNAPSHOT(sheet.get(), QStringLiteral("sending-en"));

    // Typing, a second send, adding and removing change nothing now.
    sheet->subjectField()->setFocus();
    QTest::keyClicks(sheet->subjectField(), QStringLiteral(" later"));
    // These direct calls bypass the disabled buttons, so the methods themselves have to refuse
    // while a send is running.
    sheet->submitFeedback();
    sheet->addScreenshotFiles({file(QStringLiteral("other.png"), picture("PNG"))});
    sheet->removeScreenshot(sheet->screenshots().constFirst().id);
    sheet->setKind(ZidiFeedbackKind::general);
    QCOMPARE(sheet->subjectField()->text(), QStringLiteral("Hotkey ignored"));
    QCOMPARE(sheet->screenshots().size(), 1);
    // Still the kind a new sheet starts with, as fillValidForm() does not set one.
    QCOMPARE(sheet->kind(), ZidiFeedbackKind::feature);

    server.releaseHeld();
    QTRY_VERIFY(sheet->receipt());
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(sheet->receipt()->referenceCode, QStringLiteral("SLOW-1"));
}

void tst_ZidiFeedbackSheet::sendAnotherNoteKeepsContact()
{
    ZidiLocalHttpServer server;
    QVERIFY(server.listen());
    // The reply reports three attachments although this sheet sends none; the receipt has to
    // appear all the same.
    server.enqueue(ZidiHttpResponse::json(200, R"({"reference_code":"R-3","attachments_count":3,"message":"Thanks"})"));
    auto sheet = makeSheet(ZidiLanguage::tr, server.url().toString());
    fillValidForm(*sheet);
    // Differs from the starting kind, so the check after sendAnotherNote() can tell a kept kind
    // from a reset one.
    sheet->setKind(ZidiFeedbackKind::newApp);
    sheet->submitFeedback();
    QTRY_VERIFY(sheet->receipt());
    ZIDI_VERIFY_SNAPSHOT(sheet.get(), QStringLiteral("receipt-tr"));

    // Contact details and kind carry over to the next note, while title and details, which belong
    // to the note already sent, are emptied.
    sheet->sendAnotherNote();
    QVERIFY(!sheet->receipt());
    QCOMPARE(sheet->kind(), ZidiFeedbackKind::newApp);
    QCOMPARE(sheet->emailField()->text(), QStringLiteral("ada@example.org"));
    QCOMPARE(sheet->nameField()->text(), QStringLiteral("Ada"));
    QVERIFY(sheet->subjectField()->text().isEmpty());
    QVERIFY(sheet->detailsEditor()->toPlainText().isEmpty());
}

void tst_ZidiFeedbackSheet::pasteFromClipboard()
{
    auto sheet = makeSheet(ZidiLanguage::en);
    QGuiApplication::clipboard()->setText(QStringLiteral("no picture here"));
    sheet->pasteFromClipboard();
    QVERIFY(sheet->screenshots().isEmpty());
    QVERIFY(sheet->statusHint()->startsWith(QStringLiteral("No image found on the clipboard")));

    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QGuiApplication::clipboard()->setImage(image);
    // The same image five times gives five attachments: equal pictures are not merged, and five is
    // exactly the limit.
    for (int n = 1; n <= 5; ++n)
        sheet->pasteFromClipboard();
    QCOMPARE(sheet->screenshots().size(), 5);
    QCOMPARE(sheet->statusHint(), std::optional(QStringLiteral("Screenshot pasted from clipboard.")));
    QCOMPARE(sheet->screenshots().constFirst().mimeType, QStringLiteral("image/png"));
    QVERIFY(!sheet->errorMessage());

    // A sixth is refused without looking at the clipboard.
    QGuiApplication::clipboard()->clear();
    sheet->pasteFromClipboard();
    QCOMPARE(sheet->screenshots().size(), 5);
    QCOMPARE(sheet->errorMessage(), std::optional(QStringLiteral("You can attach up to 5 screenshots.")));
    // A look at the cleared clipboard would have brought the "No image found" hint. The old hint
    // is still there, which shows that the limit is checked first.
    QCOMPARE(sheet->statusHint(), std::optional(QStringLiteral("Screenshot pasted from clipboard.")));
}

// Each row puts alreadyThere files on the sheet, offers names in one call and lists what must be
// added, in order. For "3 + 7" there is room for 5 - 3 = 2, so 1.png and 2.png go in and the rest
// give the limit error. A bad file does not stop the good ones after it: small.png is added after
// both big.png and notes.png.
void tst_ZidiFeedbackSheet::addFiles_data()
{
    QTest::addColumn<int>("alreadyThere");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("addedNames");
    QTest::addColumn<QStringList>("addedTypes");
    QTest::addColumn<QString>("error");

    const QString tooMany = QStringLiteral("You can attach up to 5 screenshots.");
    const QString tooLarge = QStringLiteral("Each screenshot must be smaller than 5 MB.");
    QTest::newRow("4 + 1") << 4 << QStringList{"a.png"} << QStringList{"a.png"} << QStringList{"image/png"} << QString();
    QTest::newRow("5 + 1") << 5 << QStringList{"a.png"} << QStringList{} << QStringList{} << tooMany;
    QTest::newRow("3 + 7") << 3 << QStringList{"1.png", "2.png", "3.png", "4.png", "5.png", "6.png", "7.png"}
                           << QStringList{"1.png", "2.png"} << QStringList{"image/png", "image/png"} << tooMany;
    QTest::newRow("6 MB + small") << 0 << QStringList{"big.png", "small.png"} << QStringList{"small.png"}
                                  << QStringList{"image/png"} << tooLarge;
    QTest::newRow("JPG in capitals") << 0 << QStringList{"PHOTO.JPG"} << QStringList{"PHOTO.JPG"}
                                     << QStringList{"image/jpeg"} << QString();
    QTest::newRow("two extensions") << 0 << QStringList{"a.jpeg.gif"} << QStringList{"a.jpeg.gif"}
                                    << QStringList{"image/gif"} << QString();
    QTest::newRow("the same file twice") << 0 << QStringList{"a.png", "a.png"} << QStringList{"a.png", "a.png"}
                                         << QStringList{"image/png", "image/png"} << QString();
    QTest::newRow("not an image") << 0 << QStringList{"notes.png", "small.png"} << QStringList{"small.png"}
                                  << QStringList{"image/png"} << "notes.png could not be read as an image.";
    QTest::newRow("empty file") << 0 << QStringList{"empty.png"} << QStringList{} << QStringList{}
                                << "empty.png could not be read as an image.";
    QTest::newRow("FIFO") << 0 << QStringList{"pipe.png"} << QStringList{} << QStringList{}
                          << "pipe.png could not be read as an image.";
    QTest::newRow("folder") << 0 << QStringList{"folder.png"} << QStringList{} << QStringList{}
                            << "folder.png could not be read as an image.";
    QTest::newRow("missing file") << 0 << QStringList{"gone.png"} << QStringList{} << QStringList{}
                                  << "gone.png could not be read as an image.";
    QTest::newRow("header claims 100,000 squared") << 0 << QStringList{"huge.png"} << QStringList{} << QStringList{}
                                                    << "huge.png could not be read as an image.";
}

void tst_ZidiFeedbackSheet::addFiles()
{
    QFETCH(int, alreadyThere);
    QFETCH(QStringList, names);
    QFETCH(QStringList, addedNames);
    QFETCH(QStringList, addedTypes);
    QFETCH(QString, error);

    auto sheet = makeSheet(ZidiLanguage::en);
    // One call per file, so the sheet reaches its starting count without touching the limit. The
    // count is checked first, so that a failure here is not blamed on the files under test.
    for (int i = 0; i < alreadyThere; ++i)
        sheet->addScreenshotFiles({file(QStringLiteral("old%1.png").arg(i), picture("PNG"))});
    QCOMPARE(sheet->screenshots().size(), alreadyThere);

    QStringList paths;
    for (const QString &name : names) {
        const QString path = m_environment->root() + u'/' + name;
        paths << path;
        // A name listed twice is written only once, and its path is still passed twice. gone.png
        // is never created, so its path leads nowhere.
        if (QFileInfo::exists(path) || name == u"gone.png")
            continue;
        // The picture in front is valid, so its size is the only reason to refuse the file.
        if (name == u"big.png") {
            // A real PNG padded past the limit: refused by size, never read whole.
            zidiWriteFile(path, picture("PNG") + QByteArray(6 * 1024 * 1024, '\0'));
        } else if (name == u"notes.png") {
            zidiWriteFile(path, "these are notes, not a picture");
        } else if (name == u"empty.png") {
            zidiWriteFile(path, QByteArray());
        } else if (name == u"pipe.png") {
            // Nobody writes into it: opening it for reading would wait forever.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (name == u"folder.png") {
            QVERIFY(QDir().mkpath(path));
        } else if (name == u"huge.png") {
            zidiWriteFile(path, hugeClaimingPng());
        } else {
            // Only the last extension counts: PHOTO.JPG gives "jpg" and gets JPEG bytes, while
            // a.jpeg.gif gives "gif" and gets PNG bytes, yet is expected as image/gif.
            const QString suffix = QFileInfo(name).suffix().toLower();
            // Content that differs from the name is sent as the name says.
            zidiWriteFile(path, picture(suffix == u"jpg" || suffix == u"jpeg" ? "JPG" : "PNG"));
        }
    }
    sheet->addScreenshotFiles(paths);

    // New screenshots go behind the existing ones, so skipping alreadyThere entries leaves just
    // those from this call. With five already there the list is empty.
    const QList<ZidiFeedbackScreenshot> added = sheet->screenshots().mid(alreadyThere);
    QStringList gotNames;
    QStringList gotTypes;
    QSet<QUuid> ids;
    for (const ZidiFeedbackScreenshot &shot : added) {
        gotNames << shot.filename;
        gotTypes << shot.mimeType;
        ids.insert(shot.id);
        // The bytes as they are on disk, not re-encoded.
        QCOMPARE(shot.data, zidiReadFile(m_environment->root() + u'/' + shot.filename));
    }
    QCOMPARE(gotNames, addedNames);
    QCOMPARE(gotTypes, addedTypes);
    // A set drops duplicates, so equal sizes mean that each id is unique. This matters for the
    // same file added twice, since removeScreenshot() tells attachments apart by id.
    QCOMPARE(ids.size(), added.size());
    // No error is treated as an empty text, which is what the rows without an error expect.
    QCOMPARE(sheet->errorMessage().value_or(QString()), error);
    // Every attachment has a tile with a remove button.
    QCOMPARE(sheet->removeButtons().size(), sheet->screenshots().size());
}

// All three files hold the same bytes, so a removal that went by content could take the wrong one.
// Clicking the middle one also shows that neither the first nor the last is taken by default.
void tst_ZidiFeedbackSheet::removeTakesExactlyThatScreenshot()
{
    auto sheet = makeSheet(ZidiLanguage::en);
    sheet->addScreenshotFiles({file(QStringLiteral("a.png"), picture("PNG")), file(QStringLiteral("b.png"), picture("PNG")),
                               file(QStringLiteral("c.png"), picture("PNG"))});
    sheet->show();
    QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
    QAbstractButton *middle = sheet->removeButtons().at(1);
    QTest::mouseClick(middle, Qt::LeftButton, {}, middle->rect().center());
    QStringList names;
    for (const ZidiFeedbackScreenshot &shot : sheet->screenshots())
        names << shot.filename;
    QCOMPARE(names, (QStringList{"a.png", "c.png"}));
    // The list is fetched again, because the clicked button is no longer part of it.
    QCOMPARE(sheet->removeButtons().size(), 2);
}

void tst_ZidiFeedbackSheet::fileDialogOffersBothLetterCases()
{
    auto sheet = makeSheet(ZidiLanguage::en);
    sheet->show();
    QTest::mouseClick(sheet->chooseButton(), Qt::LeftButton, {}, sheet->chooseButton()->rect().center());
    // The dialog is already visible when the click returns, so it must open without blocking; a
    // blocking one would hang the test here.
    QFileDialog *dialog = sheet->fileDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
    // All filters are joined, so it does not matter which entry holds a pattern. The search below
    // is case sensitive, so "*.png" does not count as "*.PNG".
    const QString filter = dialog->nameFilters().join(u';');
    for (const char *pattern : {"*.png", "*.PNG", "*.jpg", "*.JPG", "*.jpeg", "*.JPEG", "*.webp", "*.WEBP", "*.gif", "*.GIF"})
        QVERIFY2(filter.contains(QLatin1String(pattern)), pattern);
    // What the dialog hands back is added.
    const QString path = file(QStringLiteral("chosen.webp"), picture("PNG"));
    // Emitting the signal stands in for the user's choice, so the test need not operate the
    // dialog. The file holds PNG bytes, and the type still follows its name.
    Q_EMIT dialog->filesSelected({path});
    QCOMPARE(sheet->screenshots().size(), 1);
    QCOMPARE(sheet->screenshots().constFirst().mimeType, QStringLiteral("image/webp"));
    dialog->reject();
}

// Blanks alone do not count as input, while a single screenshot does, even with every text field
// empty. The byEscape column spreads the two ways to close over both outcomes.
void tst_ZidiFeedbackSheet::closeAsksBeforeLosingInput_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("screenshot");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("untouched") << QString() << false << false << false;
    QTest::newRow("only blanks in the title") << QStringLiteral("   ") << false << false << true;
    QTest::newRow("a title") << QStringLiteral("Crash") << false << true << false;
    QTest::newRow("a screenshot, by Escape") << QString() << true << true << true;
}

void tst_ZidiFeedbackSheet::closeAsksBeforeLosingInput()
{
    QFETCH(QString, subject);
    QFETCH(bool, screenshot);
    QFETCH(bool, asks);
    QFETCH(bool, byEscape);
    auto sheet = makeSheet(ZidiLanguage::tr);
    sheet->show();
    QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
    sheet->subjectField()->setText(subject);
    if (screenshot)
        sheet->addScreenshotFiles({file(QStringLiteral("a.png"), picture("PNG"))});
    // Escape is sent to the subject field, so the window is made active and the field focused
    // first, as they would be for a user.
    sheet->activateWindow();
    sheet->subjectField()->setFocus();
    if (byEscape)
        QTest::keyClick(sheet->subjectField(), Qt::Key_Escape);
    else
        QTest::mouseClick(sheet->closeButton(), Qt::LeftButton, {}, sheet->closeButton()->rect().center());
    // With nothing to lose the close action has already run once when the click or key returns,
    // and no question was put up.
    if (!asks) {
        QCOMPARE(m_closed, 1);
        QVERIFY(!sheet->discardQuestion());
        return;
    }
    QCOMPARE(m_closed, 0);
    QMessageBox *question = sheet->discardQuestion();
    QVERIFY(question);
    // The Turkish text shows that the question follows the language given to the sheet, since
    // init() set the current language to English.
    QCOMPARE(question->text(), QStringLiteral("Bu geri bildirim silinsin mi?"));
    // Keep Editing is the default: Return keeps everything.
    QCOMPARE(question->defaultButton()->text(), QStringLiteral("Düzenlemeye Devam Et"));
    question->defaultButton()->click();
    QCOMPARE(m_closed, 0);
    QCOMPARE(sheet->subjectField()->text(), subject);

    // Choosing to keep editing settles just that one attempt, so the next close has to ask again.
    sheet->requestClose();
    QTRY_VERIFY(sheet->discardQuestion());
    // The button is found by its role, so this step does not depend on the translated label.
    for (QAbstractButton *button : sheet->discardQuestion()->buttons()) {
        if (sheet->discardQuestion()->buttonRole(button) == QMessageBox::DestructiveRole)
            button->click();
    }
    // One call in total: neither the first attempt nor the question itself ran the close action.
    QCOMPARE(m_closed, 1);
}

// Builds the sheet directly, because makeSheet() always passes a close action. With an empty
// function there is no close button, and requestClose() must not call it, since calling an empty
// std::function throws.
void tst_ZidiFeedbackSheet::noCloseWithoutAction()
{
    auto sheet = std::make_unique<ZidiFeedbackSheet>(QStringLiteral("ZidiNotes"), kVersion, ZidiProductPalette::deepViolet,
                                                     ZidiLanguage::en, std::nullopt, std::function<void()>());
    QVERIFY(!sheet->closeButton());
    sheet->requestClose();
    QVERIFY(!sheet->discardQuestion());
}

// Supplies main() and the application object. Because the class with Q_OBJECT is defined in this
// .cpp, its moc output has to be included here, after the class.
QTEST_MAIN(tst_ZidiFeedbackSheet)
#include "tst_ZidiFeedbackSheet.moc"
