#pragma once

#include <QObject>

// View state of the credits and AI views that stay on screen while the
// language may change elsewhere: every language change bumps
// `languageRevision`, on a later turn of this object's (the GUI) thread,
// never inside the notice itself; a destroyed state hears nothing. Views
// redraw and look their texts up again when it changes.
class ZidiLanguageAwareUIState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int languageRevision READ languageRevision NOTIFY languageRevisionChanged)

public:
    explicit ZidiLanguageAwareUIState(QObject *parent = nullptr);

    int languageRevision() const { return m_languageRevision; }

Q_SIGNALS:
    void languageRevisionChanged();

private:
    int m_languageRevision = 0;
};
