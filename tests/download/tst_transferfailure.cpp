// How the end of a task becomes the reason in the manager's report: the transport kinds that a
// test server on 127.0.0.1 cannot produce on demand (reset, name lookup, certificate) included.
#include "download/TransferFailureMapping.h"

#include <QTest>

#include <cerrno>
#include <curl/curl.h>

using namespace Qt::StringLiterals;

// Builds DownloadError values by hand, passes them to TransferFailureMapping::fromError and
// compares the TransferFailure that comes back, so no transfer or server is needed. One test is
// driven by a table of error kind, curl code and errno; the other checks the fields of an HTTP
// status error. The two metatype declarations let the table hold the enums, since Qt Test stores
// its cells by metatype.
Q_DECLARE_METATYPE(DownloadError::Kind)
Q_DECLARE_METATYPE(TransferFailure::Kind)

class TestTransferFailure : public QObject
{
    Q_OBJECT

private slots:
    // Each row streams its values in the order and with the exact types of the columns, hence the
    // int() casts around the curl codes; a mismatch stops the test at run time, not at compile
    // time.
    void mapsTheSessionsError_data()
    {
        QTest::addColumn<DownloadError::Kind>("errorKind");
        QTest::addColumn<int>("curlCode");
        QTest::addColumn<int>("errorNumber");
        QTest::addColumn<TransferFailure::Kind>("kind");

        using E = DownloadError::Kind;
        using F = TransferFailure::Kind;
        QTest::newRow("name lookup") << E::Transport << int(CURLE_COULDNT_RESOLVE_HOST) << 0 << F::HostNotFound;
        QTest::newRow("refused") << E::Transport << int(CURLE_COULDNT_CONNECT) << ECONNREFUSED << F::ConnectionRefused;
        // CURLE_RECV_ERROR alone doesn't settle the result: with ECONNRESET it is a reset, with
        // EPIPE in the next row a dropped connection.
        QTest::newRow("reset while reading")
            << E::Transport << int(CURLE_RECV_ERROR) << ECONNRESET << F::ConnectionReset;
        QTest::newRow("read error") << E::Transport << int(CURLE_RECV_ERROR) << EPIPE << F::ConnectionDropped;
        QTest::newRow("nothing answered") << E::Transport << int(CURLE_GOT_NOTHING) << 0 << F::ConnectionDropped;
        QTest::newRow("certificate") << E::Transport << int(CURLE_PEER_FAILED_VERIFICATION) << 0 << F::TlsFailure;
        QTest::newRow("handshake") << E::Transport << int(CURLE_SSL_CONNECT_ERROR) << 0 << F::TlsFailure;
        QTest::newRow("redirect refused") << E::Transport << int(CURLE_UNSUPPORTED_PROTOCOL) << 0 << F::RedirectRefused;
        QTest::newRow("too many redirects") << E::Transport << int(CURLE_TOO_MANY_REDIRECTS) << 0 << F::RedirectRefused;
        QTest::newRow("idle time-out") << E::TimedOut << int(CURLE_OPERATION_TIMEDOUT) << 0 << F::IdleTimeout;
        // Both ShortBody rows have the same error kind, so the curl code decides:
        // CURLE_PARTIAL_FILE gives ConnectionDropped, CURLE_OK gives ShortBody.
        QTest::newRow("cut off before the length")
            << E::ShortBody << int(CURLE_PARTIAL_FILE) << 0 << F::ConnectionDropped;
        QTest::newRow("clean end before the length") << E::ShortBody << int(CURLE_OK) << 0 << F::ShortBody;
        QTest::newRow("lengths disagree") << E::SizeMismatch << int(CURLE_OK) << 0 << F::SizeMismatch;
        QTest::newRow("disk full") << E::FileSystem << int(CURLE_OK) << ENOSPC << F::LocalWrite;
        QTest::newRow("paused") << E::Cancelled << int(CURLE_OK) << 0 << F::Cancelled;
        // Shares its curl code with the idle time-out row; only the error kind tells the two
        // apart.
        QTest::newRow("too slow") << E::TooSlow << int(CURLE_OPERATION_TIMEDOUT) << 0 << F::TooSlow;
        QTest::newRow("disk reserve reached") << E::DiskLow << int(CURLE_WRITE_ERROR) << ENOSPC << F::DiskLow;
        QTest::newRow("folder not made again") << E::FolderLost << int(CURLE_OK) << EACCES << F::FolderLost;
    }

    void mapsTheSessionsError()
    {
        QFETCH(DownloadError::Kind, errorKind);
        QFETCH(int, curlCode);
        QFETCH(int, errorNumber);
        QFETCH(TransferFailure::Kind, kind);
        DownloadError error;
        error.kind = errorKind;
        error.curlCode = curlCode;
        error.errorNumber = errorNumber;
        error.description = u"why"_s;
        // Non-empty resume data is what the resumeDataKept check below relies on; the HTTP status
        // test sets none and expects false.
        error.resumeData = QByteArray("blob");
        const TransferFailure failure = TransferFailureMapping::fromError(error);
        QCOMPARE(failure.kind, kind);
        QVERIFY(failure.resumeDataKept);
        QCOMPARE(failure.description, u"why"_s);
        // errno is the disk's only: a socket's errno is no local write error.
        const bool local = kind == TransferFailure::Kind::LocalWrite || kind == TransferFailure::Kind::FolderLost;
        // For example, "disk full" must keep ENOSPC, while "refused" must report 0 instead of
        // ECONNREFUSED. "disk reserve reached" also expects 0, although its input carries ENOSPC.
        QCOMPARE(failure.errorNumber, local ? errorNumber : 0);
    }

    void httpStatusKeepsRetryAfterAsGiven()
    {
        DownloadError error;
        error.kind = DownloadError::Kind::HttpStatus;
        error.httpStatus = 429;
        // The date form of Retry-After must come through as the same text, not turned into
        // seconds.
        error.retryAfter = u"Wed, 21 Oct 2026 07:28:00 GMT"_s;
        const TransferFailure failure = TransferFailureMapping::fromError(error);
        QCOMPARE(failure.kind, TransferFailure::Kind::HttpStatus);
        QCOMPARE(failure.httpStatus, 429);
        QCOMPARE(failure.retryAfter, error.retryAfter);
        QVERIFY(!failure.resumeDataKept);
    }
};

QTEST_GUILESS_MAIN(TestTransferFailure)
#include "tst_transferfailure.moc"
