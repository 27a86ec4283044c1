#pragma once

// What the dictation tests share about the spoken phrase.

#include "tests/support/ZidiSpeechFixtures.h"

#include <QString>
#include <QStringList>

#include <algorithm>

namespace DictationTest {

inline const QString phrase = QStringLiteral("please send the quarterly report today");

// The phrase spoken into `path` by Festival's HTS voice, which the recogniser
// hears word for word wherever the recording starts. Spoken by espeak-ng's
// voice it was heard with one right word ("Present that was early reports to
// date.") half the time and, now and then, with none.
inline bool makePhraseSpeech(const QString &path)
{
    return ZidiSpeechFixtures::makeNaturalSpeech(phrase, path);
}

// How long a test waits from the stop to the text in the field: a decoder
// loaded cold and decoding on a machine with every core busy (the app
// itself waits for a lagging recogniser as long as it gets on).
constexpr int recognitionWaitMs = 90000;

// Words of `heard` that begin with a word of `said` ("reported" counts for
// "report"), ignoring case and punctuation. PocketSphinx's general model may
// hear only part of a synthetic phrase, so the tests ask for some of its
// words, not all.
inline int sharedWords(const QString &heard, const QString &said)
{
    const auto words = [](const QString &text) {
        QString cleaned;
        for (const QChar c : text.toLower())
            cleaned += c.isLetter() ? c : QLatin1Char(' ');
        return cleaned.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    };
    const QStringList expected = words(said);
    int count = 0;
    for (const QString &word : words(heard))
        count += std::any_of(expected.begin(), expected.end(),
                             [&](const QString &spoken) { return spoken.size() > 3 && word.startsWith(spoken); });
    return count;
}

} // namespace DictationTest
