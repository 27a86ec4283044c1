#pragma once

#include "RedaZav/Palette/ZidiProductPalette.h"

#include <QList>
#include <QWidget>

class QLabel;
class ZidiGlassButton;
class VoiceStudioViewModel;

// The Studio window's root view: title, tagline, the four tab buttons and a
// line with the dictation status. The tab contents are separate views.
class MainVoiceStudioView final : public QWidget
{
    Q_OBJECT

public:
    MainVoiceStudioView(VoiceStudioViewModel &viewModel, ZidiProductPalette palette, QWidget *parent = nullptr);

private:
    void refresh();

    VoiceStudioViewModel &m_viewModel;
    QLabel *m_tagline = nullptr;
    QLabel *m_status = nullptr;
    QList<ZidiGlassButton *> m_tabs;
};
