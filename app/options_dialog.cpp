/*
 * Asks for the output units and arc setting in a modal dialog, stores both on OK and then signals
 * the change once, so listeners read the new values. The returned text is meant for the caller's
 * status line.
 */
#include "app/options_dialog.h"

#include "common/dialogs.h"
#include "common/label_styles.h"
#include "common/units.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSettings>
#include <QVBoxLayout>

// Returns an empty string when the dialog is cancelled, which showOptionsDialog takes as nothing
// to report.
QString runOptionsDialog(QWidget* parent)
{
    QDialog dialog(parent);
    dialog.setWindowTitle("Options");
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    auto* unitsCombo = new QComboBox(&dialog);
    unitsCombo->addItems({"Millimeters", "Inches"});
    // The index follows the order of the items above, 0 for millimeters and 1 for inches; the test
    // after OK relies on the same order.
    unitsCombo->setCurrentIndex(outputInches() ? 1 : 0);
    form->addRow("Units", unitsCombo);
    auto* arcsCheck = new QCheckBox("Emit G2/G3 arcs (circles, rounded corners)", &dialog);
    arcsCheck->setChecked(arcOutput());
    arcsCheck->setToolTip("Smaller programs and smoother motion than a G1 per facet.\n"
                          "Turn off only if a controller dialect needs line-only output.");
    form->addRow("G-code arcs", arcsCheck);
    layout->addLayout(form);
    auto* note = new QLabel("Units apply everywhere immediately: every length/feed field\n"
                            "re-displays in the selected unit (values are preserved),\n"
                            "viewport rulers follow, and G-code emits G20/G21.",
                            &dialog);
    note->setStyleSheet(label_style::kNeutral);
    layout->addWidget(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    // Nothing has been stored up to here, so Cancel has nothing to undo.
    if (dialogs::exec(dialog) != QDialog::Accepted)
        return QString();
    const bool inches = unitsCombo->currentIndex() == 1;
    {
        QSettings settings;
        settings.setValue("units/outputInches", inches);
    }
    {
        QSettings settings;
        settings.setValue("post/arcOutput", arcsCheck->isChecked());
    }
    // Sent after both values are stored, and on every OK, even if neither value changed.
    emit units::Notifier::instance()->changed();
    return inches ? "Units: inches (G20 output)" : "Units: millimeters (G21 output)";
}
