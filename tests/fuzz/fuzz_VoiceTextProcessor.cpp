// The text pipeline and the meeting exports on arbitrary text (lone
// surrogates included): no crash, no sanitizer report, and the hand-written
// fast paths give exactly what their ICU patterns give.
//
// Input: one flag byte, then the text, as UTF-8 or as raw UTF-16 units. Parts
// after U+0001 are dictionary entries, "spoken" U+0002 "replacement".
#include "VozoZododCore/TextProcessing/VoiceRegex.h"
#include "VozoZododCore/TextProcessing/VoiceTextProcessor.h"
#include "VozoZododCore/TextProcessing/VoiceTextProcessor_p.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

QString decodeText(const uint8_t *data, size_t size, bool utf16)
{
    if (!utf16)
        return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data, (size / 2) * 2);
    return text;
}

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 8192)
        return 0;
    const uint8_t flags = data[0];
    const QString input = decodeText(data + 1, size - 1, flags & 0x80);
    const QStringList parts = input.split(QChar(1));
    const QString &text = parts.first();

    QList<DictionaryReplacement> dictionary;
    for (qsizetype i = 1; i < parts.size() && i <= 2; ++i) {
        const QStringList pair = parts[i].split(QChar(2));
        dictionary.append({QUuid(), pair.first(), pair.value(1), bool(flags & (0x20 << (i - 1)))});
    }

    const auto language = static_cast<VoiceLanguageMode>(flags % 3);
    const auto mode = static_cast<TextPolishMode>((flags / 3) % 5);
    VoiceTextProcessor::process(text, language, mode, flags & 0x10, dictionary);

    require(VoiceTextProcessor::applyDictionary(dictionary, text)
            == VoiceTextProcessor::detail::applyDictionaryByPatterns(dictionary, text));

    static const VoiceRegex orphans(uR"((?:^|\n)\s*[,;]+\s*)");
    require(VoiceTextProcessor::detail::replaceOrphansAtLineStarts(text) == orphans.replaceAll(text, u"\n"));

    const QString normalized = VoiceTextProcessor::normalizeSpacingAndPunctuation(text, flags & 0x08);
    const QString capitalized = VoiceTextProcessor::applySmartCapitalization(normalized, flags & 0x04);
    for (const QString &sentence : VoiceTextProcessor::detail::splitIntoSentences(capitalized))
        require(!sentence.isEmpty() && !sentence.contains(u'\n'));

    // The text's lines as a meeting, with times taken from the input bytes.
    MeetingSession meeting{QUuid(), text.left(40), QDateTime::fromSecsSinceEpoch(qint64(flags) * 86400, Qt::UTC),
                           std::nullopt, {}, text, {}, std::nullopt};
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size() && i < 64; ++i) {
        double start = 0;
        double end = 0;
        const size_t offset = 1 + size_t(i) * 16;
        if (offset + 16 <= size) {
            std::memcpy(&start, data + offset, sizeof start);
            std::memcpy(&end, data + offset + 8, sizeof end);
        }
        meeting.segments.append({QUuid(), start, end, static_cast<MeetingSpeaker>(i % 3), lines[i]});
    }
    const OfflineMeetingSummary summary = VoiceTextProcessor::generateOfflineMeetingSummary(meeting.segments, language);
    require(summary.actionItems.size() <= 8);
    meeting.actionItems = summary.actionItems;
    VoiceTextProcessor::exportMarkdown(meeting, ZidiLanguage(flags & 1 ? ZidiLanguage::tr : ZidiLanguage::en));
    VoiceTextProcessor::exportSRT(meeting, flags & 2, ZidiLanguage(ZidiLanguage::en));
    return 0;
}
