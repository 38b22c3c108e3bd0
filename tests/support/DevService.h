#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// Runs the simulated service (torvane-devservice) for a test: a real HTTPS server on
// 127.0.0.1 with its own certificate, driven through its standard input.
//
// Works without a running event loop (it blocks on the process's pipes). Use it from the
// thread that created it only: QProcess belongs to that thread.
//
// The built-in catalogue (start() without a path), all sizes in bytes:
//   purchase vm_idx "1001" vv_idx "2002", vv_title "테스트 자료":
//     alpha.bin    vf_idx "3001" vf_title "alpha.bin"       play_gubun "1" size 4096     seed 11
//     beta.bin     vf_idx "3002" vf_title "베타 파일.mp4"   play_gubun "1" size 1048576  seed 12
//     gamma.bin    vf_idx "3003" vf_title "gamma 50%.dat"   play_gubun "2" size 3145851  seed 13
//   purchase vm_idx "1001" vv_idx "2003", vv_title "../위험/자료":
//     delta.bin    vf_idx "3101" vf_title "../../delta.txt"     play_gubun "1" size 2000 seed 14
//     epsilon.bin  vf_idx "3102" vf_title "sub/dir/epsilon.txt" play_gubun "1" size 3000 seed 15
//   purchase vm_idx "1001" vv_idx "2004", vv_title "빈 파일":
//     empty.bin    vf_idx "3201" vf_title "empty.txt"       play_gubun "1" size 0        seed 16
//   appver: macdownload_ver "105", macdownload_url "<baseUrl>/clients/update.html"
class DevService
{
public:
    DevService();
    ~DevService(); // kills the process by its id and waits for it
    DevService(const DevService &) = delete;
    DevService &operator=(const DevService &) = delete;

    // Starts the service on a free port and waits (10 s at most) until it listens. Without a
    // catalogue path the built-in catalogue is written to a temporary folder. extraArgs go to
    // the command line as they are (e.g. {"--http-port", "0"} or {"--signing-key", "abcdefghi"}).
    bool start(const QString &catalogPath = {}, const QStringList &extraArgs = {});
    // The same with the catalogue given as JSON text, written to the service's temporary folder.
    bool startWithCatalog(const QByteArray &catalogJson, const QStringList &extraArgs = {});
    void stop();
    bool isRunning() const;
    // The service's own process id (0 when it is not running): benchmarks read its CPU.
    qint64 processId() const { return m_process.processId(); }

    quint16 port() const { return m_port; }
    quint16 httpPort() const { return m_httpPort; } // 0 without --http-port
    QString host() const;                           // "127.0.0.1:PORT"
    QString baseUrl() const;                        // "https://127.0.0.1:PORT"
    QString httpBaseUrl() const;                    // "http://127.0.0.1:HTTPPORT"
    QString caFile() const;                         // the service's certificate, its own CA
    QString signingKey() const { return m_signingKey; }
    QString catalogPath() const { return m_catalogPath; }
    QString bannerDir() const; // banner/ beside the catalogue: files there are served under /clients/

    // A download address of the file that works without asking buy_action_mac.php (until the
    // next "expire-tokens").
    QUrl fileUrl(const QString &fileName) const;
    // A signed API address: vSt is the current local time, vMd its digest with the key.
    QUrl apiUrl(const QString &script, const QList<QPair<QString, QString>> &params = {}, bool sign = true) const;
    static QString md5Hex(const QString &text);

    // TORVANE_API_HOST, TORVANE_WEB_HOST, TORVANE_CA_FILE and TORVANE_SIGNING_KEY for the client.
    void applyToEnvironment() const;

    // Sends one control line (see tools/devservice/README.md) and waits for its "OK" reply;
    // false on "ERR", a time-out or a dead process, each logged as a warning. lastReply()
    // holds the reply line.
    bool command(const QString &line, int timeoutMs = 5000);
    QString lastReply() const { return m_lastReply; }

    // REQUEST lines received so far, oldest first; reading them pumps the process output.
    QStringList requests() const;
    void clearRequests();
    // How many REQUEST lines contain substring (and alsoContaining, when it is given).
    int countRequests(const QString &substring, const QString &alsoContaining = {}) const;
    // Waits until a REQUEST line (received at any time since start or clearRequests) contains
    // substring.
    bool waitForRequest(const QString &substring, int timeoutMs = 10000);

    // The server's generated content: the splitmix64 stream of the seed, little-endian.
    static QByteArray generatedBody(quint64 seed, qint64 size);
    // What the server sends now for the file (after any "fault <name> change").
    QByteArray expectedBody(const QString &fileName) const;
    qint64 fileSize(const QString &fileName) const;

    static QByteArray defaultCatalog();

private:
    struct FileInfo
    {
        quint64 seed = 0;
        qint64 size = 0;
        QString path; // real file; empty for generated content
    };

    bool startFrom(const QString &catalogPath, const QByteArray &catalogJson, const QStringList &extraArgs);
    bool loadCatalog(const QString &path);
    void pump(int timeoutMs) const;
    void takeLines() const;
    void noteCommand(const QString &line);

    std::unique_ptr<QTemporaryDir> m_tempDir;
    mutable QProcess m_process;
    mutable QByteArray m_pending;
    mutable QStringList m_requests;
    mutable QStringList m_replies;
    QHash<QString, FileInfo> m_files;
    QString m_catalogPath;
    QString m_stateDir;
    QString m_signingKey;
    QString m_lastReply;
    quint16 m_port = 0;
    quint16 m_httpPort = 0;
    unsigned m_tokenEpoch = 0;
};
