#pragma once
// Searches the folders of a drop or an import on its own thread, so that the window stays
// responsive while a photo archive is gathered; the window hears once, when it is done.
#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/picture_list.h"
#include "app/qt/run_worker.h"

namespace vorlix {

class TGatherWorker {
public:
    // done is called on the thread of context (the window) when the gathering is over;
    // context must outlive the worker.
    TGatherWorker(std::vector<std::string> paths, QObject* context, std::function<void()> done);
    // Waits for the search to end.
    ~TGatherWorker();
    TGatherWorker(const TGatherWorker&) = delete;
    TGatherWorker& operator=(const TGatherWorker&) = delete;

    // What was gathered, once done has been called.
    TPictureList& List() { return list_; }
    std::vector<GatherProblem>& Problems() { return problems_; }
    // The error that ended the search, when one did.
    const std::optional<TCaughtError>& Error() const { return error_; }

private:
    std::vector<std::string> paths_;
    TPictureList list_;
    std::vector<GatherProblem> problems_;
    std::optional<TCaughtError> error_;
    std::thread thread_;
};

}  // namespace vorlix
