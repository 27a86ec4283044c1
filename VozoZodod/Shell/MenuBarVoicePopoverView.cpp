/*
 * Lays out the panel once and lets refresh() rewrite its texts whenever the language, the
 * dictation status or the meeting state changes. The toggle button acts on the view model
 * directly, while the Studio button runs the callback given by the owner, so this view knows
 * nothing of windows or of closing itself. The model is held by reference and must outlive the
 * panel.
 */
#include "VozoZodod/Shell/MenuBarVoicePopoverView.h"

#include "VozoZodod/Shell/VozoZododShellTexts.h"
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassButton.h"
#include "RedaZav/SharedViews/ZidiGroundBackground.h"
#include "RedaZav/SharedViews/ZidiPrimaryButton.h"

#include <QLabel>
#include <QVBoxLayout>

MenuBarVoicePopoverView::MenuBarVoicePopoverView(VoiceStudioViewModel &viewModel, std::function<void()> onOpenStudio,
                                                 QColor accent, QWidget *parent)
    : QWidget(parent), m_viewModel(viewModel), m_onOpenStudio(std::move(onOpenStudio))
{
    // Only the width is fixed; refresh() sets the height to suit the texts.
    setFixedWidth(panelWidth);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *ground = new ZidiGroundBackground(ZidiProductPalette::deepCoral, this);
    outer->addWidget(ground);
    auto *column = new QVBoxLayout(ground);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(8);

    auto *title = new QLabel(QStringLiteral("VozoZodod"), ground);
    title->setFont(ZidiFont::style(ZidiFont::TextStyle::headline));
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, accent);
    title->setPalette(titlePalette);
    column->addWidget(title);

    m_status = new QLabel(ground);
    m_status->setTextFormat(Qt::PlainText);
    // Lets a long status run over several lines instead of asking for more than the fixed width.
    m_status->setWordWrap(true);
    m_status->setFont(ZidiFont::style(ZidiFont::TextStyle::body));
    QPalette statusPalette = m_status->palette();
    statusPalette.setColor(QPalette::WindowText, zidiQColor(ZidiGlassTokens::textPrimary));
    m_status->setPalette(statusPalette);
    column->addWidget(m_status);

    m_toggle = new ZidiPrimaryButton(QString(), ground);
    // The button text isn't changed here: it follows when the model reports a new dictation
    // status.
    connect(m_toggle, &ZidiPrimaryButton::clicked, this, [this] { m_viewModel.toggleDictation(); });
    column->addWidget(m_toggle);
    m_openStudio = new ZidiGlassButton(QString(), ground);
    connect(m_openStudio, &ZidiGlassButton::clicked, this, [this] {
        // An empty std::function throws when called, so a panel built without a callback ignores
        // the click.
        if (m_onOpenStudio)
            m_onOpenStudio();
    });
    column->addWidget(m_openStudio);

    for (const auto signal : {&VoiceStudioViewModel::languageChanged, &VoiceStudioViewModel::dictationStatusChanged,
                              &VoiceStudioViewModel::isMeetingRecordingChanged})
        connect(&m_viewModel, signal, this, &MenuBarVoicePopoverView::refresh);
    // The labels and buttons have no text yet, and the signals report only later changes.
    refresh();
}

void MenuBarVoicePopoverView::refresh()
{
    const ZidiLanguage language = m_viewModel.language();
    // A meeting takes precedence: while one is recorded the line says "Recording" even if
    // dictation has a status of its own. The toggle below still follows dictation alone.
    m_status->setText(m_viewModel.isMeetingRecording()
                          ? zidiText(QStringLiteral("Recording"), QStringLiteral("Kayıtta"), language)
                          : m_viewModel.dictationStatus().label(language));
    m_toggle->setText(VozoZododShellTexts::dictationItemTitle(m_viewModel.dictationStatus(), language));
    m_openStudio->setText(
        zidiText(QStringLiteral("Open VozoZodod Studio"), QStringLiteral("VozoZodod Stüdyoyu Aç"), language));
    // Must come after the texts are set, because the new height is worked out from them: a status
    // that wraps to a second line makes the panel taller, a shorter one lets it shrink again.
    adjustSize();
}
