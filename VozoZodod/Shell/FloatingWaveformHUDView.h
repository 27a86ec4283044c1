#pragma once

#include "VozoZododCore/Model/DictationStatus.h"
#include "VozoZododCore/Model/VoiceLanguageMode.h"
#include "RedaZav/Localization/ZidiLanguage.h"
#include "RedaZav/Palette/ZidiProductPalette.h"

#include <QImage>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QVariantAnimation;
class QTimer;
class VoiceStudioViewModel;

// The floating dictation pill: status badge, live waveform, spoken-language
// badge, elapsed time, one line of live text, Finish and Cancel. It draws a
// State; bound to a view model it follows that model and calls its finish
// and cancel operations.
class FloatingWaveformHUDView final : public QWidget
{
    Q_OBJECT

public:
    struct State
    {
        DictationStatus status;
        QString partialTranscript;
        QList<float> bars;
        double elapsedSeconds = 0;
        VoiceLanguageMode spokenLanguage = VoiceLanguageMode::automatic;
        ZidiLanguage uiLanguage;
    };

    static constexpr int hudWidth = 520;
    static constexpr int hudHeight = 84;

    explicit FloatingWaveformHUDView(ZidiProductPalette palette, QWidget *parent = nullptr);
    FloatingWaveformHUDView(VoiceStudioViewModel &viewModel, ZidiProductPalette palette, QWidget *parent = nullptr);
    ~FloatingWaveformHUDView() override;

    // Bars ease to new heights while the view is visible; a hidden view
    // takes them at once.
    void setState(const State &state);
    // Bound to a view model: shows a refused start's reason as the error
    // state while no dictation runs (the model's own status may not be an
    // error, as when a meeting refuses the start); nothing ends it.
    void showRefusal(const std::optional<QString> &message);
    const State &state() const { return m_state; }

    // The line under the waveform: the trimmed partial text, else the status text.
    static QString previewText(const State &state);
    static QColor statusColor(const DictationStatus &status, ZidiProductPalette palette);

    QAbstractButton *finishButton() const;
    QAbstractButton *cancelButton() const;
    QRect waveformRect() const;

Q_SIGNALS:
    void finishClicked();
    void cancelClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutButtons();
    void updateSpinner();
    void paintGround(QPainter &painter) const;
    void paintBadge(QPainter &painter) const;
    void paintWaveform(QPainter &painter) const;
    void paintTopRow(QPainter &painter) const;
    void paintPreview(QPainter &painter) const;
    float displayedBar(int index) const;

    ZidiProductPalette m_palette;
    // Reads the bound view model again; empty when not bound.
    std::function<void()> m_refresh;
    std::optional<QString> m_refusal;
    // The capsule's ground and border, the same on every frame: drawn once
    // per size and pixel ratio, then copied.
    QImage m_ground;
    State m_state;
    QList<float> m_barsFrom;
    qreal m_barProgress = 1.0;
    int m_spinnerStep = 0;
    QVariantAnimation *m_barAnimation = nullptr;
    QTimer *m_spinnerTimer = nullptr;
    QAbstractButton *m_finish = nullptr;
    QAbstractButton *m_cancel = nullptr;
};
