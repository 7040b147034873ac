/*
 * Passes jobs through a single slot: a post fills it, and a zero-interval timer or the end of the
 * previous run empties it into a queued call on the worker thread. The outcome returns as a queued
 * call to the owner's thread, so the slot, the running flag and the generation stay on that thread
 * and need no lock. Only the stop flag is read and written across threads.
 */
#include "common/background_worker.h"

#include <QThread>
#include <QTimer>

BackgroundWorker::BackgroundWorker(const QString& threadName, QObject* parent) : QObject(parent)
{
    kick = new QTimer(this);
    kick->setSingleShot(true);
    kick->setInterval(0);
    connect(kick, &QTimer::timeout, this, &BackgroundWorker::startNext);

    thread = new QThread;
    thread->setObjectName(threadName);
    context = new QObject;
    context->moveToThread(thread);
    thread->start();
}

BackgroundWorker::~BackgroundWorker()
{
    if (runningStop)
        runningStop->store(true);
    thread->quit();
    thread->wait();
    delete context;
    delete thread;
}

void BackgroundWorker::Run::progress(double fraction) const
{
    BackgroundWorker* target = worker;
    const quint64 posted = generation;
    QMetaObject::invokeMethod(target, [target, posted, fraction] {
        if (posted == target->generation)
            emit target->progressChanged(fraction);
    }, Qt::QueuedConnection);
}

void BackgroundWorker::postJob(Job job)
{
    pending = std::move(job);
    if (running) {
        runningStop->store(true);
        return;
    }
    kick->start();
}

void BackgroundWorker::discard()
{
    kick->stop();
    pending = nullptr;
    // A run started under generation 3 no longer matches once this makes it 4, so finished skips
    // its result and queued progress is dropped too.
    ++generation;
    if (runningStop)
        runningStop->store(true);
}

bool BackgroundWorker::busy() const
{
    return running || static_cast<bool>(pending);
}

void BackgroundWorker::startNext()
{
    if (running || !pending)
        return;
    Job job = std::move(pending);
    pending = nullptr;
    running = true;
    // A fresh flag for each run, so stopping the previous one cannot cancel this one.
    runningStop = std::make_shared<std::atomic<bool>>(false);
    Run run;
    run.stop = runningStop;
    run.worker = this;
    run.generation = generation;
    QMetaObject::invokeMethod(context, [this, job = std::move(job), run] {
        std::function<void()> deliver = job(run);
        QMetaObject::invokeMethod(this, [this, posted = run.generation, deliver = std::move(deliver)] {
            finished(posted, deliver);
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

void BackgroundWorker::finished(quint64 posted, const std::function<void()>& deliver)
{
    // Cleared ahead of deliver, so a post made inside it does not set the stop flag of a run that
    // is already over.
    running = false;
    runningStop.reset();
    if (posted == generation)
        deliver();
    // The result may have posted again; that post is already waiting.
    startNext();
}
