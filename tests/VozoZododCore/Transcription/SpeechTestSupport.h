#pragma once

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

namespace SpeechTest {

// How long a test waits for a session's final text: PocketSphinx decoding on
// a machine with every core busy, other speech tests beside it. More than
// the 60 s limit the accuracy cases give the session, so that limit, not the
// wait, is what a lagging decoder meets.
constexpr int finalTextWaitMs = 120000;

inline QStringList words(const QString &text)
{
    return text.toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts);
}

// Share of the expected words that the recognised text contains.
inline double sharedWordRatio(const QString &expected, const QString &recognised)
{
    const QStringList wanted = words(expected);
    const QStringList gotList = words(recognised);
    const QSet<QString> got(gotList.begin(), gotList.end());
    qsizetype hits = 0;
    for (const QString &w : wanted)
        hits += got.contains(w);
    return wanted.isEmpty() ? 1.0 : double(hits) / double(wanted.size());
}

// Decoder markers that must never reach the user.
inline bool hasDecoderMarkers(const QString &text)
{
    static const QRegularExpression markers(QStringLiteral(R"(<|>|\[|\]|\(\d+\)|\+\+)"));
    return markers.match(text).hasMatch();
}

} // namespace SpeechTest
