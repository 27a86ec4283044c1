/*
 * Asks, in the interface language, whether to turn on assistive technologies and hands a confirmed
 * answer back to the view model; the wording is fixed at the moment the box opens.
 */
#include "VozoZodod/Views/AccessibilityConfirmation.h"

#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"
#include "VozoZodod/Views/StudioWidgets.h"

#include <QMessageBox>
#include <QPointer>

namespace AccessibilityConfirmation {

QWidget *ask(QWidget *parent, VoiceStudioViewModel &viewModel, StudioWidgets::ConfirmFocus focus)
{
    const ZidiLanguage language = viewModel.language();
    // The box does not block, so it can outlive the view model. The QPointer turns null with it,
    // and the check in the callback then drops the answer.
    const QPointer<VoiceStudioViewModel> model(&viewModel);
    return StudioWidgets::confirm(
        parent,
        StudioWidgets::text("Turn on assistive technologies? VozoZodod types dictated text into other applications "
                            "through the desktop's accessibility bus. Without it, dictations are only copied to the "
                            "clipboard.",
                            "Yardımcı teknolojiler açılsın mı? VozoZodod, dikte edilen metni masaüstünün "
                            "erişilebilirlik veri yolu üzerinden diğer uygulamalara yazar. Bu olmadan dikteler yalnızca "
                            "panoya kopyalanır.",
                            language),
        StudioWidgets::text("Turn On", "Aç", language), language, [model] {
            if (model)
                model->turnOnAccessibility();
        },
        focus);
}

} // namespace AccessibilityConfirmation
