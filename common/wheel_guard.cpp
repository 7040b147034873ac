#include "common/wheel_guard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

bool isField(QObject* object)
{
    return qobject_cast<QAbstractSpinBox*>(object) || qobject_cast<QComboBox*>(object);
}

// Qt gives a wheel-focus field the focus on the first notch, and with it
// the wheel; click and Tab still focus it.
void focusOnlyByClickOrTab(QWidget* field)
{
    if (field->focusPolicy() == Qt::WheelFocus)
        field->setFocusPolicy(Qt::StrongFocus);
}

class WheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!isField(watched))
            return false;
        auto* field = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Polish) {
            focusOnlyByClickOrTab(field);
        } else if (event->type() == QEvent::Wheel && !field->hasFocus()) {
            // Refused, the wheel goes on to the field's parents: the nearest
            // scroll area scrolls.
            event->ignore();
            return true;
        }
        return false;
    }
};

}  // namespace

void guardFieldsFromWheel()
{
    static QPointer<WheelGuard> guard;
    if (guard || !qApp)
        return;
    guard = new WheelGuard(qApp);
    qApp->installEventFilter(guard);
    // Fields polished before the guard came keep no wheel focus either.
    for (QWidget* widget : QApplication::allWidgets())
        if (isField(widget))
            focusOnlyByClickOrTab(widget);
}
