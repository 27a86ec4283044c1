#pragma once

#include <QString>

// Why a stored record or file could not be read. `path` names the place in
// the document ("[3].timestamp", "language"), empty for the whole document.
struct ModelDecodeError
{
    enum class Kind : unsigned char {
        notJson,      // not parseable as JSON (includes invalid UTF-8)
        tooLarge,     // larger than the reader accepts
        wrongType,    // a value of the wrong JSON type, null included
        missingKey,   // a required key is absent
        invalidValue, // right type, but no valid date, UUID, number or raw value
    };

    Kind kind = Kind::notJson;
    QString path;
    QString detail;

    QString description() const;

    // Places the error inside `parent`: "text" under "segments[2]" becomes
    // "segments[2].text".
    void nestUnder(const QString &parent) { path = path.isEmpty() ? parent : parent + u'.' + path; }
};
