#include "net/DownloadSession.h"
#include "net/ResumeData.h"

#include "DevService.h"
#include "RecordingDelegate.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <mutex>

using namespace Qt::Literals::StringLiterals;

// The download session against the simulated service: signed, short-lived file addresses and
// its fault modes, driven over its standard input.
class tst_SessionDevService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void freshDownload();
    void resumeAtAFreshAddress();
    void resumeAtTheExpiredAddressFailsKeepingThePartial();
    void faultsBetweenPauseAndResume_data();
    void faultsBetweenPauseAndResume();
    void errorStatus();
    void droppedBodyThenResume();
    void bodyWithoutLength();

private:
    std::shared_ptr<DownloadTask> start(const QUrl &url, const QString &description);
    bool waitDone(const std::shared_ptr<DownloadTask> &task);
    std::optional<QByteArray> pauseAt(const QString &file, qint64 bytes);
    bool send(const QString &line);

    DevService service_;
    std::unique_ptr<QTemporaryDir> work_;
    std::unique_ptr<RecordingDelegate> delegate_;
    std::shared_ptr<DownloadSession> session_;
    std::vector<std::shared_ptr<DownloadTask>> keep_; // no task's address is reused in a test
};

void tst_SessionDevService::initTestCase()
{
    qputenv("no_proxy", "127.0.0.1,localhost");
    QVERIFY(service_.start());
    service_.applyToEnvironment();
}

void tst_SessionDevService::init()
{
    work_ = std::make_unique<QTemporaryDir>();
    QVERIFY(work_->isValid());
    delegate_ = std::make_unique<RecordingDelegate>();
    DownloadSessionConfiguration configuration;
    configuration.workDirectory = work_->filePath(u"partials"_s);
    session_ = DownloadSession::create(configuration, delegate_.get());
    service_.clearRequests();
}

void tst_SessionDevService::cleanup()
{
    session_.reset();
    if (delegate_) {
        QString why;
        QVERIFY2(delegate_->callsWellFormed(&why), qPrintable(why));
    }
    keep_.clear();
    delegate_.reset();
    work_.reset();
    for (const char *file : {"alpha.bin", "beta.bin", "gamma.bin"})
        QVERIFY(send(u"fault %1 clear"_s.arg(QLatin1StringView(file))));
}

bool tst_SessionDevService::send(const QString &line)
{
    if (service_.command(line))
        return true;
    qWarning("%s", qPrintable(service_.lastReply()));
    return false;
}

std::shared_ptr<DownloadTask> tst_SessionDevService::start(const QUrl &url, const QString &description)
{
    HttpRequest request;
    request.url = url;
    auto task = session_->downloadTask(request);
    task->setTaskDescription(description);
    task->resume();
    keep_.push_back(task);
    return task;
}

bool tst_SessionDevService::waitDone(const std::shared_ptr<DownloadTask> &task)
{
    return QTest::qWaitFor([&] { return delegate_->completion(task.get()).has_value(); }, 60000);
}

std::optional<QByteArray> tst_SessionDevService::pauseAt(const QString &file, qint64 bytes)
{
    if (!send(u"fault %1 stall-after %2"_s.arg(file).arg(bytes)))
        return std::nullopt;
    auto task = start(service_.fileUrl(file), file);
    if (!QTest::qWaitFor([&] { return task->countOfBytesReceived() >= bytes; }, 60000))
        return std::nullopt;
    auto mutex = std::make_shared<std::mutex>();
    auto called = std::make_shared<bool>(false);
    auto result = std::make_shared<std::optional<QByteArray>>();
    task->cancelByProducingResumeData([mutex, called, result](std::optional<QByteArray> data) {
        std::lock_guard lock(*mutex);
        *called = true;
        *result = std::move(data);
    });
    if (!QTest::qWaitFor([&] {
            std::lock_guard lock(*mutex);
            return *called && delegate_->completion(task.get()).has_value();
        }, 30000))
        return std::nullopt;
    std::lock_guard lock(*mutex);
    return *result;
}

void tst_SessionDevService::freshDownload()
{
    auto task = start(service_.fileUrl(u"gamma.bin"_s), u"gamma.bin"_s);
    QVERIFY(waitDone(task));
    QVERIFY(!delegate_->completion(task.get())->error);
    QVERIFY(delegate_->finish(task.get())->content == service_.expectedBody(u"gamma.bin"_s));
    QCOMPARE(delegate_->progress(task.get()).back().totalExpected, service_.fileSize(u"gamma.bin"_s));
}

void tst_SessionDevService::resumeAtAFreshAddress()
{
    const auto data = pauseAt(u"gamma.bin"_s, 1000000);
    QVERIFY(data);
    QVERIFY(send(u"fault gamma.bin clear"_s));
    QVERIFY(send(u"expire-tokens"_s)); // the first address is dead now
    service_.clearRequests();
    auto task = session_->downloadTaskWithResumeData(*data, service_.fileUrl(u"gamma.bin"_s));
    task->setTaskDescription(u"gamma.bin"_s);
    task->resume();
    keep_.push_back(task);
    QVERIFY(waitDone(task));
    QVERIFY(!delegate_->completion(task.get())->error);
    QVERIFY(delegate_->finish(task.get())->content == service_.expectedBody(u"gamma.bin"_s));
    const qint64 rest = service_.fileSize(u"gamma.bin"_s) - 1000000;
    QVERIFY(service_.waitForRequest(u"range=bytes=1000000- "_s));
    QVERIFY(service_.waitForRequest(u"sent=%1 status=206"_s.arg(rest)));
}

void tst_SessionDevService::resumeAtTheExpiredAddressFailsKeepingThePartial()
{
    const auto data = pauseAt(u"beta.bin"_s, 300000);
    QVERIFY(data);
    QVERIFY(send(u"fault beta.bin clear"_s));
    QVERIFY(send(u"expire-tokens"_s));
    auto stale = session_->downloadTaskWithResumeData(*data); // the stored, expired address
    stale->setTaskDescription(u"beta.bin"_s);
    stale->resume();
    keep_.push_back(stale);
    QVERIFY(waitDone(stale));
    const auto error = delegate_->completion(stale.get())->error;
    QVERIFY(error);
    QCOMPARE(error->kind, DownloadError::Kind::HttpStatus);
    QCOMPARE(error->httpStatus, 403);
    QVERIFY(error->resumeData);
    QCOMPARE(ResumeData::decode(*error->resumeData)->bytesOnDisk, 300000);

    auto task = session_->downloadTaskWithResumeData(*error->resumeData, service_.fileUrl(u"beta.bin"_s));
    task->setTaskDescription(u"beta.bin"_s);
    task->resume();
    keep_.push_back(task);
    QVERIFY(waitDone(task));
    QVERIFY(!delegate_->completion(task.get())->error);
    QVERIFY(delegate_->finish(task.get())->content == service_.expectedBody(u"beta.bin"_s));
}

void tst_SessionDevService::faultsBetweenPauseAndResume_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("expectedRequest");
    QTest::newRow("range ignored") << u"ignore-range"_s << u"status=200"_s;
    QTest::newRow("file changed") << u"change"_s << u"status=200"_s;
}

void tst_SessionDevService::faultsBetweenPauseAndResume()
{
    QFETCH(QString, fault);
    QFETCH(QString, expectedRequest);
    const auto data = pauseAt(u"beta.bin"_s, 400000);
    QVERIFY(data);
    QVERIFY(send(u"fault beta.bin clear"_s));
    QVERIFY(send(u"fault beta.bin "_s + fault));
    service_.clearRequests();
    auto task = session_->downloadTaskWithResumeData(*data, service_.fileUrl(u"beta.bin"_s));
    task->setTaskDescription(u"beta.bin"_s);
    task->resume();
    keep_.push_back(task);
    QVERIFY(waitDone(task));
    QVERIFY(!delegate_->completion(task.get())->error);
    const QByteArray body = delegate_->finish(task.get())->content;
    QCOMPARE(body.size(), service_.fileSize(u"beta.bin"_s));
    QVERIFY(body == service_.expectedBody(u"beta.bin"_s));
    QVERIFY(service_.waitForRequest(u"range=bytes=400000- "_s));
    QVERIFY(service_.waitForRequest(expectedRequest));
}

void tst_SessionDevService::errorStatus()
{
    QVERIFY(send(u"fault alpha.bin status 500"_s));
    auto task = start(service_.fileUrl(u"alpha.bin"_s), u"alpha.bin"_s);
    QVERIFY(waitDone(task));
    const auto error = delegate_->completion(task.get())->error;
    QVERIFY(error);
    QCOMPARE(error->kind, DownloadError::Kind::HttpStatus);
    QCOMPARE(error->httpStatus, 500);
    QVERIFY(!error->resumeData);
    QVERIFY(!delegate_->finish(task.get()));
}

void tst_SessionDevService::droppedBodyThenResume()
{
    QVERIFY(send(u"fault beta.bin drop-after 200000 once"_s));
    auto task = start(service_.fileUrl(u"beta.bin"_s), u"beta.bin"_s);
    QVERIFY(waitDone(task));
    const auto error = delegate_->completion(task.get())->error;
    QVERIFY(error);
    QCOMPARE(error->kind, DownloadError::Kind::ShortBody);
    QVERIFY(error->resumeData);
    QVERIFY(!delegate_->finish(task.get()));
    auto resumed = session_->downloadTaskWithResumeData(*error->resumeData, service_.fileUrl(u"beta.bin"_s));
    resumed->setTaskDescription(u"beta.bin"_s);
    resumed->resume();
    keep_.push_back(resumed);
    QVERIFY(waitDone(resumed));
    QVERIFY(!delegate_->completion(resumed.get())->error);
    QVERIFY(delegate_->finish(resumed.get())->content == service_.expectedBody(u"beta.bin"_s));
    QVERIFY(service_.waitForRequest(u"status=206"_s));
}

void tst_SessionDevService::bodyWithoutLength()
{
    QVERIFY(send(u"fault beta.bin no-length"_s));
    auto task = start(service_.fileUrl(u"beta.bin"_s), u"beta.bin"_s);
    QVERIFY(waitDone(task));
    QVERIFY(!delegate_->completion(task.get())->error);
    QVERIFY(delegate_->finish(task.get())->content == service_.expectedBody(u"beta.bin"_s));
    QCOMPARE(delegate_->progress(task.get()).back().totalExpected, qint64(-1));
}

QTEST_GUILESS_MAIN(tst_SessionDevService)
#include "tst_sessiondevservice.moc"
