#include "RecordingDelegate.h"

#include <QFile>

using namespace Qt::Literals::StringLiterals;

void RecordingDelegate::noteThread(const DownloadTask *task, bool completing)
{
    const auto id = std::this_thread::get_id();
    if (id == testThread_)
        problem_ = u"delegate called on the test thread"_s;
    if (callThread_ == std::thread::id())
        callThread_ = id;
    else if (callThread_ != id)
        problem_ = u"delegate called on two threads"_s;
    for (const auto &c : completions_) {
        if (c.task == task)
            problem_ = completing ? u"second didComplete"_s : u"call after didComplete"_s;
    }
}

void RecordingDelegate::didWriteData(DownloadTask &task, qint64 bytesWritten, qint64 totalBytesWritten,
                                     qint64 totalBytesExpected)
{
    std::lock_guard lock(mutex_);
    noteThread(&task, false);
    progress_.push_back({&task, bytesWritten, totalBytesWritten, totalBytesExpected});
}

void RecordingDelegate::didFinishDownloading(DownloadTask &task, const QString &location)
{
    QFile file(location);
    const bool existed = file.open(QIODevice::ReadOnly);
    const QByteArray content = existed ? file.readAll() : QByteArray();
    std::lock_guard lock(mutex_);
    noteThread(&task, false);
    finishes_.push_back({&task, location, existed, content});
}

void RecordingDelegate::didComplete(DownloadTask &task, const std::optional<DownloadError> &error)
{
    std::lock_guard lock(mutex_);
    noteThread(&task, true);
    completions_.push_back({&task, error});
}

std::vector<RecordingDelegate::Progress> RecordingDelegate::progress(const DownloadTask *task) const
{
    std::lock_guard lock(mutex_);
    std::vector<Progress> result;
    for (const auto &p : progress_)
        if (p.task == task)
            result.push_back(p);
    return result;
}

std::optional<RecordingDelegate::Finish> RecordingDelegate::finish(const DownloadTask *task) const
{
    std::lock_guard lock(mutex_);
    for (const auto &f : finishes_)
        if (f.task == task)
            return f;
    return std::nullopt;
}

std::optional<RecordingDelegate::Completion> RecordingDelegate::completion(const DownloadTask *task) const
{
    std::lock_guard lock(mutex_);
    for (const auto &c : completions_)
        if (c.task == task)
            return c;
    return std::nullopt;
}

int RecordingDelegate::completions(const DownloadTask *task) const
{
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto &c : completions_)
        n += c.task == task ? 1 : 0;
    return n;
}

bool RecordingDelegate::callsWellFormed(QString *why) const
{
    std::lock_guard lock(mutex_);
    if (why)
        *why = problem_;
    return problem_.isEmpty();
}
