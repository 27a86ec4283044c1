#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>

class QMimeData;
class TextInjectionDesktop;

// One paste of dictated text: the text goes on the clipboard, Ctrl+V goes to
// the focused window, and once the target has fetched the text the previous
// clipboard comes back (unless someone else has changed the clipboard in the
// meantime). Every wait is a timer; nothing blocks. GUI thread only.
class TextInjectionPaste final : public QObject
{
    Q_OBJECT

public:
    // How long the target has to fetch the text after Ctrl+V.
    static constexpr int fetchTimeoutMs = 2000;
    // After the first fetch, how long the text stays for further requests of
    // the same paste (other types, large transfers) before the old clipboard returns.
    static constexpr int settleMs = 100;

    TextInjectionPaste(TextInjectionDesktop *desktop, QString text, bool preserveClipboard, QObject *parent);
    ~TextInjectionPaste() override;

    // Emits finished() later, never from inside start().
    void start();

Q_SIGNALS:
    // `pasted`: Ctrl+V was sent and the target fetched the text. When false
    // the text may or may not be on the clipboard; the old one is not restored.
    void finished(bool pasted);

private:
    struct Snapshot
    {
        QList<QPair<QString, QByteArray>> entries; // every type the owner offered, as bytes
        QVariant image;                            // the image, for readers inside this program
        bool isEmpty() const { return entries.isEmpty() && !image.isValid(); }
    };

    void onFetched();
    void restoreIfUnchanged();
    void finish(bool pasted);
    // No more word of fetches, from the display server or from our own data.
    void stopWatching();
    static Snapshot takeSnapshot();

    TextInjectionDesktop *m_desktop = nullptr;
    QString m_text;
    bool m_preserveClipboard = false;
    Snapshot m_snapshot;
    QPointer<QMimeData> m_ourData;
    QTimer m_timeout;
    QTimer m_settle;
    bool m_fetched = false;
    bool m_finished = false;
};
