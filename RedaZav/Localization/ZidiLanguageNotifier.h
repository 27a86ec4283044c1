#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QObject>

// The process-wide change notice of the interface language
// ("com.zezuvaded.languageDidChange"). ZidiLanguage::setCurrent() and
// setFollowSystem() emit languageDidChange synchronously on the thread that
// called them: a receiver connected with Qt::DirectConnection runs on that
// thread before the call returns; widgets connect normally and are queued
// to their own thread when the change comes from elsewhere.
class ZidiLanguageNotifier : public QObject
{
    Q_OBJECT

public:
    static ZidiLanguageNotifier *instance();

Q_SIGNALS:
    void languageDidChange(ZidiLanguage language);

private:
    ZidiLanguageNotifier() = default;
};
