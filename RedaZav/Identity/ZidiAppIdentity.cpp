/*
 * Translates between the suite's application identities and their text names, using one table of
 * slugs and a smaller one of aliases. Free-form names are first reduced to a slug, then looked up
 * among the aliases and finally among the slugs. Finding the running application is the same
 * lookup over a list of candidate names, where the earliest recognised one wins. The tables are
 * constant and no state is kept between calls, so a result depends only on the names given.
 */
#include "ZidiAppIdentity.h"

#include "ZidiBuildInfo.h"

#include "RedaZav/Foundation/ZidiEnumTable.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <iterator>

namespace {

// One row shape serves both tables: in identityTable a code has a single row, while in aliasTable
// the text is an extra name for a code that already has its slug there.
struct IdentityRow
{
    ZidiAppIdentity::Code kind;
    const char *rawValue; // the case name lowercased
};

// Rows follow the declaration order of Code. A new application needs its case and its row at the
// same position in both lists.
constexpr IdentityRow identityTable[] = {
    {ZidiAppIdentity::zidiFocus, "zidifocus"},
    {ZidiAppIdentity::zidiTask, "ziditask"},
    {ZidiAppIdentity::zidiNotes, "zidinotes"},
    {ZidiAppIdentity::zidiMail, "zidimail"},
    {ZidiAppIdentity::zidiCalendar, "zidicalendar"},
    {ZidiAppIdentity::zidiDocs, "zididocs"},
    {ZidiAppIdentity::zidiSheets, "zidisheets"},
    {ZidiAppIdentity::zidiSlides, "zidislides"},
    {ZidiAppIdentity::zidiClip, "zidiclip"},
    {ZidiAppIdentity::zidiSnippets, "zidisnippets"},
    {ZidiAppIdentity::zidiTodo, "ziditodo"},
    {ZidiAppIdentity::zidiTimer, "ziditimer"},
    {ZidiAppIdentity::zidiHabit, "zidihabit"},
    {ZidiAppIdentity::zidiJournal, "zidijournal"},
    {ZidiAppIdentity::zidiReader, "zidireader"},
    {ZidiAppIdentity::zidiBooks, "zidibooks"},
    {ZidiAppIdentity::zidiContacts, "zidicontacts"},
    {ZidiAppIdentity::zidiPlanner, "zidiplanner"},
    {ZidiAppIdentity::zidiKanban, "zidikanban"},
    {ZidiAppIdentity::zidiMindMap, "zidimindmap"},
    {ZidiAppIdentity::zidiForms, "zidiforms"},
    {ZidiAppIdentity::zidiInvoice, "zidiinvoice"},
    {ZidiAppIdentity::zidiBudget, "zidibudget"},
    {ZidiAppIdentity::zidiPdf, "zidipdf"},
    {ZidiAppIdentity::zidiScan, "zidiscan"},
    {ZidiAppIdentity::zidiTranslate, "ziditranslate"},
    {ZidiAppIdentity::zidiDraft, "zididraft"},
    {ZidiAppIdentity::zidiMusic, "zidimusic"},
    {ZidiAppIdentity::zidiMixer, "zidimixer"},
    {ZidiAppIdentity::zidiPhotos, "zidiphotos"},
    {ZidiAppIdentity::zidiPlayer, "zidiplayer"},
    {ZidiAppIdentity::vozoZodod, "vozozodod"},
    {ZidiAppIdentity::zidiPodcast, "zidipodcast"},
    {ZidiAppIdentity::zidiRadio, "zidiradio"},
    {ZidiAppIdentity::zidiCamera, "zidicamera"},
    {ZidiAppIdentity::zidiVideo, "zidivideo"},
    {ZidiAppIdentity::zidiRecorder, "zidirecorder"},
    {ZidiAppIdentity::zidiStudio, "zidistudio"},
    {ZidiAppIdentity::zidiPaint, "zidipaint"},
    {ZidiAppIdentity::zidiIcons, "zidiicons"},
    {ZidiAppIdentity::zidiFonts, "zidifonts"},
    {ZidiAppIdentity::zidiGif, "zidigif"},
    {ZidiAppIdentity::zidiEqualizer, "zidiequalizer"},
    {ZidiAppIdentity::zidiKill, "zidikill"},
    {ZidiAppIdentity::zidiRAM, "zidiram"},
    {ZidiAppIdentity::zidiPulse, "zidipulse"},
    {ZidiAppIdentity::zidiDisk, "zididisk"},
    {ZidiAppIdentity::zidiClean, "zidiclean"},
    {ZidiAppIdentity::zidiBattery, "zidibattery"},
    {ZidiAppIdentity::zidiNet, "zidinet"},
    {ZidiAppIdentity::zidiWifi, "zidiwifi"},
    {ZidiAppIdentity::zidiVPN, "zidivpn"},
    {ZidiAppIdentity::zidiFirewall, "zidifirewall"},
    {ZidiAppIdentity::zidiDNS, "zididns"},
    {ZidiAppIdentity::zidiPing, "zidiping"},
    {ZidiAppIdentity::zidiSpeed, "zidispeed"},
    {ZidiAppIdentity::zidiShare, "zidishare"},
    {ZidiAppIdentity::zidiSync, "zidisync"},
    {ZidiAppIdentity::zidiBackup, "zidibackup"},
    {ZidiAppIdentity::zidiVault, "zidivault"},
    {ZidiAppIdentity::zidiKeys, "zidikeys"},
    {ZidiAppIdentity::zidiShield, "zidishield"},
    {ZidiAppIdentity::zidiUpdate, "zidiupdate"},
    {ZidiAppIdentity::zidiLauncher, "zidilauncher"},
    {ZidiAppIdentity::zidiWindows, "zidiwindows"},
    {ZidiAppIdentity::zidiDock, "zididock"},
    {ZidiAppIdentity::zidiMenuBar, "zidimenubar"},
    {ZidiAppIdentity::zidiShell, "zidishell"},
    {ZidiAppIdentity::zidiLogs, "zidilogs"},
    {ZidiAppIdentity::zidiPorts, "zidiports"},
    {ZidiAppIdentity::zidiServer, "zidiserver"},
    {ZidiAppIdentity::zidiCloud, "zidicloud"},
    {ZidiAppIdentity::zidiHub, "zidihub"},
    {ZidiAppIdentity::zidiFan, "zidifan"},
    {ZidiAppIdentity::zidiTemp, "ziditemp"},
    {ZidiAppIdentity::zidiUSB, "zidiusb"},
};
// Stops the build when a case is added without a row, or the reverse. It compares only the totals,
// so the order and the spelling of the slugs have to be kept right by hand.
static_assert(std::size(identityTable) == ZidiAppIdentity::count);

// Former or informal names of some apps.
constexpr IdentityRow aliasTable[] = {
    {ZidiAppIdentity::memory, "zidimemory"},
    {ZidiAppIdentity::zidiKill, "zidiprocess"},
    {ZidiAppIdentity::zidiPulse, "zidimonitor"},
    {ZidiAppIdentity::zidiMixer, "zidiaudiomixer"},
    {ZidiAppIdentity::zidiClean, "zidicleaner"},
};

} // namespace

QString ZidiAppIdentity::rawValue() const
{
    return QLatin1String(ZidiEnumTable::row(identityTable, m_code).rawValue);
}

// Aliases are not consulted here: "zidimemory" is understood by resolve() alone, and rawValue()
// gives "zidiram" for that application.
std::optional<ZidiAppIdentity> ZidiAppIdentity::fromRawValue(QStringView slug)
{
    return ZidiEnumTable::fromRawValue(identityTable, slug);
}

QList<ZidiAppIdentity> ZidiAppIdentity::allCases()
{
    return ZidiEnumTable::allCases<ZidiAppIdentity>(identityTable);
}

QString ZidiAppIdentity::slugOf(const QString &name)
{
    QString slug;
    // Going through UCS-4 lets a character outside the basic plane, stored as two UTF-16 units, be
    // classified as one; unit by unit, its halves would count as neither letter nor digit and be
    // dropped. "Zidi Mind-Map" becomes "zidimindmap": the space and the hyphen go, and the case is
    // folded beforehand.
    for (const char32_t c : name.toLower().toUcs4()) {
        if (QChar::isLetterOrNumber(c) || QChar::isMark(c))
            slug += QChar::fromUcs4(c);
    }
    return slug;
}

std::optional<ZidiAppIdentity> ZidiAppIdentity::resolve(const QString &name)
{
    // Skipping empty parts makes a trailing dot harmless: "org.example.ZidiNotes." still ends in
    // "ZidiNotes", hence the slug "zidinotes". A name made of dots alone leaves no pieces, and
    // constLast() must not be called on an empty list, so the whole name is used then.
    const QStringList pieces = name.split(u'.', Qt::SkipEmptyParts);
    const QString slug = slugOf(pieces.isEmpty() ? name : pieces.constLast());
    // "Zidi Audio Mixer" becomes "zidiaudiomixer" and yields zidiMixer here. No alias is also a
    // slug at present, so the order of the two lookups changes nothing; an alias added with the
    // spelling of a slug would hide that slug.
    if (const auto alias = ZidiEnumTable::fromRawValue(aliasTable, slug))
        return ZidiAppIdentity(*alias);
    return fromRawValue(slug);
}

// The order of the names is their priority: the search stops at the first match, even if a later
// name would give another identity. An empty list gives nothing.
std::optional<ZidiAppIdentity> ZidiAppIdentity::resolveFirst(const QStringList &names)
{
    for (const QString &name : names) {
        if (const std::optional<ZidiAppIdentity> identity = resolve(name))
            return identity;
    }
    return std::nullopt;
}

std::optional<ZidiAppIdentity> ZidiAppIdentity::current()
{
    // ZIDI_APP_NAME has to expand to a string literal, as QStringLiteral takes nothing else.
    const QString appName = QStringLiteral(ZIDI_APP_NAME);
    // All four candidates are built before the first is tried. Since resolve() looks only at the
    // last dotted piece, the reverse-DNS prefix plays no part in the match once a name follows it.
    // The last candidate follows the Linux link to the running executable and keeps what comes
    // after the final slash, so "/usr/bin/zidinotes" gives "zidinotes" whatever the application
    // calls itself.
    return resolveFirst({QStringLiteral("com.zezuvaded.") + appName.toLower(),
                         QCoreApplication::applicationName(), appName,
                         QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', -1)});
}
