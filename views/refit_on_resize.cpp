#include "views/refit_on_resize.h"

#include <QEvent>
#include <QWidget>

RefitOnResize::RefitOnResize(QWidget* view, std::function<void()> fitView) : QObject(view), fit(std::move(fitView))
{
    view->installEventFilter(this);
}

bool RefitOnResize::eventFilter(QObject* watched, QEvent* event)
{
    // The widget already has its new size when its resize event arrives.
    if (event->type() == QEvent::Resize && following && fit)
        fit();
    return QObject::eventFilter(watched, event);
}
