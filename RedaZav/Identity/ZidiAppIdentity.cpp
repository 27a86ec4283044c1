#include "ZidiAppIdentity.h"

#include "ZidiBuildInfo.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <utility>

namespace {

// Case names in declaration order; the slug is the lowercased name.
constexpr const char *s_names[ZidiAppIdentity::count] = {
    "zidiFocus", "zidiTask", "zidiNotes", "zidiMail", "zidiCalendar", "zidiDocs", "zidiSheets", "zidiSlides",
    "zidiClip", "zidiSnippets", "zidiTodo", "zidiTimer", "zidiHabit", "zidiJournal", "zidiReader", "zidiBooks",
    "zidiContacts", "zidiPlanner", "zidiKanban", "zidiMindMap", "zidiForms", "zidiInvoice", "zidiBudget", "zidiPdf",
    "zidiScan", "zidiTranslate", "zidiDraft",
    "zidiMusic", "zidiMixer", "zidiPhotos", "zidiPlayer", "vozoZodod", "zidiPodcast", "zidiRadio", "zidiCamera",
    "zidiVideo", "zidiRecorder", "zidiStudio", "zidiPaint", "zidiIcons", "zidiFonts", "zidiGif", "zidiEqualizer",
    "zidiKill", "zidiRAM", "zidiPulse", "zidiDisk", "zidiClean", "zidiBattery", "zidiNet", "zidiWifi", "zidiVPN",
    "zidiFirewall", "zidiDNS", "zidiPing", "zidiSpeed", "zidiShare", "zidiSync", "zidiBackup", "zidiVault",
    "zidiKeys", "zidiShield", "zidiUpdate", "zidiLauncher", "zidiWindows", "zidiDock", "zidiMenuBar", "zidiShell",
    "zidiLogs", "zidiPorts", "zidiServer", "zidiCloud", "zidiHub", "zidiFan", "zidiTemp", "zidiUSB",
};

// Former or informal names of some apps.
const std::pair<const char *, ZidiAppIdentity::Code> s_aliases[] = {
    {"zidimemory", ZidiAppIdentity::memory},
    {"zidiprocess", ZidiAppIdentity::zidiKill},
    {"zidimonitor", ZidiAppIdentity::zidiPulse},
    {"zidiaudiomixer", ZidiAppIdentity::zidiMixer},
    {"zidicleaner", ZidiAppIdentity::zidiClean},
};

QString lettersAndDigits(const QString &text)
{
    QString kept;
    for (const char32_t ucs4 : text.toUcs4()) {
        const auto category = QChar::category(ucs4);
        const bool alphanumeric = QChar::isLetterOrNumber(ucs4) || category == QChar::Mark_NonSpacing
            || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing;
        if (alphanumeric)
            kept.append(QChar::fromUcs4(ucs4));
    }
    return kept;
}

} // namespace

QString ZidiAppIdentity::rawValue() const
{
    return QString::fromLatin1(s_names[m_code]).toLower();
}

std::optional<ZidiAppIdentity> ZidiAppIdentity::fromRawValue(QStringView slug)
{
    for (int i = 0; i < count; ++i) {
        const ZidiAppIdentity identity(static_cast<Code>(i));
        if (identity.rawValue() == slug)
            return identity;
    }
    return std::nullopt;
}

QList<ZidiAppIdentity> ZidiAppIdentity::allCases()
{
    QList<ZidiAppIdentity> cases;
    cases.reserve(count);
    for (int i = 0; i < count; ++i)
        cases.append(ZidiAppIdentity(static_cast<Code>(i)));
    return cases;
}

std::optional<ZidiAppIdentity> ZidiAppIdentity::resolve(const QString &name)
{
    const QStringList pieces = name.split(u'.', Qt::SkipEmptyParts);
    const QString slug = lettersAndDigits((pieces.isEmpty() ? name : pieces.constLast()).toLower());
    for (const auto &[alias, code] : s_aliases) {
        if (slug == QLatin1String(alias))
            return ZidiAppIdentity(code);
    }
    return fromRawValue(slug);
}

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
    const QString appName = QStringLiteral(ZIDI_APP_NAME);
    return resolveFirst({QStringLiteral("com.zezuvaded.") + appName.toLower(),
                         QCoreApplication::applicationName(), appName,
                         QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', -1)});
}
