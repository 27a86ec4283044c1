#include "MeetingSpeaker.h"

#include "RedaZav/Localization/ZidiText.h"

QString rawValue(MeetingSpeaker speaker)
{
    switch (speaker) {
    case MeetingSpeaker::me:
        return QStringLiteral("me");
    case MeetingSpeaker::remote:
        return QStringLiteral("remote");
    case MeetingSpeaker::mixed:
        return QStringLiteral("mixed");
    }
    Q_UNREACHABLE();
    return {};
}

QString label(MeetingSpeaker speaker, ZidiLanguage uiLanguage)
{
    switch (speaker) {
    case MeetingSpeaker::me:
        return zidiText(QStringLiteral("Me"), QStringLiteral("Ben"), uiLanguage);
    case MeetingSpeaker::remote:
        return zidiText(QStringLiteral("Remote"), QStringLiteral("Katılımcı"), uiLanguage);
    case MeetingSpeaker::mixed:
        return zidiText(QStringLiteral("Mixed"), QStringLiteral("Karışık"), uiLanguage);
    }
    Q_UNREACHABLE();
    return {};
}
