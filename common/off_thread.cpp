#include "common/off_thread.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace {

// Holds back every window's close while the work runs, and closes them after.
class CloseHold : public QObject {
public:
    CloseHold() { qApp->installEventFilter(this); }
    ~CloseHold() override
    {
        qApp->removeEventFilter(this);
        for (const QPointer<QWidget>& window : held)
            if (window)
                QTimer::singleShot(0, window, &QWidget::close);
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(receiver);
        if (event->type() != QEvent::Close || !widget || !widget->isWindow())
            return false;
        event->ignore();
        if (!held.contains(widget))
            held << widget;
        return true;
    }

private:
    QList<QPointer<QWidget>> held;
};

}  // namespace

void runOffGuiThread(const std::function<void()>& work)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
        CloseHold hold;
        QEventLoop loop;
        QThread* thread = QThread::create(work);
        // Queued: an end that comes before the loop runs waits in the queue for it.
        QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        thread->start();
        if (!thread->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        thread->wait();
        delete thread;
    }
    QApplication::restoreOverrideCursor();
}
