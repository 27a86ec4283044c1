/*
 * Builds and runs a feedback form: a kind, contact fields, a message and screenshots go out
 * through ZidiFeedbackService, and a receipt or an error comes back. The build functions create
 * the widgets once; after that, handlers change member state and call refresh(), which copies that
 * state to the widgets and emits stateChanged. Tiles and the receipt are rebuilt by rebuildTiles()
 * and rebuildReceipt(), which run before refresh(). While m_submitting is set, the handlers that
 * would change the draft return early and the inputs are locked. Closing goes through m_onClose;
 * without it the sheet offers no close button, Escape shortcut or Done button.
 */
#include "ZidiFeedbackSheet.h"

#include "RedaZav/Feedback/ZidiFeedbackDesktop.h"
#include "RedaZav/Identity/ZidiAppIdentity.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiBrandMark.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassButton.h"
#include "RedaZav/SharedViews/ZidiGlassCard.h"
#include "RedaZav/SharedViews/ZidiGlassInputField.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"
#include "RedaZav/SharedViews/ZidiGroundBackground.h"
#include "RedaZav/SharedViews/ZidiLanguageEnvironment.h"
#include "RedaZav/SharedViews/ZidiSymbolButton.h"
#include "RedaZav/SharedViews/ZidiSymbolIcon.h"
#include "RedaZav/SharedViews/ZidiTextLabel.h"

#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

// addScreenshotFiles logs here when a chosen file cannot be attached; it writes the bare file name
// and leaves out the folder.
Q_LOGGING_CATEGORY(lcFeedbackSheet, "vozozodod.feedback.sheet")

namespace {

using namespace ZidiFont;

// A decoded screenshot may not be larger than this; the header says how big
// an image is before anything is decoded.
constexpr qint64 kMaxScreenshotPixels = 50'000'000;
// The frame size is shared by the decoder, the Thumbnail widget and the strip height. The tile's
// fixed width of 124 is this 112 plus its two 6 pixel margins, so the two have to change together.
constexpr int kTileImageWidth = 112;
constexpr int kTileImageHeight = 68;

QColor token(const ZidiRgba &color)
{
    return zidiQColor(color);
}

// Replaces the alpha instead of multiplying it, on a copy, so the caller's colour keeps its own.
// The value is a fraction from 0 to 1.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// The picture a tile shows, or nothing when the bytes are no image of a
// sane size.
std::optional<QImage> thumbnailOf(const QByteArray &data)
{
    // QImageReader needs a device, so the bytes are wrapped in a buffer that must outlive the
    // reader.
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    // The format is recognised from the bytes themselves, so a misleading file extension does not
    // decide whether a picture decodes.
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    // The product is formed in 64 bits, since two large int sides could overflow. An 8000 by 6000
    // image has 48 million pixels and passes; 10000 by 6000 has 60 million and is refused. A
    // format that cannot tell its size up front is refused as well.
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > kMaxScreenshotPixels)
        return std::nullopt;
    // Twice the frame size keeps the picture sharp on high density screens. The result covers 224
    // by 136 completely: a 1920 by 1080 screenshot becomes 241 by 136, and the excess width is
    // cropped when the Thumbnail paints.
    const QSize cover = size.scaled(kTileImageWidth * 2, kTileImageHeight * 2, Qt::KeepAspectRatioByExpanding);
    // Scaling is only requested downwards; a picture smaller than the cover size is decoded as it
    // is, and Thumbnail stretches it while painting.
    if (cover.width() < size.width())
        reader.setScaledSize(cover);
    // A valid header does not prove that the rest decodes, so a truncated or damaged file is
    // caught by the null check after this read.
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

// The two cases are kept apart because addScreenshotFiles words them differently: one names the
// size limit, the other says the file is not readable as an image.
enum class FileProblem { unreadable, tooLarge };

// A chosen file's bytes. Only regular files are opened (a FIFO would block,
// a folder has no bytes), the size is checked before reading and at most
// one byte more than the limit is read, so a huge or growing file costs
// nothing.
ZidiExpected<QByteArray, FileProblem> readScreenshotFile(const QString &path)
{
    // The POSIX calls below need the path in the file system's own byte encoding, not as UTF-16.
    // The array stays in a local so that constData() remains valid for both stat and open.
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file is accepted and a link to a folder
    // or device is not.
    if (::stat(encoded.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return zidiUnexpected(FileProblem::unreadable);
    if (info.st_size > ZidiFeedbackService::maxScreenshotBytes)
        return zidiUnexpected(FileProblem::tooLarge);
    // O_NONBLOCK keeps open() from hanging if the path has become a FIFO since the stat. O_NOCTTY
    // keeps a terminal device from becoming the controlling terminal, and O_CLOEXEC keeps the
    // descriptor out of child programs.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return zidiUnexpected(FileProblem::unreadable);
    // The file may have been swapped since the first look.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return zidiUnexpected(FileProblem::unreadable);
    }
    // The spare byte tells a file of exactly the limit from a larger one: the first leaves filled
    // at the limit and is accepted, the second fills the buffer and is refused after the loop.
    // This also covers a file that grew after its size was checked.
    QByteArray data(ZidiFeedbackService::maxScreenshotBytes + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < data.size()) {
        // read() may return fewer bytes than asked for, so the loop continues from filled until
        // end of file or a full buffer. An interrupted call is repeated; other failures close the
        // descriptor and give up.
        const ssize_t n = ::read(fd, data.data() + filled, size_t(data.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return zidiUnexpected(FileProblem::unreadable);
        }
        if (n == 0)
            break;
        filled += n;
    }
    ::close(fd);
    if (filled > ZidiFeedbackService::maxScreenshotBytes)
        return zidiUnexpected(FileProblem::tooLarge);
    // Cuts off the part of the buffer that was never written, which is uninitialised memory. An
    // empty file ends up as an empty array and is turned away later by thumbnailOf.
    data.truncate(filled);
    return data;
}

// A kind cell: symbol, title, and a glass face marked when selected.
class KindPill : public QAbstractButton
{
public:
    KindPill(ZidiFeedbackKind kind, ZidiLanguage language, QColor accent, QWidget *parent)
        : QAbstractButton(parent)
        , m_symbol(ZidiFeedbackKinds::symbolName(kind))
        , m_accent(accent)
    {
        setText(ZidiFeedbackKinds::title(kind, language));
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Tab focus only: a mouse click selects a kind without taking the keyboard focus out of a
        // text field.
        setFocusPolicy(Qt::TabFocus);
    }

    QSize sizeHint() const override
    {
        // Measured with the demi-bold font that the selected state uses, so selecting a pill does
        // not make its text outgrow the hint. The width adds the same parts that paintEvent lays
        // out: 10 margin, 13 symbol, 8 gap, the text, 10 margin.
        const QFontMetrics metrics(ZidiFont::style(TextStyle::caption, QFont::DemiBold));
        return QSize(10 + 13 + 8 + metrics.horizontalAdvance(text()) + 10, std::max(metrics.height(), 13) + 16);
    }
    // Allows the grid to squeeze a pill well below its text width; paintEvent then shortens the
    // title with an ellipsis.
    QSize minimumSizeHint() const override { return QSize(60, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool selected = isChecked();
        const QRectF face(rect());
        ZidiGlassShape::fill(painter, face, 10, token(selected ? ZidiGlassTokens::surface3 : ZidiGlassTokens::surface1));
        ZidiGlassShape::strokeInside(painter, face, 10,
                                     selected ? withAlpha(m_accent, 0.85) : token(ZidiGlassTokens::borderSubtle));
        // The focus ring is drawn over the normal border, so a pill can show selection and
        // keyboard focus together.
        if (hasFocus())
            ZidiGlassShape::strokeInside(painter, face, 10, token(ZidiGlassTokens::accentCyan), 1.5);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF inner = face.adjusted(10, 8, -10, -8);
        // The symbol sits at the leading edge, which is the right side in a right-to-left layout.
        // The 6.5 is half of the 13 pixel symbol and centres it vertically.
        const QRectF symbolRect(rtl ? inner.right() - 13 : inner.left(), inner.center().y() - 6.5, 13, 13);
        ZidiSymbolIcon::paint(painter, symbolRect, m_symbol,
                              selected ? m_accent : token(ZidiGlassTokens::textSecondary));
        painter.setFont(ZidiFont::style(TextStyle::caption, selected ? QFont::DemiBold : QFont::Medium));
        painter.setPen(Qt::white);
        // 21 is the 13 pixel symbol plus the 8 pixel gap, taken off on whichever side the symbol
        // occupies. sizeHint() counts the same numbers, so a change here belongs there too.
        const QRectF textRect = inner.adjusted(rtl ? 0 : 21, 0, rtl ? -21 : 0, 0);
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(text(), Qt::ElideRight, int(textRect.width())));
    }

private:
    QString m_symbol;
    QColor m_accent;
};

// The bordered, accent-filled button of the main action (Send, Done).
class ProminentButton : public QAbstractButton
{
public:
    ProminentButton(const QString &text, QColor accent, QWidget *parent)
        : QAbstractButton(parent)
        , m_accent(accent)
    {
        setText(text);
        setFont(ZidiFont::style(TextStyle::callout, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

    void setBusy(bool busy)
    {
        m_busy = busy;
        // The ring adds 18 pixels to sizeHint(), so the layout has to ask for the size again; a
        // repaint alone would leave the button at its old width.
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        const int spinner = m_busy ? 12 + 6 : 0;
        return QSize(14 + spinner + metrics.horizontalAdvance(text()) + 14, metrics.height() + 14);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF face(rect());
        QColor fill = m_accent;
        // The disabled look is tested first, so a button that is disabled while still held down
        // appears faded and not pressed.
        if (!isEnabled())
            fill = withAlpha(fill, 0.45);
        else if (isDown())
            fill = fill.darker(120);
        ZidiGlassShape::fill(painter, face, 7, fill);
        if (hasFocus())
            ZidiGlassShape::strokeInside(painter, face, 7, Qt::white, 1.5);
        const QFontMetricsF metrics(font());
        const qreal spinner = m_busy ? 12 + 6 : 0;
        // Ring and text are centred as one group. With a 60 pixel text the group is 78 wide when
        // busy, so x starts 39 left of the centre and the text follows 18 further on.
        const qreal used = spinner + metrics.horizontalAdvance(text());
        qreal x = face.center().x() - used / 2;
        const QColor ink = isEnabled() ? QColor(Qt::white) : withAlpha(Qt::white, 0.75);
        if (m_busy) {
            // A still ring with a gap: the small spinner of a running request.
            painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock. The arc starts at the top and runs 270 degrees clockwise, which leaves the
            // upper left quarter open.
            painter.drawArc(QRectF(x + 1, face.center().y() - 5, 10, 10), 90 * 16, -270 * 16);
            x += spinner;
        }
        painter.setFont(font());
        painter.setPen(ink);
        // The rectangle is one pixel wider than the measured text, which leaves room for
        // fractional widths at the right edge.
        painter.drawText(QRectF(x, face.top(), used - spinner + 1, face.height()),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
    }

private:
    QColor m_accent;
    bool m_busy = false;
};

// A rounded glass face behind its children (editor frame, error banner, tiles).
class Surface : public QWidget
{
public:
    Surface(QColor fill, QColor border, qreal radius, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_fill(fill)
        , m_border(border)
        , m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ZidiGlassShape::fill(painter, QRectF(rect()), m_radius, m_fill);
        if (m_border.alpha() > 0)
            ZidiGlassShape::strokeInside(painter, QRectF(rect()), m_radius, m_border);
    }

private:
    QColor m_fill;
    QColor m_border;
    qreal m_radius;
};

// A screenshot's picture, scaled to fill its frame and clipped to rounded corners.
class Thumbnail : public QWidget
{
public:
    Thumbnail(QImage image, QWidget *parent)
        : QWidget(parent)
        , m_image(std::move(image))
    {
        setFixedSize(kTileImageWidth, kTileImageHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.setClipPath(ZidiGlassShape::path(QRectF(rect()), 8));
        // The picture is enlarged or reduced until it covers the frame, then centred. A 241 by 136
        // image in the 112 by 68 frame becomes 120.5 by 68 and starts at x = -4.25; the clip path
        // cuts off both overhanging edges.
        const QSizeF cover = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        const QRectF target(QPointF((width() - cover.width()) / 2, (height() - cover.height()) / 2), cover);
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    return zidiTextLabel(text, ZidiFont::style(TextStyle::caption, QFont::DemiBold), token(ZidiGlassTokens::textSecondary),
                         parent);
}

// Stacks a label over its field in a new box. The layout makes both children of the box, which is
// why callers may pass widgets without a parent. The box itself has no parent yet, so the caller
// has to add it to a layout.
QWidget *labelled(QLabel *label, QWidget *field)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(label);
    column->addWidget(field);
    return box;
}

QPlainTextEdit *makeDetailsEditor(QWidget *parent)
{
    auto *editor = new QPlainTextEdit(parent);
    editor->setFont(ZidiFont::system(13));
    editor->setFrameShape(QFrame::NoFrame);
    // The viewport, the style sheet and the Base colour can each supply an opaque background. All
    // three are made transparent so that the glass frame behind the editor stays visible.
    editor->viewport()->setAutoFillBackground(false);
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
    QPalette colors = editor->palette();
    colors.setColor(QPalette::Text, token(ZidiGlassTokens::textPrimary));
    colors.setColor(QPalette::Base, Qt::transparent);
    editor->setPalette(colors);
    // Tab moves on to the next control instead of inserting a tab character, so the keyboard can
    // leave the editor.
    editor->setTabChangesFocus(true);
    return editor;
}

} // namespace

// The members are set before the body runs because the build functions read them: text() needs
// m_language, and the header needs m_appName and m_onClose. The network manager is a child of the
// sheet and is destroyed with it.
ZidiFeedbackSheet::ZidiFeedbackSheet(const QString &appName, const ZidiAppVersion &version,
                                     ZidiProductPalette palette, ZidiLanguage language,
                                     const std::optional<QString> &baseURL, std::function<void()> onClose,
                                     QWidget *parent)
    : QWidget(parent)
    , m_appName(appName)
    , m_version(version)
    , m_palette(palette)
    , m_language(language)
    , m_baseURL(baseURL)
    , m_onClose(std::move(onClose))
    , m_network(new QNetworkAccessManager(this))
{
    // The content scrolls vertically, so this minimum need not hold the whole form.
    setMinimumSize(560, 540);
    zidiContentLayoutDirection(this, language);
    zidiLocaleEnvironment(this, language);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *ground = new ZidiGroundBackground(palette, this);
    outer->addWidget(ground);
    auto *groundLayout = new QVBoxLayout(ground);
    groundLayout->setContentsMargins(0, 0, 0, 0);

    auto *scroll = new QScrollArea(ground);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the horizontal bar off and a resizable widget, the content follows the viewport width
    // and its texts wrap; only the height scrolls.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    groundLayout->addWidget(scroll);

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addWidget(buildHeader());
    // One of the two shows; each keeps its own height.
    m_composerPage = buildComposer();
    column->addWidget(m_composerPage);
    m_receiptPage = new QWidget;
    // The page starts empty but needs its layout from the beginning, because rebuildReceipt()
    // fetches it with layout() and uses it without a check.
    new QVBoxLayout(m_receiptPage);
    m_receiptPage->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_receiptPage);
    column->addStretch(1);
    scroll->setWidget(content);
    // setWidget() turns the content's background on; the ground shows through.
    content->setAutoFillBackground(false);

    // Escape is bound only if there is something to close. The context limits it to times when the
    // focus is in the sheet or one of its children, so other parts of the same window keep their
    // own Escape.
    if (m_onClose) {
        auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        escape->setContext(Qt::WidgetWithChildrenShortcut);
        connect(escape, &QShortcut::activated, this, &ZidiFeedbackSheet::requestClose);
    }
    // Both calls come last because they use widgets that the build functions created. The first
    // hides the empty tile strip; refresh() then sets the send button's text and hides the hint,
    // the error banner and the receipt page.
    rebuildTiles();
    refresh();
}

ZidiFeedbackSheet::~ZidiFeedbackSheet() = default;

// Picks between the English and Turkish wording for the sheet's language. The literals are read as
// UTF-8, which the Turkish letters depend on.
QString ZidiFeedbackSheet::text(const char *en, const char *tr) const
{
    return zidiText(QString::fromUtf8(en), QString::fromUtf8(tr), m_language);
}

QWidget *ZidiFeedbackSheet::buildHeader()
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // If the app name resolves to no identity, the mark falls back to the current app's style, so
    // the header has a mark in either case.
    const std::optional<ZidiAppIdentity> identity = ZidiAppIdentity::resolve(m_appName);
    auto *mark = new ZidiBrandMark(28, identity ? ZidiBrandMarkStyle::app(*identity) : ZidiBrandMarkStyle::currentApp(),
                                   header);
    row->addWidget(mark, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *title = zidiTextLabel(text("We continuously improve our programs by listening to you",
                                       "Sizi dinleyerek programlarımızı sürekli geliştiriyoruz"),
                                  ZidiFont::system(16, QFont::Bold), Qt::white);
    title->setWordWrap(true);
    // Calls zidiText() directly because the app name stands in the middle of the English sentence
    // and at the start of the Turkish one, while text() takes only fixed literals.
    const QString subtitleText = zidiText(
        QStringLiteral("Spotted a bug in ") + m_appName
            + QStringLiteral(", have a feature wish, or a new app idea? Share your email and an optional screenshot."),
        m_appName
            + QStringLiteral(" içinde bir hata mı gördünüz, özellik öneriniz ya da yeni bir program fikriniz mi var? "
                             "E-postanız ve ekran görüntüsüyle bize yazın."),
        m_language);
    QLabel *subtitle = zidiTextLabel(subtitleText, ZidiFont::style(TextStyle::caption), token(ZidiGlassTokens::textSecondary));
    subtitle->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);

    // m_close is assigned only on this path, so code that uses it has to allow for a sheet without
    // a close handler.
    if (m_onClose) {
        m_close = new ZidiSymbolButton(QStringLiteral("xmark.circle.fill"), 18, token(ZidiGlassTokens::textSecondary), header); // symbol
        m_close->setToolTip(text("Close", "Kapat"));
        m_close->setAccessibleName(text("Close", "Kapat"));
        connect(m_close, &QAbstractButton::clicked, this, &ZidiFeedbackSheet::requestClose);
        row->addWidget(m_close, 0, Qt::AlignTop);
    }
    return header;
}

QWidget *ZidiFeedbackSheet::buildComposer()
{
    auto *composer = new QWidget;
    auto *column = new QVBoxLayout(composer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(buildKindCard());
    column->addWidget(buildTextCard());
    column->addWidget(buildScreenshotCard());

    // The banner is created once with an empty text and stays in the layout; refresh() fills it
    // and shows it only while m_errorMessage has a value.
    m_errorBanner = new Surface(withAlpha(token(ZidiGlassTokens::danger), 0.22), Qt::transparent, 10);
    auto *bannerRow = new QHBoxLayout(m_errorBanner);
    bannerRow->setContentsMargins(10, 10, 10, 10);
    bannerRow->setSpacing(8);
    bannerRow->addWidget(zidiSymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 12, // symbol
                                         token(ZidiGlassTokens::warning)),
                         0, Qt::AlignTop);
    m_errorText = zidiTextLabel(QString(), ZidiFont::style(TextStyle::caption), Qt::white);
    m_errorText->setWordWrap(true);
    bannerRow->addWidget(m_errorText, 1);
    column->addWidget(m_errorBanner);

    column->addWidget(buildActionRow());
    return composer;
}

QWidget *ZidiFeedbackSheet::buildKindCard()
{
    auto *card = new ZidiGlassCard(14, 14);
    card->contentLayout()->setSpacing(10);
    card->contentLayout()->addWidget(fieldLabel(text("What is this about?", "Konu türü"), card));
    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    const QColor accent = zidiQColor(m_palette.accentColor());
    // The order here fixes the positions in m_kindButtons, and refresh() maps those positions back
    // to kinds with its own array. Both lists must hold the same kinds in the same order, or the
    // wrong pill is marked as selected.
    const QList<ZidiFeedbackKind> kinds = {ZidiFeedbackKind::bug, ZidiFeedbackKind::feature, ZidiFeedbackKind::newApp,
                                           ZidiFeedbackKind::general};
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        auto *pill = new KindPill(kinds.at(i), m_language, accent, card);
        const ZidiFeedbackKind kind = kinds.at(i);
        // The kind is captured by value because the list it comes from is gone when the click
        // arrives.
        connect(pill, &QAbstractButton::clicked, this, [this, kind] { setKind(kind); });
        // Two columns, filled row by row: index 0 goes to row 0, column 0, and index 3 to row 1,
        // column 1.
        grid->addWidget(pill, int(i / 2), int(i % 2));
        m_kindButtons.append(pill);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    card->contentLayout()->addLayout(grid);
    return card;
}

QWidget *ZidiFeedbackSheet::buildTextCard()
{
    auto *card = new ZidiGlassCard(14, 14);
    card->contentLayout()->setSpacing(12);

    // The field is made without a parent; labelled() puts it into a box, and the card's layout
    // then takes ownership of that box.
    auto makeField = [](const QString &placeholder) {
        auto *field = new QLineEdit;
        field->setPlaceholderText(placeholder);
        zidiGlassInputField(field, 7, 9, 6);
        return field;
    };
    m_email = makeField(text("you@example.com", "adiniz@ornek.com.tr"));
    // This is a hint to input methods such as on-screen keyboards and does not validate anything.
    // submitFeedback() passes the text on as typed.
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_name = makeField(text("Optional", "Opsiyonel"));
    m_subject = makeField(text("Summarize in one line…", "Konuyu tek cümlede özetleyin…"));

    auto *contactRow = new QHBoxLayout;
    contactRow->setSpacing(10);
    contactRow->addWidget(labelled(fieldLabel(text("Your Email *", "E-posta Adresiniz *"), nullptr), m_email), 1);
    contactRow->addWidget(labelled(fieldLabel(text("Name (optional)", "Adınız (opsiyonel)"), nullptr), m_name), 1);
    card->contentLayout()->addLayout(contactRow);
    card->contentLayout()->addWidget(labelled(fieldLabel(text("Short Title *", "Kısa Başlık *"), nullptr), m_subject));

    auto *frame = new Surface(token(ZidiGlassTokens::surface1), token(ZidiGlassTokens::borderSubtle), 8);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(6, 6, 6, 6);
    m_details = makeDetailsEditor(frame);
    frameLayout->addWidget(m_details);
    // The height is fixed, so a long message scrolls inside the editor and does not push the cards
    // below it down.
    frame->setFixedHeight(118);
    card->contentLayout()->addWidget(labelled(fieldLabel(text("Details *", "Detaylar / Fikriniz *"), nullptr), frame));
    return card;
}

QWidget *ZidiFeedbackSheet::buildScreenshotCard()
{
    auto *card = new ZidiGlassCard(14, 14);
    card->contentLayout()->setSpacing(10);

    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(zidiSymbolLabel(QStringLiteral("photo.on.rectangle.angled"), 12, Qt::white)); // symbol
    titleRow->addWidget(zidiTextLabel(text("Screenshots (optional, up to 5)", "Ekran Görüntüleri (opsiyonel, en fazla 5)"),
                                      ZidiFont::style(TextStyle::caption, QFont::DemiBold), Qt::white));
    titleRow->addStretch(1);
    auto *paste = new ZidiGlassButton(text("Paste Clipboard", "Panodan Yapıştır"));
    paste->setSymbol(QStringLiteral("doc.on.clipboard")); // symbol
    paste->setFont(ZidiFont::style(TextStyle::caption));
    auto *choose = new ZidiGlassButton(text("Choose Image…", "Görsel Seç…"));
    choose->setSymbol(QStringLiteral("plus.circle")); // symbol
    choose->setFont(ZidiFont::style(TextStyle::caption));
    connect(paste, &QAbstractButton::clicked, this, &ZidiFeedbackSheet::pasteFromClipboard);
    connect(choose, &QAbstractButton::clicked, this, &ZidiFeedbackSheet::pickScreenshotsFromDisk);
    // Both buttons are kept as members so that refresh() can disable them during a submission.
    m_paste = paste;
    m_choose = choose;
    titleRow->addWidget(paste);
    titleRow->addWidget(choose);
    card->contentLayout()->addLayout(titleRow);

    m_hint = zidiTextLabel(QString(), ZidiFont::style(TextStyle::caption2), token(ZidiGlassTokens::textSecondary));
    m_hint->setWordWrap(true);
    card->contentLayout()->addWidget(m_hint);

    auto *strip = new QScrollArea;
    strip->setFrameShape(QFrame::NoFrame);
    strip->setWidgetResizable(true);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->viewport()->setAutoFillBackground(false);
    auto *tiles = new QWidget;
    m_tileLayout = new QHBoxLayout(tiles);
    m_tileLayout->setContentsMargins(0, 0, 0, 0);
    m_tileLayout->setSpacing(10);
    // This stretch is the permanent last item of the layout and keeps the tiles at the leading
    // edge. rebuildTiles() stops clearing when one item is left, and removeButtons() skips the
    // item without a widget, so both rely on it being here.
    m_tileLayout->addStretch(1);
    strip->setWidget(tiles);
    tiles->setAutoFillBackground(false);
    m_tileStrip = strip;
    card->contentLayout()->addWidget(strip);
    return card;
}

QWidget *ZidiFeedbackSheet::buildActionRow()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *browser = new ZidiGlassButton(text("Open in Browser", "Tarayıcıda Aç"), row);
    browser->setSymbol(QStringLiteral("safari")); // symbol
    browser->setFont(ZidiFont::style(TextStyle::caption));
    // The members are read at the moment of the click, so the browser form opens with the kind
    // selected then. The typed text and the screenshots are not passed along.
    connect(browser, &QAbstractButton::clicked, this, [this] {
        ZidiFeedbackService::openInBrowser(m_appName, m_version, m_kind, m_language, m_baseURL);
    });
    layout->addWidget(browser);
    layout->addStretch(1);
    layout->addWidget(zidiTextLabel(m_appName + QStringLiteral(" v") + m_version.shortVersion,
                                    ZidiFont::monospacedStyle(TextStyle::caption2, QFont::Normal),
                                    token(ZidiGlassTokens::textMuted), row));
    // Created without text because refresh() sets it for both states. It must remain a
    // ProminentButton, since refresh() casts m_send to that type without a check.
    m_send = new ProminentButton(QString(), zidiQColor(m_palette.accentColor()), row);
    connect(m_send, &QAbstractButton::clicked, this, &ZidiFeedbackSheet::submitFeedback);
    layout->addWidget(m_send);
    return row;
}

// Ignored while sending, so the selected pill keeps showing the kind that was submitted. The
// refresh() is needed even when the kind is unchanged, because clicking the selected pill has just
// unchecked it.
void ZidiFeedbackSheet::setKind(ZidiFeedbackKind kind)
{
    if (m_submitting)
        return;
    m_kind = kind;
    refresh();
}

// Finds the buttons through the layout instead of keeping a second list that could go stale when
// tiles are rebuilt. findChild() returns the first button in a tile, which is the remove button as
// long as a tile holds no other.
QList<QAbstractButton *> ZidiFeedbackSheet::removeButtons() const
{
    QList<QAbstractButton *> buttons;
    for (int i = 0; i < m_tileLayout->count(); ++i) {
        if (QWidget *tile = m_tileLayout->itemAt(i)->widget())
            buttons.append(tile->findChild<QAbstractButton *>());
    }
    return buttons;
}

// Throws the tiles away and builds them again from m_screenshots. New remove buttons start out
// enabled, so callers follow this with refresh(), which applies the current state to them.
void ZidiFeedbackSheet::rebuildTiles()
{
    // One item stays behind: the trailing stretch. takeAt() only detaches an item, so the widget
    // and the layout item each have to be deleted, and the widget first because it is reached
    // through the item.
    while (m_tileLayout->count() > 1) {
        QLayoutItem *item = m_tileLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (qsizetype i = 0; i < m_screenshots.size(); ++i) {
        const ZidiFeedbackScreenshot &shot = m_screenshots.at(i);
        auto *tile = new Surface(token(ZidiGlassTokens::surface1), Qt::transparent, 10);
        tile->setFixedWidth(124);
        auto *column = new QVBoxLayout(tile);
        column->setContentsMargins(6, 6, 6, 6);
        column->setSpacing(4);
        column->addWidget(new Thumbnail(m_thumbnails.value(shot.id), tile));
        auto *row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(zidiTextLabel(shot.formattedSize(), ZidiFont::monospacedStyle(TextStyle::caption2, QFont::Normal),
                                     token(ZidiGlassTokens::textMuted), tile));
        row->addStretch(1);
        auto *remove = new ZidiSymbolButton(QStringLiteral("xmark.circle.fill"), 12, token(ZidiGlassTokens::danger), tile); // symbol
        remove->setToolTip(text("Remove", "Kaldır"));
        remove->setAccessibleName(text("Remove", "Kaldır") + u' ' + shot.filename);
        // The id is copied into the handler. An index or a reference into m_screenshots would
        // point to the wrong entry, or to none, once the list changes.
        const QUuid id = shot.id;
        connect(remove, &QAbstractButton::clicked, this, [this, id] { removeScreenshot(id); });
        row->addWidget(remove);
        column->addLayout(row);
        // Tile i goes to position i, which puts it after the earlier tiles and in front of the
        // stretch.
        m_tileLayout->insertWidget(int(i), tile);
    }
    m_tileStrip->setVisible(!m_screenshots.isEmpty());
    // The sum contains the 68 pixel picture, the tile's 6 pixel margins at top and bottom, and the
    // 4 pixel column spacing. If the tile's layout changes, these parts have to follow, because
    // the strip does not scroll vertically.
    m_tileStrip->setFixedHeight(m_screenshots.isEmpty() ? 0 : kTileImageHeight + 12 + 4 + 16 + 14);
}

// Empties the receipt page and fills it again if there is a receipt. With m_receipt unset it just
// clears the page, which is how sendAnotherNote() removes the old one. Whether the page is visible
// is left to refresh().
void ZidiFeedbackSheet::rebuildReceipt()
{
    QLayout *layout = m_receiptPage->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!m_receipt)
        return;
    auto *card = new ZidiGlassCard(20, 14);
    card->contentLayout()->setSpacing(12);
    auto *headline = new QHBoxLayout;
    headline->setSpacing(8);
    headline->addWidget(zidiSymbolLabel(QStringLiteral("checkmark.seal.fill"), 22, token(ZidiGlassTokens::success))); // symbol
    headline->addWidget(zidiTextLabel(text("Thank you for sharing!", "Zaman ayırıp yazdığınız için teşekkürler!"),
                                      ZidiFont::style(TextStyle::headline), Qt::white),
                        1);
    card->contentLayout()->addLayout(headline);
    QLabel *message = zidiTextLabel(m_receipt->message, ZidiFont::style(TextStyle::callout), token(ZidiGlassTokens::textSecondary));
    message->setWordWrap(true);
    // A receipt without a message hides the label, so the layout leaves no blank line between
    // headline and reference.
    message->setVisible(!m_receipt->message.isEmpty());
    card->contentLayout()->addWidget(message);

    auto *referenceRow = new QHBoxLayout;
    referenceRow->setSpacing(10);
    auto *pill = new Surface(token(ZidiGlassTokens::surface2), Qt::transparent, 8);
    auto *pillLayout = new QHBoxLayout(pill);
    pillLayout->setContentsMargins(10, 5, 10, 5);
    QLabel *reference = zidiTextLabel(text("Reference", "Takip Kodu") + QStringLiteral(": ") + m_receipt->referenceCode,
                                      ZidiFont::monospacedStyle(TextStyle::caption, QFont::Bold), Qt::white, pill);
    // Labels are not selectable by default; this lets the user mark and copy the reference code.
    reference->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pillLayout->addWidget(reference);
    referenceRow->addWidget(pill);
    if (m_receipt->attachmentsCount >= 1) {
        // A drawn camera: desktops without a colour emoji font show the
        // camera character as an empty box.
        const QString count = QString::number(m_receipt->attachmentsCount);
        auto *camera = zidiSymbolLabel(QStringLiteral("camera.fill"), 11, token(ZidiGlassTokens::textSecondary)); // symbol
        camera->setAccessibleName(QStringLiteral("📷 ") + count);
        referenceRow->addWidget(camera);
        referenceRow->addSpacing(-6);
        referenceRow->addWidget(zidiTextLabel(count, ZidiFont::style(TextStyle::caption), token(ZidiGlassTokens::textSecondary)));
    }
    referenceRow->addStretch(1);
    card->contentLayout()->addLayout(referenceRow);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    auto *another = new ZidiGlassButton(text("Send Another Note", "Yeni Bildirim Gönder"));
    another->setFont(ZidiFont::style(TextStyle::caption));
    connect(another, &QAbstractButton::clicked, this, &ZidiFeedbackSheet::sendAnotherNote);
    buttons->addWidget(another);
    buttons->addStretch(1);
    if (m_onClose) {
        auto *done = new ProminentButton(text("Done", "Tamam"), zidiQColor(m_palette.accentColor()), card);
        // Goes straight to finish() without the discard question: the note has been sent, and
        // wouldLoseInput() answers false while a receipt exists.
        connect(done, &QAbstractButton::clicked, this, [this] { finish(); });
        buttons->addWidget(done);
    }
    card->contentLayout()->addLayout(buttons);
    layout->addWidget(card);
}

// Brings the widgets in line with the members and may be called at any time after construction. It
// emits stateChanged on each call, even if nothing differs. A directly connected slot runs before
// refresh() returns, so it must not lead back here without a condition.
void ZidiFeedbackSheet::refresh()
{
    for (QAbstractButton *button : std::as_const(m_kindButtons)) {
        const qsizetype index = m_kindButtons.indexOf(button);
        // Position in m_kindButtons decides the kind, so this array has to match the list in
        // buildKindCard().
        static const ZidiFeedbackKind order[] = {ZidiFeedbackKind::bug, ZidiFeedbackKind::feature,
                                                 ZidiFeedbackKind::newApp, ZidiFeedbackKind::general};
        button->setChecked(order[index] == m_kind);
        button->setEnabled(!m_submitting);
    }
    // What is being sent stays as it was sent.
    for (QLineEdit *field : {m_email, m_name, m_subject})
        field->setReadOnly(m_submitting);
    m_details->setReadOnly(m_submitting);
    m_paste->setEnabled(!m_submitting);
    m_choose->setEnabled(!m_submitting);
    for (QAbstractButton *remove : removeButtons())
        remove->setEnabled(!m_submitting);

    m_send->setEnabled(!m_submitting);
    // The text is set before setBusy(), whose updateGeometry() then makes the layout measure the
    // new label together with the ring.
    m_send->setText(m_submitting ? text("Sending…", "Gönderiliyor…") : text("Send Feedback", "Geri Bildirimi Gönder"));
    static_cast<ProminentButton *>(m_send)->setBusy(m_submitting);

    m_hint->setText(m_statusHint.value_or(QString()));
    m_hint->setVisible(m_statusHint.has_value());
    m_errorText->setText(m_errorMessage.value_or(QString()));
    m_errorBanner->setVisible(m_errorMessage.has_value());
    // Both lines depend on m_receipt alone, so exactly one of the two pages is shown.
    m_composerPage->setVisible(!m_receipt);
    m_receiptPage->setVisible(m_receipt.has_value());
    Q_EMIT stateChanged();
}

// Only stores the message; it becomes visible at the next refresh(). Passing std::nullopt clears
// the error, which the handlers do first so that an old message does not outlive a new attempt.
void ZidiFeedbackSheet::setError(std::optional<QString> message)
{
    m_errorMessage = std::move(message);
}

void ZidiFeedbackSheet::pasteFromClipboard()
{
    if (m_submitting)
        return;
    setError(std::nullopt);
    // Checks for room before the clipboard is read. With a limit of 5, four attached screenshots
    // leave room for one more and five lead to the error.
    if (m_screenshots.size() > ZidiFeedbackService::maxScreenshots - 1) {
        setError(ZidiFeedbackError::tooManyScreenshots(ZidiFeedbackService::maxScreenshots).description());
        refresh();
        return;
    }
    std::optional<ZidiFeedbackScreenshot> shot = ZidiFeedbackService::readScreenshotFromPasteboard();
    // The bytes count as a screenshot only if they decode. An empty clipboard and undecodable data
    // therefore end in the same hint, shown as a neutral note and not in the error banner.
    std::optional<QImage> thumbnail = shot ? thumbnailOf(shot->data) : std::nullopt;
    if (!shot || !thumbnail) {
        m_statusHint = text("No image found on the clipboard right now. Take a screenshot first, then click Paste.",
                            "Panoda görsel bulunamadı. Önce ekran görüntüsü alıp ardından Panodan Yapıştır'a tıklayın.");
        refresh();
        return;
    }
    if (shot->data.size() > ZidiFeedbackService::maxScreenshotBytes) {
        // The 5 in the message is written out here and in addScreenshotFiles(), not derived from
        // maxScreenshotBytes, so a new byte limit has to be carried over to both.
        setError(ZidiFeedbackError::screenshotTooLarge(5).description());
        refresh();
        return;
    }
    // The thumbnail is stored under the screenshot's id, and rebuildTiles() looks it up there, so
    // the two containers have to be changed together and before the rebuild.
    m_thumbnails.insert(shot->id, *thumbnail);
    m_screenshots.append(*shot);
    m_statusHint = text("Screenshot pasted from clipboard.", "Panodaki ekran görüntüsü eklendi.");
    rebuildTiles();
    refresh();
}

QString ZidiFeedbackSheet::fileDialogFilter()
{
    QStringList patterns;
    // Each extension is listed in lower and upper case for dialogs that match case-sensitively,
    // giving "*.png *.PNG *.jpg *.JPG" and so on. The filter only narrows the view; the chosen
    // files are still checked by decoding them.
    for (const char *extension : {"png", "jpg", "jpeg", "webp", "gif"}) {
        const QString lower = QString::fromLatin1(extension);
        patterns << QStringLiteral("*.") + lower << QStringLiteral("*.") + lower.toUpper();
    }
    return QStringLiteral("Images (") + patterns.join(u' ') + u')';
}

void ZidiFeedbackSheet::pickScreenshotsFromDisk()
{
    // One dialog at a time. The dialog deletes itself on closing, so this test relies on
    // m_fileDialog reading as null afterwards.
    if (m_submitting || m_fileDialog)
        return;
    setError(std::nullopt);
    refresh();
    auto *dialog = new QFileDialog(this, text("Choose Image…", "Görsel Seç…"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(fileDialogFilter());
    connect(dialog, &QFileDialog::filesSelected, this, &ZidiFeedbackSheet::addScreenshotFiles);
    m_fileDialog = dialog;
    // open() shows the dialog and returns at once. The choice arrives later through filesSelected,
    // and cancelling sends nothing, so the sheet stays as it is.
    dialog->open();
}

QString ZidiFeedbackSheet::mimeTypeForFile(const QString &fileName)
{
    // Only the last suffix counts and its case is ignored: "Shot.JPEG" gives image/jpeg and
    // "a.gif.webp" gives image/webp. Names with no listed suffix fall through to image/png.
    const QString extension = QFileInfo(fileName).suffix().toLower();
    if (extension == u"jpg" || extension == u"jpeg")
        return QStringLiteral("image/jpeg");
    if (extension == u"webp")
        return QStringLiteral("image/webp");
    if (extension == u"gif")
        return QStringLiteral("image/gif");
    return QStringLiteral("image/png");
}

// Takes the files one by one, so a bad one does not cost the good ones. An unusable file sets the
// error and the loop goes on, while a full list ends it. There is one message slot, so with
// several problems the last one is shown.
void ZidiFeedbackSheet::addScreenshotFiles(const QStringList &paths)
{
    if (m_submitting)
        return;
    setError(std::nullopt);
    bool added = false;
    for (const QString &path : paths) {
        // Tested again for each file because the list grows inside the loop. With room for one
        // more, the first good file is added and the next one stops here with the error.
        if (m_screenshots.size() > ZidiFeedbackService::maxScreenshots - 1) {
            setError(ZidiFeedbackError::tooManyScreenshots(ZidiFeedbackService::maxScreenshots).description());
            break;
        }
        const QString name = QFileInfo(path).fileName();
        const ZidiExpected<QByteArray, FileProblem> bytes = readScreenshotFile(path);
        // error() may be read only when there is no value, hence the order of the two tests. An
        // unreadable file passes by here and gets the same message as one that does not decode.
        if (!bytes && bytes.error() == FileProblem::tooLarge) {
            setError(ZidiFeedbackError::screenshotTooLarge(5).description());
            continue;
        }
        const std::optional<QImage> thumbnail = bytes ? thumbnailOf(*bytes) : std::nullopt;
        if (!thumbnail) {
            qCInfo(lcFeedbackSheet) << "Not an image that can be attached:" << name;
            setError(zidiText(name + QStringLiteral(" could not be read as an image."),
                              name + QStringLiteral(" görsel olarak okunamadı."), m_language));
            continue;
        }
        // The id is not assigned here. The thumbnail map, the tiles and removal all rely on a new
        // ZidiFeedbackScreenshot starting out with an id of its own.
        ZidiFeedbackScreenshot shot;
        shot.filename = name;
        shot.mimeType = mimeTypeForFile(name);
        shot.data = *bytes;
        m_thumbnails.insert(shot.id, *thumbnail);
        m_screenshots.append(shot);
        added = true;
    }
    // The tiles are rebuilt once after the loop and only if something was added; refresh() runs
    // either way because an error may have to be shown.
    if (added)
        rebuildTiles();
    refresh();
}

// Removes the entry from both containers, so the thumbnail map does not keep pictures of
// screenshots that are gone. An id that is no longer listed changes nothing.
void ZidiFeedbackSheet::removeScreenshot(const QUuid &id)
{
    if (m_submitting)
        return;
    m_screenshots.removeIf([&id](const ZidiFeedbackScreenshot &shot) { return shot.id == id; });
    m_thumbnails.remove(id);
    rebuildTiles();
    refresh();
}

void ZidiFeedbackSheet::submitFeedback()
{
    if (m_submitting)
        return;
    setError(std::nullopt);
    // Set before anything else happens, so a second click is turned away by the check above. Only
    // the result callback clears it again.
    m_submitting = true;
    ZidiFeedbackSubmission submission;
    submission.appName = m_appName;
    submission.version = m_version;
    submission.kind = m_kind;
    submission.email = m_email->text();
    submission.senderName = m_name->text();
    submission.subject = m_subject->text();
    submission.message = m_details->toPlainText();
    submission.screenshots = m_screenshots;
    submission.language = m_language;
    submission.baseURL = m_baseURL;
    // Locks the form and shows the sending state before submit() is called. In the other order, a
    // result delivered immediately would be followed by a refresh that belongs to the start of the
    // request.
    refresh();
    ZidiFeedbackService::submit(submission, m_network, this, [this](ZidiFeedbackResult result) {
        m_submitting = false;
        if (result) {
            m_receipt = result.value();
            // The receipt page has to be filled before the refresh() below reveals it. On failure
            // the fields are left untouched, so the user can correct the entry and send again.
            rebuildReceipt();
        } else {
            setError(result.error().description());
        }
        refresh();
    });
}

// Starts a new draft but keeps the email, the name and the chosen kind, so the same person need
// not enter them again. Clearing m_receipt first makes rebuildReceipt() empty its page and
// refresh() return to the composer.
void ZidiFeedbackSheet::sendAnotherNote()
{
    m_receipt.reset();
    m_subject->clear();
    m_details->clear();
    m_screenshots.clear();
    m_thumbnails.clear();
    setError(std::nullopt);
    rebuildTiles();
    rebuildReceipt();
    refresh();
}

// The order of the checks matters. A running request counts as something to lose. Once a receipt
// exists nothing does, although the fields still hold the sent text until sendAnotherNote() clears
// them. Otherwise a title, a message or a screenshot counts; spaces alone, the email, the name and
// the kind do not.
bool ZidiFeedbackSheet::wouldLoseInput() const
{
    if (m_submitting)
        return true;
    if (m_receipt)
        return false;
    return !m_subject->text().trimmed().isEmpty() || !m_details->toPlainText().trimmed().isEmpty()
        || !m_screenshots.isEmpty();
}

// The common path for the close button and Escape. It closes at once if nothing would be lost and
// asks first otherwise.
void ZidiFeedbackSheet::requestClose()
{
    if (!m_onClose)
        return;
    if (!wouldLoseInput()) {
        finish();
        return;
    }
    // Pressing Escape or the close button again must not stack a second question on the first. As
    // with the file dialog, the pointer has to read as null once the box has deleted itself.
    if (m_discardQuestion)
        return;
    auto *question = new QMessageBox(QMessageBox::Question, text("Discard this feedback?", "Bu geri bildirim silinsin mi?"),
                                     text("Discard this feedback?", "Bu geri bildirim silinsin mi?"),
                                     QMessageBox::NoButton, this);
    question->setTextFormat(Qt::PlainText);
    question->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *discard = question->addButton(text("Discard", "Sil"), QMessageBox::DestructiveRole);
    QPushButton *keep = question->addButton(text("Keep Editing", "Düzenlemeye Devam Et"), QMessageBox::RejectRole);
    // Keep Editing is both the default and the Escape button, so Return or Escape pressed in haste
    // leaves the draft alone; discarding takes a deliberate choice.
    question->setDefaultButton(keep);
    question->setEscapeButton(keep);
    connect(discard, &QAbstractButton::clicked, this, [this] { finish(); });
    m_discardQuestion = question;
    question->open();
}

// Tells the owner to close; hiding or deleting the sheet is up to the callback. The call is the
// last step here and in the functions that lead here, so no member is read after it. Keep it that
// way if the callback may destroy the sheet.
void ZidiFeedbackSheet::finish()
{
    if (m_onClose)
        m_onClose();
}
