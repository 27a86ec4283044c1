/*
 * Turns a virtual memory summary and a language into the look, icon, text and tooltip of a capsule
 * button. The constructor and both setters store their input and then call rebuild(), which works
 * out the shown parts anew from m_summary and m_language through title(), tint() and symbolName().
 * The tap handler is taken once, at construction.
 */
#include "ZidiVirtualMemoryHeaderPill.h"

#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteApp.h"

namespace {

// Shared by tint() and symbolName(), so that the violet tint and the drive icon follow one
// condition.
bool poolsActive(const ZidiVirtualMemorySummary &summary)
{
    return summary.isZidiRAMVirtualExpansionActive();
}

} // namespace

ZidiVirtualMemoryHeaderPill::ZidiVirtualMemoryHeaderPill(const ZidiVirtualMemorySummary &summary,
                                                         ZidiLanguage language, std::function<void()> onTap,
                                                         QWidget *parent)
    : ZidiTintedCapsule(QString(), QString(), Look{}, parent)
    , m_summary(summary)
    , m_language(language)
    , m_onTap(std::move(onTap))
{
    setFont(ZidiFont::monospaced(11, QFont::DemiBold));
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws std::bad_function_call, hence the test before each
        // call.
        if (m_onTap)
            m_onTap();
        else
            ZidiSuiteApp(ZidiSuiteApp::zidiRAM).launch();
    });
    rebuild();
}

void ZidiVirtualMemoryHeaderPill::setSummary(const ZidiVirtualMemorySummary &summary)
{
    m_summary = summary;
    rebuild();
}

void ZidiVirtualMemoryHeaderPill::setLanguage(ZidiLanguage language)
{
    m_language = language;
    rebuild();
}

QString ZidiVirtualMemoryHeaderPill::title(const ZidiVirtualMemorySummary &summary, ZidiLanguage language)
{
    const QString word = zidiText(QStringLiteral("VM"), QStringLiteral("Sanal Bellek"), language);
    const QString badge = summary.compactBadgeText();
    // A badge text of "4 GB" gives "VM: 4 GB"; without one the colon is dropped too, giving "VM
    // ON".
    if (badge.isEmpty())
        return word + QStringLiteral(" ON");
    return word + QStringLiteral(": ") + badge;
}

QColor ZidiVirtualMemoryHeaderPill::tint(const ZidiVirtualMemorySummary &summary)
{
    // The order of the tests is the precedence: pools at critical pressure show danger, while
    // pools at warning pressure stay violet. The icon ignores pressure, so a critical pill with
    // pools keeps the drive symbol.
    if (summary.pressureLevel == u"critical")
        return zidiQColor(ZidiGlassTokens::danger);
    if (poolsActive(summary))
        return zidiQColor(ZidiGlassTokens::accentViolet);
    if (summary.pressureLevel == u"warning")
        return zidiQColor(ZidiGlassTokens::warning);
    return zidiQColor(ZidiGlassTokens::accentCyan);
}

QString ZidiVirtualMemoryHeaderPill::symbolName(const ZidiVirtualMemorySummary &summary)
{
    return poolsActive(summary) ? QStringLiteral("externaldrive.badge.timemachine") // symbol
                                : QStringLiteral("memorychip");                     // symbol
}

void ZidiVirtualMemoryHeaderPill::rebuild()
{
    Look look;
    look.tint = tint(m_summary);
    look.fillOpacity = 0.2;
    look.strokeOpacity = 0.45;
    look.padding = QMarginsF(9, 4, 9, 4);
    look.leadingDot = true;
    setLook(look);
    setSymbol(symbolName(m_summary));
    setText(title(m_summary, m_language));
    setToolTip(zidiText(QStringLiteral("Virtual Memory active — click to open ZidiRAM"),
                        QStringLiteral("Sanal Bellek aktif — ZidiRAM ile yönetmek için tıklayın"), m_language));
    // A new text or icon can change the preferred size, so the layout is told to ask again.
    updateGeometry();
}
