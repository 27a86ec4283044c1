#include "TextInjectionPasteLease_p.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

TextInjectionPasteLease::~TextInjectionPasteLease()
{
    // Cancelled, or the program quits: what is still ours goes back now.
    giveBack();
}

void TextInjectionPasteLease::lend(QMimeData *data, const QByteArray &text, const Snapshot &before, End end)
{
    m_lent = true;
    m_text = text;
    m_before = before;
    m_end = end;
    m_ours = data;
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

bool TextInjectionPasteLease::holds() const
{
    // Qt deletes our data as soon as anyone else takes the clipboard.
    const QClipboard *clipboard = QGuiApplication::clipboard();
    return m_ours && clipboard->ownsClipboard() && clipboard->mimeData(QClipboard::Clipboard) == m_ours;
}

void TextInjectionPasteLease::giveBack()
{
    // A newer copy, whoever made it, stays.
    if (!std::exchange(m_lent, false) || !holds())
        return;
    QMimeData *data = nullptr;
    switch (m_end) {
    case End::asRead:
        data = m_before.toMimeData();
        if (data)
            data->setData(QLatin1String(secretHintType), QByteArrayLiteral("secret"));
        break;
    case End::textStays:
        return;
    case End::plainText:
        data = new QMimeData;
        data->setText(QString::fromUtf8(m_text));
        break;
    }
    m_ours = data;
    if (data)
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    else
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}
