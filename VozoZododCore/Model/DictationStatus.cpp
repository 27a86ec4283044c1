/*
 * Answers from one table whether a dictation is under way and which caption it shows in the
 * interface's language. The caption has exceptions that are tried before the table, and their
 * order decides which text wins.
 */
#include "DictationStatus.h"

#include "RedaZav/Foundation/ZidiEnumTable.h"
#include "RedaZav/Localization/ZidiText.h"

namespace {

struct KindRow
{
    DictationStatus::Kind kind;
    // Listening, transcribing or polishing.
    bool active;
    const char *english;
    const char *turkish;
};

// Never stored, so no raw values. An error shows its own message instead of a caption.
constexpr KindRow kindTable[] = {
    {DictationStatus::Kind::idle, false, "Ready", "Hazır"},
    {DictationStatus::Kind::listening, true, "Listening…", "Dinleniyor…"},
    {DictationStatus::Kind::transcribing, true, "Transcribing…", "Çözümleniyor…"},
    {DictationStatus::Kind::polishing, true, "Polishing…", "Düzenleniyor…"},
    {DictationStatus::Kind::injected, false, "Inserted", "Yazıldı"},
    {DictationStatus::Kind::error, false, nullptr, nullptr},
};

} // namespace

bool DictationStatus::isActive() const
{
    return ZidiEnumTable::row(kindTable, m_kind).active;
}

QString DictationStatus::label(ZidiLanguage uiLanguage) const
{
    // This must come first: the error row's captions are null, so the table lookup would have no
    // text to give.
    if (m_kind == Kind::error)
        return m_message;
    // Either flag replaces the caption of whatever kind is set; with both set, this one wins.
    if (m_copiedToClipboardOnly)
        return zidiText(QStringLiteral("Copied to clipboard"), QStringLiteral("Panoya kopyalandı"), uiLanguage);
    if (m_waitingForPreviousClipboard)
        return zidiText(QStringLiteral("Keeping your clipboard…"), QStringLiteral("Panonuz korunuyor…"), uiLanguage);
    const KindRow &row = ZidiEnumTable::row(kindTable, m_kind);
    return zidiText(QString::fromUtf8(row.english), QString::fromUtf8(row.turkish), uiLanguage);
}
