#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class QLabel;
class ZidiPrimaryButton;
class ZidiGlassButton;
class VoiceStudioViewModel;

// The tray panel: product title, the dictation status, a dictation toggle
// and a way into the Studio. 312 px wide, as tall as its content.
class MenuBarVoicePopoverView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int panelWidth = 312;

    MenuBarVoicePopoverView(VoiceStudioViewModel &viewModel, std::function<void()> onOpenStudio, QColor accent,
                            QWidget *parent = nullptr);

    ZidiPrimaryButton *toggleButton() const { return m_toggle; }
    ZidiGlassButton *openStudioButton() const { return m_openStudio; }

private:
    void refresh();

    VoiceStudioViewModel &m_viewModel;
    std::function<void()> m_onOpenStudio;
    QLabel *m_status = nullptr;
    ZidiPrimaryButton *m_toggle = nullptr;
    ZidiGlassButton *m_openStudio = nullptr;
};
