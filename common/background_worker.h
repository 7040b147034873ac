// A latest-wins background worker: heavy work (a plan, a nest, a toolpath)
// runs on a thread of its own so that the window keeps painting and taking
// input, and a burst of form changes costs one run, not one per change.
//
//   BackgroundWorker worker{"nest"};                   // one per page, a member
//   worker.post(
//       [sheet = sheetCopy](const BackgroundWorker::Run& run) {   // worker thread
//           return nestParts(sheet, [&] { return run.cancelled(); });
//       },
//       [this](const NestResult& result) { show(result); });       // GUI thread
//
// - post(compute, deliver): `compute` runs off the GUI thread and must touch no
//   widget and no settings store: read the form on the GUI thread and capture
//   copies. It may take `const BackgroundWorker::Run&` or nothing. Its result
//   is handed to `deliver` on the GUI thread.
// - Posts in one event-loop turn collapse into one run of the last one; posts
//   while a job runs wait for it, then exactly one more run follows, of the
//   last job posted. A finished run is delivered unless discard() came after
//   it was posted.
// - Run::cancelled() turns true once a newer job is posted, on discard() and on
//   destruction: long work may stop early (its result is then still delivered
//   unless discarded, so return something sensible or check it in `deliver`).
//   Run::progress(f) emits progressChanged(f) on the GUI thread.
// - discard(): the job waiting and the result of the one running never arrive
//   (a close, a new drawing, a plan made at once on the GUI thread).
// - busy(): a job is waiting, running or its result is on its way.
// - The destructor waits for a running job; its result is dropped.
// - post, discard and busy belong to the GUI thread (the worker's own).
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class QThread;
class QTimer;

class BackgroundWorker : public QObject {
    Q_OBJECT
public:
    class Run {
    public:
        bool cancelled() const { return stop->load(std::memory_order_relaxed); }
        // fraction in [0, 1]; reaches the GUI thread as progressChanged.
        void progress(double fraction) const;

    private:
        friend class BackgroundWorker;
        std::shared_ptr<std::atomic<bool>> stop;
        BackgroundWorker* worker = nullptr;
        quint64 generation = 0;
    };

    explicit BackgroundWorker(const QString& threadName, QObject* parent = nullptr);
    ~BackgroundWorker() override;

    template <class Compute, class Deliver>
    void post(Compute compute, Deliver deliver)
    {
        postJob([compute = std::move(compute), deliver = std::move(deliver)](const Run& run) mutable {
            using Result = std::decay_t<decltype(invokeCompute(compute, run))>;
            auto result = std::make_shared<Result>(invokeCompute(compute, run));
            return std::function<void()>([deliver, result] { deliver(*result); });
        });
    }

    void discard();
    bool busy() const;

signals:
    void progressChanged(double fraction);

private:
    using Job = std::function<std::function<void()>(const Run&)>;

    template <class Compute>
    static decltype(auto) invokeCompute(Compute& compute, const Run& run)
    {
        if constexpr (std::is_invocable_v<Compute&, const Run&>)
            return compute(run);
        else
            return compute();
    }

    void postJob(Job job);
    void startNext();
    void finished(quint64 generation, const std::function<void()>& deliver);

    QThread* thread = nullptr;
    QObject* context = nullptr;  // lives on the thread; jobs are queued to it
    QTimer* kick = nullptr;
    Job pending;
    std::shared_ptr<std::atomic<bool>> runningStop;
    quint64 generation = 0;  // bumped by discard(): older runs are not delivered
    bool running = false;
};
