/*
 * Runs one search on a thread started by the constructor; results or error are stored before done
 * is queued to the context's thread.
 */
#include "app/qt/gather_worker.h"

#include <QMetaObject>
#include <exception>

namespace vorlix {

TGatherWorker::TGatherWorker(std::vector<std::string> paths, QObject* context, std::function<void()> done)
    : paths_(std::move(paths)) {
    thread_ = std::thread([this, context, done = std::move(done)] {
        try {
            GatherPaths(paths_, list_, &problems_);
        } catch (...) {
            // An exception leaving the thread's function would terminate the program.
            error_ = CaughtError(std::current_exception());
        }
        QMetaObject::invokeMethod(context, done, Qt::QueuedConnection);
    });
}

TGatherWorker::~TGatherWorker() {
    // The thread writes to this object's members, and destroying a joinable std::thread terminates
    // the program.
    if (thread_.joinable()) thread_.join();
}

}  // namespace vorlix
