#include "ZidiVisionServices.h"

#include "RedaZav/Vision/ZidiVisionImage_p.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

Q_LOGGING_CATEGORY(lcVision, "vozozodod.vision")

namespace {

// Interface language (primary subtag, or the script for Chinese) to the
// recogniser's language; the Debian package is tesseract-ocr- plus the
// name with '_' as '-'.
struct LanguageRow
{
    const char *code;
    const char *tesseract;
};

constexpr LanguageRow kLanguages[] = {
    {"ar", "ara"}, {"az", "aze"}, {"bg", "bul"}, {"ca", "cat"}, {"cs", "ces"}, {"da", "dan"}, {"de", "deu"},
    {"el", "ell"}, {"en", "eng"}, {"es", "spa"}, {"fa", "fas"}, {"fi", "fin"}, {"fr", "fra"}, {"he", "heb"},
    {"hi", "hin"}, {"hr", "hrv"}, {"hu", "hun"}, {"id", "ind"}, {"it", "ita"}, {"ja", "jpn"}, {"ko", "kor"},
    {"ms", "msa"}, {"nb", "nor"}, {"nl", "nld"}, {"no", "nor"}, {"pl", "pol"}, {"pt", "por"}, {"ro", "ron"},
    {"ru", "rus"}, {"sk", "slk"}, {"sl", "slv"}, {"sr", "srp"}, {"sv", "swe"}, {"th", "tha"}, {"tr", "tur"},
    {"uk", "ukr"}, {"vi", "vie"}, {"zh-hans", "chi_sim"}, {"zh-hant", "chi_tra"},
};

QString packageFor(const QString &tesseractName)
{
    return QStringLiteral("tesseract-ocr-") + QString(tesseractName).replace(u'_', u'-');
}

// Every supported language with its data file in `dataDirectory`, English
// first (the recogniser leans on the first it is given).
QStringList installedLanguages(const QString &dataDirectory)
{
    QStringList names;
    const QDir directory(dataDirectory);
    for (const LanguageRow &row : kLanguages) {
        const QString name = QString::fromLatin1(row.tesseract);
        if (!names.contains(name) && QFileInfo(directory.filePath(name + QStringLiteral(".traineddata"))).isFile())
            names << name;
    }
    if (names.removeAll(QStringLiteral("eng")) > 0)
        names.prepend(QStringLiteral("eng"));
    return names;
}

// Light text on a dark ground (a dark theme's screenshot): the recogniser
// reads dark on light, and its own retry of inverted lines runs only at the
// accurate level and only on lines it already doubts. The ground is what
// most of the picture shows.
bool hasDarkBackground(const QImage &gray)
{
    std::array<qint64, 256> histogram{};
    for (int y = 0; y < gray.height(); ++y) {
        const uchar *row = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            ++histogram[row[x]];
    }
    const qint64 half = qint64(gray.width()) * gray.height() / 2;
    qint64 seen = 0;
    for (int level = 0; level < 256; ++level) {
        seen += histogram[size_t(level)];
        if (seen > half)
            return level < 128;
    }
    return false;
}

// A screenshot's resolution, unless the picture says otherwise: without one
// the recogniser guesses and reports its guess on standard error.
int sourceResolution(const QImage &image)
{
    const int dpi = qRound(image.dotsPerMeterX() * 0.0254);
    return dpi >= 70 && dpi <= 2400 ? dpi : 96;
}

struct Pass
{
    std::optional<ZidiOCRResult> result;
    QString error;
};

// One recognition pass with a recogniser of its own.
Pass recognise(const QImage &gray, int resolution, const QString &dataDirectory, const QString &languages,
               bool accurate)
{
    Pass pass;
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    const QByteArray dir = QFile::encodeName(dataDirectory);
    const QByteArray names = languages.toUtf8();
    if (api->Init(dir.constData(), names.constData(), tesseract::OEM_LSTM_ONLY) != 0) {
        pass.error = QStringLiteral("could not load ") + languages;
        return pass;
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    // The fast level does not try each doubtful line again inverted.
    if (!accurate)
        api->SetVariable("tessedit_do_invert", "0");
    api->SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    api->SetSourceResolution(resolution);
    if (api->Recognize(nullptr) != 0) {
        pass.error = QStringLiteral("the page could not be read");
        api->End();
        return pass;
    }
    ZidiOCRResult result;
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    const double width = gray.width();
    const double height = gray.height();
    if (it) {
        do {
            std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!raw)
                continue;
            QString text = QString::fromUtf8(raw.get());
            while (text.endsWith(u'\n') || text.endsWith(u'\r'))
                text.chop(1);
            if (text.trimmed().isEmpty())
                continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                continue;
            ZidiOCRLine line;
            line.text = text;
            // Normalised, origin at the lower left.
            line.boundingBox = QRectF(left / width, 1.0 - bottom / height, (right - left) / width, (bottom - top) / height);
            line.confidence = std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
            result.lines.append(line);
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    it.reset();
    api->End();
    pass.result = std::move(result);
    return pass;
}

cv::Mat matOf(const QImage &gray)
{
    // A view of the QImage's bytes; the caller keeps the image alive.
    return cv::Mat(gray.height(), gray.width(), CV_8UC1, const_cast<uchar *>(gray.constBits()), size_t(gray.bytesPerLine()));
}

} // namespace

namespace ZidiVisionServices {

std::optional<QString> recognitionLanguage(const QString &code)
{
    QString key = code.trimmed().toLower().replace(u'_', u'-');
    if (key.startsWith(QStringLiteral("zh"))) {
        // Traditional script for Taiwan, Hong Kong and Macau, else simplified.
        const bool traditional = key.contains(QStringLiteral("hant")) || key.endsWith(QStringLiteral("-tw"))
            || key.endsWith(QStringLiteral("-hk")) || key.endsWith(QStringLiteral("-mo"));
        key = traditional ? QStringLiteral("zh-hant") : QStringLiteral("zh-hans");
    } else {
        key = key.section(u'-', 0, 0);
    }
    for (const LanguageRow &row : kLanguages) {
        if (key == QLatin1String(row.code))
            return QString::fromLatin1(row.tesseract);
    }
    return std::nullopt;
}

QString languageDataDirectory()
{
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty())
        return prefix;
    for (const char *candidate : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                                  "/usr/share/tessdata"}) {
        if (QFileInfo(QString::fromLatin1(candidate)).isDir())
            return QString::fromLatin1(candidate);
    }
    return QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");
}

ZidiExpected<ZidiOCRResult, ZidiVisionError> recognizeText(const QImage &image, const QStringList &languages,
                                                           bool accurate)
{
    ZidiExpected<QImage, ZidiVisionError> gray = ZidiVisionImage::grayscale(image);
    if (!gray)
        return zidiUnexpected(gray.error());
    // Every language is checked before the recogniser starts: a missing
    // file would otherwise end in a message on stderr and a bare failure.
    const QString dataDirectory = languageDataDirectory();
    QStringList names;
    // None given: the text may be in any language that is installed.
    if (languages.isEmpty())
        names = installedLanguages(dataDirectory);
    const QStringList codes = languages.isEmpty() && names.isEmpty() ? QStringList{QStringLiteral("en")} : languages;
    for (const QString &code : codes) {
        const std::optional<QString> name = recognitionLanguage(code);
        if (!name)
            return zidiUnexpected(ZidiVisionError{ZidiVisionError::Kind::languageUnsupported, code, {}});
        if (!QFileInfo(QDir(dataDirectory).filePath(*name + QStringLiteral(".traineddata"))).isFile())
            return zidiUnexpected(ZidiVisionError{ZidiVisionError::Kind::languageUnavailable, code, packageFor(*name)});
        if (!names.contains(*name))
            names << *name;
    }
    // Nothing can be written in a picture this small.
    if (gray->width() < 3 || gray->height() < 3)
        return ZidiOCRResult{};

    if (hasDarkBackground(*gray))
        gray->invertPixels();
    const int resolution = sourceResolution(image);
    const QString joined = names.join(u'+');
    Pass pass = recognise(*gray, resolution, dataDirectory, joined, accurate);
    if (!pass.result && accurate) {
        qCInfo(lcVision) << "Accurate recognition failed, trying the fast level:" << pass.error;
        pass = recognise(*gray, resolution, dataDirectory, joined, false);
    }
    if (!pass.result)
        return zidiUnexpected(ZidiVisionError{ZidiVisionError::Kind::recognitionFailed, pass.error, {}});
    return *pass.result;
}

ZidiExpected<ZidiFeaturePrint, ZidiVisionError> featurePrint(const QImage &image)
{
    const ZidiExpected<QImage, ZidiVisionError> gray = ZidiVisionImage::grayscale(image);
    if (!gray)
        return zidiUnexpected(gray.error());
    cv::Mat small;
    cv::resize(matOf(*gray), small, cv::Size(32, 32), 0, 0, cv::INTER_AREA);
    cv::Mat real;
    small.convertTo(real, CV_32F);
    cv::Mat frequencies;
    cv::dct(real, frequencies);
    std::vector<float> low;
    low.reserve(64);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x)
            low.push_back(frequencies.at<float>(y, x));
    }
    // The median of the 63 AC terms; the DC term (overall brightness) is
    // left out of it so that a brighter copy keeps its print.
    std::vector<float> ac(low.begin() + 1, low.end());
    std::nth_element(ac.begin(), ac.begin() + 31, ac.end());
    const float median = ac[31];
    quint64 bits = 0;
    for (int i = 0; i < 64; ++i) {
        if (low[size_t(i)] > median)
            bits |= quint64(1) << i;
    }
    return ZidiFeaturePrint(bits);
}

ZidiExpected<QPointF, ZidiVisionError> translationalOffset(const QImage &from, const QImage &to)
{
    const ZidiExpected<QImage, ZidiVisionError> a = ZidiVisionImage::grayscale(from);
    if (!a)
        return zidiUnexpected(a.error());
    const ZidiExpected<QImage, ZidiVisionError> b = ZidiVisionImage::grayscale(to);
    if (!b)
        return zidiUnexpected(b.error());
    const int width = std::max(a->width(), b->width());
    const int height = std::max(a->height(), b->height());
    if (width < 2 || height < 2)
        return QPointF(0, 0);

    auto prepared = [width, height](const QImage &gray) {
        cv::Mat wide;
        cv::copyMakeBorder(matOf(gray), wide, 0, height - gray.height(), 0, width - gray.width(), cv::BORDER_REPLICATE);
        cv::Mat real;
        wide.convertTo(real, CV_32F);
        return real;
    };
    const cv::Mat first = prepared(*a);
    const cv::Mat second = prepared(*b);
    // Without texture every shift fits equally well: the answer would be noise.
    cv::Scalar mean, deviationA, deviationB;
    cv::meanStdDev(first, mean, deviationA);
    cv::meanStdDev(second, mean, deviationB);
    if (deviationA[0] < 0.5 || deviationB[0] < 0.5)
        return QPointF(0, 0);

    cv::Mat window;
    cv::createHanningWindow(window, first.size(), CV_32F);
    const cv::Point2d shift = cv::phaseCorrelate(first, second, window);
    if (!std::isfinite(shift.x) || !std::isfinite(shift.y))
        return QPointF(0, 0);
    // phaseCorrelate gives where `to`'s content went (y down); the answer is
    // the way back, with y up.
    return QPointF(-shift.x, shift.y);
}

} // namespace ZidiVisionServices
