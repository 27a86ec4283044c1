/*
 * Implements the strict JSON reader and writer behind the suite's documents, a guarded file read
 * and text comparison by canonical equivalence. Getters and setters do not report errors one at a
 * time: a failure clears m_ok, which nothing here sets back, and work goes on. A reader's results
 * therefore count only once ok() has been checked after the last getter, while a writer withholds
 * its output by itself. Required getters go through required(), the optional ones ask has() first.
 */
#include "ZidiSuiteDocument.h"

#include "RedaZav/Foundation/ZidiJson.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSuiteDocument, "vozozodod.suite.document")

std::optional<QJsonObject> ZidiSuiteDocumentReader::parseObject(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

bool ZidiSuiteDocumentReader::has(const QString &key) const
{
    const auto found = m_object.constFind(key);
    // Null counts as missing, which is why the optional getters return nothing for it and
    // required() fails on it.
    return found != m_object.constEnd() && !found->isNull() && !found->isUndefined();
}

std::optional<QJsonValue> ZidiSuiteDocumentReader::required(const QString &key)
{
    if (!has(key)) {
        m_ok = false;
        return std::nullopt;
    }
    return m_object.value(key);
}

QString ZidiSuiteDocumentReader::text(const QString &key)
{
    const std::optional<QJsonValue> value = required(key);
    // A wrong type fails the document but the getter still returns: toString() on a non-string
    // gives an empty string, so the result alone cannot tell "" from an error.
    if (value && !value->isString())
        m_ok = false;
    return value ? value->toString() : QString();
}

std::optional<QString> ZidiSuiteDocumentReader::optionalText(const QString &key)
{
    if (!has(key))
        return std::nullopt;
    return text(key);
}

bool ZidiSuiteDocumentReader::boolean(const QString &key)
{
    const std::optional<QJsonValue> value = required(key);
    if (value && !value->isBool())
        m_ok = false;
    return value && value->toBool();
}

qint64 ZidiSuiteDocumentReader::integer(const QString &key, qint64 minimum, qint64 maximum)
{
    const std::optional<QJsonValue> value = required(key);
    if (!value)
        return 0;
    // The limits are applied by wholeNumber; a refused value comes back as 0, which is also a
    // valid number, so only ok() tells them apart.
    const std::optional<qint64> number = ZidiJson::wholeNumber(*value, minimum, maximum);
    if (!number)
        m_ok = false;
    return number.value_or(0);
}

std::optional<qint64> ZidiSuiteDocumentReader::optionalInteger(const QString &key)
{
    if (!has(key))
        return std::nullopt;
    return integer(key);
}

qint32 ZidiSuiteDocumentReader::int32(const QString &key)
{
    // The narrowing loses nothing: integer() returns a number within these limits, or 0 after a
    // failure. 2147483648 is one too many and fails.
    return qint32(integer(key, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

double ZidiSuiteDocumentReader::number(const QString &key)
{
    const std::optional<QJsonValue> value = required(key);
    if (value && !value->isDouble())
        m_ok = false;
    return value ? value->toDouble() : 0.0;
}

std::optional<double> ZidiSuiteDocumentReader::optionalNumber(const QString &key)
{
    if (!has(key))
        return std::nullopt;
    return number(key);
}

float ZidiSuiteDocumentReader::float32(const QString &key)
{
    const double value = number(key);
    // Checked before the cast, since converting a double beyond float's range is undefined
    // behaviour. 1e39 fails here (the largest float is about 3.4e38), while 0.1 passes and is
    // merely rounded.
    if (std::fabs(value) > double(std::numeric_limits<float>::max())) {
        m_ok = false;
        return 0.0f;
    }
    return float(value);
}

QDateTime ZidiSuiteDocumentReader::date(const QString &key)
{
    const QString value = text(key);
    // m_ok covers the whole document, so a failure on an earlier key also skips parsing here; the
    // document is lost already.
    if (!m_ok)
        return {};
    const std::optional<QDateTime> parsed = ZidiJson::dateFromWholeSecondString(value);
    if (!parsed)
        m_ok = false;
    return parsed.value_or(QDateTime());
}

QStringList ZidiSuiteDocumentReader::textList(const QString &key)
{
    QStringList list;
    const QJsonArray values = array(key);
    for (const QJsonValue &value : values) {
        // One bad element discards the list: ["a", 1, "b"] returns an empty list with ok() false,
        // whereas [] returns an empty list and leaves ok() as it was.
        if (!value.isString()) {
            m_ok = false;
            return {};
        }
        list << value.toString();
    }
    return list;
}

QList<qint32> ZidiSuiteDocumentReader::int32List(const QString &key)
{
    QList<qint32> list;
    const QJsonArray values = array(key);
    for (const QJsonValue &value : values) {
        const std::optional<qint64> number =
            ZidiJson::wholeNumber(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
        if (!number) {
            m_ok = false;
            return {};
        }
        list << qint32(*number);
    }
    return list;
}

QJsonArray ZidiSuiteDocumentReader::array(const QString &key)
{
    const std::optional<QJsonValue> value = required(key);
    if (value && !value->isArray())
        m_ok = false;
    return value ? value->toArray() : QJsonArray();
}

std::optional<QJsonObject> ZidiSuiteDocumentReader::optionalObject(const QString &key)
{
    if (!has(key))
        return std::nullopt;
    const QJsonValue value = m_object.value(key);
    if (!value.isObject()) {
        m_ok = false;
        return std::nullopt;
    }
    return value.toObject();
}

void ZidiSuiteDocumentWriter::optionalText(const QString &key, const std::optional<QString> &value)
{
    if (value)
        text(key, *value);
}

void ZidiSuiteDocumentWriter::optionalInteger(const QString &key, const std::optional<qint64> &value)
{
    if (value)
        integer(key, *value);
}

void ZidiSuiteDocumentWriter::number(const QString &key, double value)
{
    // JSON has no NaN or infinity; a writer that put null there would make
    // every strict reader drop the whole document.
    if (!std::isfinite(value))
        m_ok = false;
    // A non-finite value still goes through this insert, but document() and encoded() give nothing
    // once m_ok is false.
    m_object.insert(key, value);
}

void ZidiSuiteDocumentWriter::optionalNumber(const QString &key, const std::optional<double> &value)
{
    if (value)
        number(key, *value);
}

void ZidiSuiteDocumentWriter::date(const QString &key, const QDateTime &value)
{
    if (!value.isValid())
        m_ok = false;
    m_object.insert(key, ZidiJson::wholeSecondDateString(value));
}

void ZidiSuiteDocumentWriter::textList(const QString &key, const QStringList &value)
{
    m_object.insert(key, QJsonArray::fromStringList(value));
}

void ZidiSuiteDocumentWriter::int32List(const QString &key, const QList<qint32> &value)
{
    QJsonArray values;
    for (const qint32 number : value)
        values.append(qint64(number));
    m_object.insert(key, values);
}

void ZidiSuiteDocumentWriter::object(const QString &key, const std::optional<QJsonObject> &value)
{
    if (value)
        m_object.insert(key, *value);
}

std::optional<QJsonObject> ZidiSuiteDocumentWriter::document() const
{
    if (!m_ok)
        return std::nullopt;
    return m_object;
}

std::optional<QByteArray> ZidiSuiteDocumentWriter::encoded() const
{
    if (!m_ok)
        return std::nullopt;
    return ZidiJson::encodeCompact(m_object);
}

bool zidiCanonicallyEqual(const QString &a, const QString &b)
{
    // Exact equality is tried first, as it spares two normalizations when the texts are identical.
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool zidiCanonicallyEqual(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Both are present or both absent by now. Absent and empty text differ: nullopt against "" was
    // refused above.
    return !a || zidiCanonicallyEqual(*a, *b);
}

bool zidiCanonicallyEqual(const QStringList &a, const QStringList &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!zidiCanonicallyEqual(a[i], b[i]))
            return false;
    }
    return true;
}

std::optional<QByteArray> zidiReadSuiteFile(const QString &path, qint64 limit, bool ownOnly)
{
    const QByteArray encoded = QFile::encodeName(path);
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, and
    // O_NONBLOCK keeps it from waiting for a writer when the path is a FIFO, which the S_ISREG
    // test then turns away.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info{};
    // Asking the descriptor rather than the path ties the checks to the very file that is read,
    // even if the path is replaced meanwhile.
    const bool described = ::fstat(fd, &info) == 0;
    if (!described || !S_ISREG(info.st_mode) || (ownOnly && info.st_uid != ::getuid()) || info.st_size > limit) {
        if (described && S_ISREG(info.st_mode))
            qCWarning(lcSuiteDocument) << "Not reading" << path << "(owner" << info.st_uid << "size" << info.st_size
                                       << ")";
        ::close(fd);
        return std::nullopt;
    }
    // The buffer is sized once, so bytes appended after fstat are not read and the limit still
    // holds.
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        // read() returns 0 at the end of the file, which comes early if the file has shrunk since
        // fstat; without the break the loop would never end.
        if (got <= 0)
            break;
        filled += got;
    }
    ::close(fd);
    // Cuts off the part of the uninitialized buffer that was never filled: if a 100-byte file
    // shrank to 60 bytes before the read, 60 are returned.
    bytes.truncate(filled);
    return bytes;
}
