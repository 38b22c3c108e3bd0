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

    DevService m_service;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<RecordingDelegate> m_delegate;
    std::shared_ptr<DownloadSession> m_session;
    std::vector<std::shared_ptr<DownloadTask>> m_keep; // no task's address is reused in a test
};

void tst_SessionDevService::initTestCase()
{
    qputenv("no_proxy", "127.0.0.1,localhost");
    QVERIFY(m_service.start());
    m_service.applyToEnvironment();
}

void tst_SessionDevService::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
    m_delegate = std::make_unique<RecordingDelegate>();
    DownloadSessionConfiguration configuration;
    configuration.workDirectory = m_work->filePath(u"partials"_s);
    m_session = DownloadSession::create(configuration, m_delegate.get());
    m_service.clearRequests();
}

void tst_SessionDevService::cleanup()
{
    m_session.reset();
    if (m_delegate) {
        QString why;
        QVERIFY2(m_delegate->callsWellFormed(&why), qPrintable(why));
    }
    m_keep.clear();
    m_delegate.reset();
    m_work.reset();
    for (const char *file : {"alpha.bin", "beta.bin", "gamma.bin"})
        QVERIFY(send(u"fault %1 clear"_s.arg(QLatin1StringView(file))));
}

bool tst_SessionDevService::send(const QString &line)
{
    if (m_service.command(line))
        return true;
    qWarning("%s", qPrintable(m_service.lastReply()));
    return false;
}

std::shared_ptr<DownloadTask> tst_SessionDevService::start(const QUrl &url, const QString &description)
{
    HttpRequest request;
    request.url = url;
    auto task = m_session->downloadTask(request);
    task->setTaskDescription(description);
    task->resume();
    m_keep.push_back(task);
    return task;
}

bool tst_SessionDevService::waitDone(const std::shared_ptr<DownloadTask> &task)
{
    return QTest::qWaitFor([&] { return m_delegate->completion(task.get()).has_value(); }, 60000);
}

std::optional<QByteArray> tst_SessionDevService::pauseAt(const QString &file, qint64 bytes)
{
    if (!send(u"fault %1 stall-after %2"_s.arg(file).arg(bytes)))
        return std::nullopt;
    auto task = start(m_service.fileUrl(file), file);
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
    if (!QTest::qWaitFor(
            [&] {
                std::lock_guard lock(*mutex);
                return *called && m_delegate->completion(task.get()).has_value();
            },
            30000))
        return std::nullopt;
    std::lock_guard lock(*mutex);
    return *result;
}

void tst_SessionDevService::freshDownload()
{
    auto task = start(m_service.fileUrl(u"gamma.bin"_s), u"gamma.bin"_s);
    QVERIFY(waitDone(task));
    QVERIFY(!m_delegate->completion(task.get())->error);
    QVERIFY(m_delegate->finish(task.get())->content == m_service.expectedBody(u"gamma.bin"_s));
    QCOMPARE(m_delegate->progress(task.get()).back().totalExpected, m_service.fileSize(u"gamma.bin"_s));
}

void tst_SessionDevService::resumeAtAFreshAddress()
{
    const auto data = pauseAt(u"gamma.bin"_s, 1000000);
    QVERIFY(data);
    QVERIFY(send(u"fault gamma.bin clear"_s));
    QVERIFY(send(u"expire-tokens"_s)); // the first address is dead now
    m_service.clearRequests();
    auto task = m_session->downloadTaskWithResumeData(*data, m_service.fileUrl(u"gamma.bin"_s));
    task->setTaskDescription(u"gamma.bin"_s);
    task->resume();
    m_keep.push_back(task);
    QVERIFY(waitDone(task));
    QVERIFY(!m_delegate->completion(task.get())->error);
    QVERIFY(m_delegate->finish(task.get())->content == m_service.expectedBody(u"gamma.bin"_s));
    const qint64 rest = m_service.fileSize(u"gamma.bin"_s) - 1000000;
    QVERIFY(m_service.waitForRequest(u"range=bytes=1000000- "_s));
    QVERIFY(m_service.waitForRequest(u"sent=%1 status=206"_s.arg(rest)));
}

void tst_SessionDevService::resumeAtTheExpiredAddressFailsKeepingThePartial()
{
    const auto data = pauseAt(u"beta.bin"_s, 300000);
    QVERIFY(data);
    QVERIFY(send(u"fault beta.bin clear"_s));
    QVERIFY(send(u"expire-tokens"_s));
    auto stale = m_session->downloadTaskWithResumeData(*data); // the stored, expired address
    stale->setTaskDescription(u"beta.bin"_s);
    stale->resume();
    m_keep.push_back(stale);
    QVERIFY(waitDone(stale));
    const auto error = m_delegate->completion(stale.get())->error;
    QVERIFY(error);
    QCOMPARE(error->kind, DownloadError::Kind::HttpStatus);
    QCOMPARE(error->httpStatus, 403);
    QVERIFY(error->resumeData);
    QCOMPARE(ResumeData::decode(*error->resumeData)->bytesOnDisk, 300000);

    auto task = m_session->downloadTaskWithResumeData(*error->resumeData, m_service.fileUrl(u"beta.bin"_s));
    task->setTaskDescription(u"beta.bin"_s);
    task->resume();
    m_keep.push_back(task);
    QVERIFY(waitDone(task));
    QVERIFY(!m_delegate->completion(task.get())->error);
    QVERIFY(m_delegate->finish(task.get())->content == m_service.expectedBody(u"beta.bin"_s));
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
    m_service.clearRequests();
    auto task = m_session->downloadTaskWithResumeData(*data, m_service.fileUrl(u"beta.bin"_s));
    task->setTaskDescription(u"beta.bin"_s);
    task->resume();
    m_keep.push_back(task);
    QVERIFY(waitDone(task));
    QVERIFY(!m_delegate->completion(task.get())->error);
    const QByteArray body = m_delegate->finish(task.get())->content;
    QCOMPARE(body.size(), m_service.fileSize(u"beta.bin"_s));
    QVERIFY(body == m_service.expectedBody(u"beta.bin"_s));
    QVERIFY(m_service.waitForRequest(u"range=bytes=400000- "_s));
    QVERIFY(m_service.waitForRequest(expectedRequest));
}

void tst_SessionDevService::errorStatus()
{
    QVERIFY(send(u"fault alpha.bin status 500"_s));
    auto task = start(m_service.fileUrl(u"alpha.bin"_s), u"alpha.bin"_s);
    QVERIFY(waitDone(task));
    const auto error = m_delegate->completion(task.get())->error;
    QVERIFY(error);
    QCOMPARE(error->kind, DownloadError::Kind::HttpStatus);
    QCOMPARE(error->httpStatus, 500);
    QVERIFY(!error->resumeData);
    QVERIFY(!m_delegate->finish(task.get()));
}

void tst_SessionDevService::droppedBodyThenResume()
{
    QVERIFY(send(u"fault beta.bin drop-after 200000 once"_s));
    auto task = start(m_service.fileUrl(u"beta.bin"_s), u"beta.bin"_s);
    QVERIFY(waitDone(task));
    const auto error = m_delegate->completion(task.get())->error;
    QVERIFY(error);
    QCOMPARE(error->kind, DownloadError::Kind::ShortBody);
    QVERIFY(error->resumeData);
    QVERIFY(!m_delegate->finish(task.get()));
    auto resumed = m_session->downloadTaskWithResumeData(*error->resumeData, m_service.fileUrl(u"beta.bin"_s));
    resumed->setTaskDescription(u"beta.bin"_s);
    resumed->resume();
    m_keep.push_back(resumed);
    QVERIFY(waitDone(resumed));
    QVERIFY(!m_delegate->completion(resumed.get())->error);
    QVERIFY(m_delegate->finish(resumed.get())->content == m_service.expectedBody(u"beta.bin"_s));
    QVERIFY(m_service.waitForRequest(u"status=206"_s));
}

void tst_SessionDevService::bodyWithoutLength()
{
    QVERIFY(send(u"fault beta.bin no-length"_s));
    auto task = start(m_service.fileUrl(u"beta.bin"_s), u"beta.bin"_s);
    QVERIFY(waitDone(task));
    QVERIFY(!m_delegate->completion(task.get())->error);
    QVERIFY(m_delegate->finish(task.get())->content == m_service.expectedBody(u"beta.bin"_s));
    QCOMPARE(m_delegate->progress(task.get()).back().totalExpected, qint64(-1));
}

QTEST_GUILESS_MAIN(tst_SessionDevService)
#include "tst_sessiondevservice.moc"
