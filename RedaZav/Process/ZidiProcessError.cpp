/*
 * Builds the error values, each factory filling just the fields its kind uses, and turns them into
 * a message on demand. No text is stored, so the language is settled when description() is called,
 * not when the error arises.
 */
#include "ZidiProcessError.h"

#include "RedaZav/Localization/ZidiText.h"

#include <cstring>

ZidiProcessError ZidiProcessError::binaryNotFound(const QString &toolName)
{
    return {Kind::BinaryNotFound, toolName, 0, {}};
}

ZidiProcessError ZidiProcessError::nonZeroExit(int exitCode, const QString &stderrText)
{
    return {Kind::NonZeroExit, {}, exitCode, stderrText};
}

ZidiProcessError ZidiProcessError::cancelled()
{
    return {Kind::Cancelled, {}, 0, {}};
}

ZidiProcessError ZidiProcessError::launchFailed(const QString &executable, int systemError)
{
    return {Kind::LaunchFailed, executable, systemError, {}};
}

QString ZidiProcessError::description() const
{
    return description(ZidiLanguage::current());
}

QString ZidiProcessError::description(ZidiLanguage language) const
{
    switch (kind) {
    case Kind::BinaryNotFound:
        return zidiText(QStringLiteral("Required executable '") + name + QStringLiteral("' was not found."),
                        QStringLiteral("Gerekli '") + name + QStringLiteral("' aracı bulunamadı."), language);
    case Kind::NonZeroExit: {
        // The tool's own words, in whatever language it wrote them.
        const QString trimmed = stderrText.trimmed();
        // The exit code shows up only when the tool wrote nothing but white space: code 2 then
        // gives "Process exited with code 2."
        if (!trimmed.isEmpty())
            return trimmed;
        return QStringLiteral("Process exited with code ") + QString::number(code) + u'.';
    }
    case Kind::Cancelled:
        return zidiText(QStringLiteral("Operation cancelled."), QStringLiteral("İşlem iptal edildi."), language);
    case Kind::LaunchFailed: {
        // The system supplies this text, so its language follows the process locale and may differ
        // from the sentence around it.
        const QString reason = QString::fromLocal8Bit(std::strerror(code));
        return zidiText(QStringLiteral("Could not start '") + name + QStringLiteral("': ") + reason + u'.',
                        QStringLiteral("'") + name + QStringLiteral("' başlatılamadı: ") + reason + u'.', language);
    }
    }
    // Reached only if kind holds a value outside the enumeration.
    return {};
}
