#pragma once

#include "RedaZav/Feedback/ZidiFeedbackService.h"
#include "RedaZav/Localization/ZidiLanguage.h"
#include "RedaZav/Palette/ZidiProductPalette.h"
#include "RedaZav/Versions/ZidiAppVersion.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;

class QLabel;
class QLineEdit;

class QNetworkAccessManager;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

// The in-app feedback form: a kind, e-mail, optional name, short title,
// details and up to five screenshots from the clipboard or image files, sent
// by ZidiFeedbackService::submit; a thank-you card with the server's
// reference code replaces the form on success. Texts follow `language`
// (the service's limit and error texts follow the interface language).
//
// Nothing typed is lost by accident: while a submission runs every input is
// read-only (what is sent is what the receipt confirms), and closing a form
// that holds a title, details or screenshots, or is sending, asks first.
// Only images that decode are attached, so what is sent is what the tiles
// show. GUI thread only.
class ZidiFeedbackSheet : public QWidget
{
    Q_OBJECT

public:
    // `onClose` empty: no close and no Done button.
    ZidiFeedbackSheet(const QString &appName, const ZidiAppVersion &version, ZidiProductPalette palette,
                      ZidiLanguage language, const std::optional<QString> &baseURL, std::function<void()> onClose,
                      QWidget *parent = nullptr);
    ~ZidiFeedbackSheet() override;

    ZidiFeedbackKind kind() const { return m_kind; }
    void setKind(ZidiFeedbackKind kind);
    const QList<ZidiFeedbackScreenshot> &screenshots() const { return m_screenshots; }
    bool isSubmitting() const { return m_submitting; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    std::optional<QString> statusHint() const { return m_statusHint; }
    std::optional<ZidiFeedbackReceipt> receipt() const { return m_receipt; }

    // The actions of the buttons.
    void pasteFromClipboard();
    // Opens the file dialog (window-modal, not blocking); its choice goes to
    // addScreenshotFiles.
    void pickScreenshotsFromDisk();
    void addScreenshotFiles(const QStringList &paths);
    void removeScreenshot(const QUuid &id);
    void submitFeedback();
    void sendAnotherNote();
    // The close button and Escape: closes at once when nothing would be
    // lost, else asks (Keep Editing is the default).
    void requestClose();

    // "image/jpeg" for .jpg/.jpeg in any letter case, "image/webp", "image/gif",
    // else "image/png"; only the last extension counts.
    static QString mimeTypeForFile(const QString &fileName);
    // The dialog's filter, each pattern in both letter cases.
    static QString fileDialogFilter();

    // The parts tests drive.
    QLineEdit *emailField() const { return m_email; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *subjectField() const { return m_subject; }
    QPlainTextEdit *detailsEditor() const { return m_details; }
    QAbstractButton *sendButton() const { return m_send; }
    QAbstractButton *pasteButton() const { return m_paste; }
    QAbstractButton *chooseButton() const { return m_choose; }
    QAbstractButton *closeButton() const { return m_close; }
    QList<QAbstractButton *> removeButtons() const;
    QFileDialog *fileDialog() const { return m_fileDialog; }
    QMessageBox *discardQuestion() const { return m_discardQuestion; }

Q_SIGNALS:
    // Any change of the form's state (kind, screenshots, sending, messages, receipt).
    void stateChanged();

private:
    QWidget *buildHeader();
    QWidget *buildComposer();
    QWidget *buildKindCard();
    QWidget *buildTextCard();
    QWidget *buildScreenshotCard();
    QWidget *buildActionRow();
    void rebuildTiles();
    void rebuildReceipt();
    void refresh();
    void setError(std::optional<QString> message);
    bool wouldLoseInput() const;
    void finish();
    QString text(const char *en, const char *tr) const;

    QString m_appName;
    ZidiAppVersion m_version;
    ZidiProductPalette m_palette;
    ZidiLanguage m_language;
    std::optional<QString> m_baseURL;
    std::function<void()> m_onClose;

    ZidiFeedbackKind m_kind = ZidiFeedbackKind::feature;
    QList<ZidiFeedbackScreenshot> m_screenshots;
    // Thumbnails decoded once when a screenshot is added, by id.
    QHash<QUuid, QImage> m_thumbnails;
    bool m_submitting = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_statusHint;
    std::optional<ZidiFeedbackReceipt> m_receipt;

    QNetworkAccessManager *m_network = nullptr;
    QWidget *m_composerPage = nullptr;
    QWidget *m_receiptPage = nullptr;
    QList<QAbstractButton *> m_kindButtons;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_subject = nullptr;
    QPlainTextEdit *m_details = nullptr;
    QAbstractButton *m_paste = nullptr;
    QAbstractButton *m_choose = nullptr;
    QAbstractButton *m_send = nullptr;
    QAbstractButton *m_close = nullptr;
    QLabel *m_hint = nullptr;
    QWidget *m_tileStrip = nullptr;
    QHBoxLayout *m_tileLayout = nullptr;
    QWidget *m_errorBanner = nullptr;
    QLabel *m_errorText = nullptr;
    QPointer<QFileDialog> m_fileDialog;
    QPointer<QMessageBox> m_discardQuestion;
};
