/*
 * Launches the service as a child process and talks to it over pipes: commands go to its standard
 * input, and takeLines() sorts its output into request lines and replies. No event loop is needed,
 * because the waiting methods call pump() and search those lists themselves. Beside the process it
 * keeps a model of the served files: loadCatalog() fills it from the catalogue the service is
 * given, and noteCommand() applies acknowledged commands to it. This lets expectedBody(),
 * fileSize() and fileUrl() answer without asking the service. A successful start must come first,
 * and a new one resets ports, model and recorded lines.
 */
#include "DevService.h"

#include "../../tools/devservice/BodyGenerator.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QUrlQuery>

#include <optional>

using namespace Qt::StringLiterals;

namespace {
quint64 nameSeed(const QByteArray &name)
{
    quint64 h = 1469598103934665603ULL; // the server's default seed: FNV-1a of the name
    for (char c : name) {
        // The cast keeps a byte of 0x80 or more from being sign-extended, which would flip the
        // upper 56 bits too.
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    return h;
}

// Takes a JSON number or a decimal string. A double is exact for whole numbers only up to 2^53, so
// larger seeds must be given as strings. Negative numbers, unreadable strings and other types give
// no value, which leaves the default to the caller.
std::optional<quint64> unsignedValue(const QJsonValue &v)
{
    if (v.isDouble() && v.toDouble() >= 0)
        return static_cast<quint64>(v.toDouble());
    if (v.isString()) {
        bool ok = false;
        const quint64 n = v.toString().toULongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}
}

DevService::DevService()
{
    // The service's own complaints (a bad catalogue, a port in use) land in the test's log.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

DevService::~DevService()
{
    // The process has to end before the members go: m_tempDir, declared first, is destroyed last
    // and then removes the folder the service was using.
    stop();
}

QByteArray DevService::defaultCatalog()
{
    // The table in DevService.h repeats these values, so both change together. gamma.bin is 3 MiB
    // plus 123 bytes, so it doesn't end on a round block. "{base}" is passed on to the service
    // unexpanded.
    return QByteArrayLiteral(R"JSON({
  "purchases": [
    {"vm_idx": "1001", "vv_idx": "2002", "vv_title": "테스트 자료", "cate_name": "테스트", "cate_code": "T01",
     "files": [
       {"vf_idx": "3001", "name": "alpha.bin", "vf_title": "alpha.bin", "play_gubun": "1", "size": 4096, "seed": 11},
       {"vf_idx": "3002", "name": "beta.bin", "vf_title": "베타 파일.mp4", "play_gubun": "1", "size": 1048576, "seed": 12},
       {"vf_idx": "3003", "name": "gamma.bin", "vf_title": "gamma 50%.dat", "play_gubun": "2", "size": 3145851, "seed": 13}
     ]},
    {"vm_idx": "1001", "vv_idx": "2003", "vv_title": "../위험/자료",
     "files": [
       {"vf_idx": "3101", "name": "delta.bin", "vf_title": "../../delta.txt", "play_gubun": "1", "size": 2000, "seed": 14},
       {"vf_idx": "3102", "name": "epsilon.bin", "vf_title": "sub/dir/epsilon.txt", "play_gubun": "1", "size": 3000, "seed": 15}
     ]},
    {"vm_idx": "1001", "vv_idx": "2004", "vv_title": "빈 파일",
     "files": [
       {"vf_idx": "3201", "name": "empty.bin", "vf_title": "empty.txt", "play_gubun": "1", "size": 0, "seed": 16}
     ]}
  ],
  "appver": {"macdownload_ver": "105", "macdownload_url": "{base}/clients/update.html"}
}
)JSON");
}

bool DevService::loadCatalog(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning("DevService: cannot read catalogue %s", qPrintable(path));
        return false;
    }
    // Text that isn't a JSON object yields an empty object here: the model ends up empty and the
    // result is still true. Only an unreadable file gives false.
    const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
    const QDir dir = QFileInfo(path).absoluteDir();
    m_files.clear();
    for (const QJsonValue &p : root.value(u"purchases").toArray()) {
        for (const QJsonValue &fv : p.toObject().value(u"files").toArray()) {
            const QJsonObject fo = fv.toObject();
            const QString name = fo.value(u"name").toString();
            FileInfo info;
            // Without a usable seed the name decides the content, so the model and the service
            // must derive it in the same way.
            info.seed = unsignedValue(fo.value(u"seed")).value_or(nameSeed(name.toUtf8()));
            info.size = static_cast<qint64>(unsignedValue(fo.value(u"size")).value_or(0));
            // A real file is found relative to the catalogue's folder, not the working directory,
            // and its size on disk overrides "size". The seed is kept for a later change to
            // generated content.
            if (fo.value(u"path").isString()) {
                info.path = dir.absoluteFilePath(fo.value(u"path").toString());
                info.size = QFileInfo(info.path).size();
            }
            // Files are keyed by name alone, across all purchases: of two entries with one name,
            // the later wins.
            m_files.insert(name, info);
        }
    }
    return true;
}

bool DevService::start(const QString &catalogPath, const QStringList &extraArgs)
{
    return startFrom(catalogPath, defaultCatalog(), extraArgs);
}

bool DevService::startWithCatalog(const QByteArray &catalogJson, const QStringList &extraArgs)
{
    // The empty path is what makes startFrom() write out and use the JSON text.
    return startFrom({}, catalogJson, extraArgs);
}

int DevService::countRequests(const QString &substring, const QString &alsoContaining) const
{
    int n = 0;
    for (const QString &line : requests())
        n += line.contains(substring) && (alsoContaining.isEmpty() || line.contains(alsoContaining)) ? 1 : 0;
    return n;
}

bool DevService::startFrom(const QString &catalogPath, const QByteArray &catalogJson, const QStringList &extraArgs)
{
    // Ends an earlier run first, since replacing m_tempDir deletes the folder that run may be
    // using.
    stop();
    m_tempDir = std::make_unique<QTemporaryDir>();
    if (!m_tempDir->isValid()) {
        qWarning("DevService: no temporary folder");
        return false;
    }
    m_catalogPath = catalogPath;
    if (m_catalogPath.isEmpty()) {
        m_catalogPath = m_tempDir->filePath(u"catalog.json"_s);
        QFile f(m_catalogPath);
        if (!f.open(QIODevice::WriteOnly) || f.write(catalogJson) < 0)
            return false;
    }
    if (!loadCatalog(m_catalogPath))
        return false;
    QDir().mkpath(bannerDir());
    m_stateDir = m_tempDir->filePath(u"state"_s);
    m_signingKey = u"zubtorvan"_s;
    // A key among the extra arguments is also picked up here, because fileUrl() and apiUrl() must
    // sign with the key the service uses.
    const qsizetype keyAt = extraArgs.indexOf(u"--signing-key"_s);
    if (keyAt >= 0 && keyAt + 1 < extraArgs.size())
        m_signingKey = extraArgs.at(keyAt + 1);
    // The new process starts with fresh tokens and no output, so nothing from the previous run may
    // remain. An old LISTENING line would give a dead port.
    m_tokenEpoch = 0;
    m_pending.clear();
    m_requests.clear();
    m_replies.clear();
    m_port = m_httpPort = 0;

    // Port 0 lets the system choose a free port; the LISTENING line tells which one.
    QStringList args{u"--catalog"_s, m_catalogPath, u"--state-dir"_s, m_stateDir, u"--port"_s, u"0"_s};
    if (keyAt < 0)
        args << u"--signing-key"_s << m_signingKey;
    args << extraArgs;
    m_process.start(QStringLiteral(TORVANE_DEVSERVICE_PATH), args);
    if (!m_process.waitForStarted(10000)) {
        qWarning("DevService: cannot start %s: %s", TORVANE_DEVSERVICE_PATH, qPrintable(m_process.errorString()));
        return false;
    }
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        for (qsizetype i = 0; i < m_replies.size(); ++i) {
            const QString &line = m_replies.at(i);
            if (!line.startsWith(u"LISTENING "_s))
                continue;
            // "LISTENING 40001 40002" gives port 40001 and HTTP port 40002. When the third word is
            // absent, value(2) is empty and the HTTP port becomes 0.
            const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
            m_port = static_cast<quint16>(parts.value(1).toUShort());
            m_httpPort = static_cast<quint16>(parts.value(2).toUShort());
            m_replies.removeAt(i);
            return m_port != 0;
        }
        // Checked after the search, so a line that arrived just before the process ended still
        // counts.
        if (m_process.state() != QProcess::Running) {
            qWarning("DevService: the service ended before listening (exit code %d)", m_process.exitCode());
            return false;
        }
        pump(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
    qWarning("DevService: no LISTENING line within 10 s");
    stop();
    return false;
}

void DevService::stop()
{
    // Recorded requests and the file model survive a stop and can still be read; the next start
    // clears them.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill(); // SIGKILL to the service's own process id
        m_process.waitForFinished(5000);
    }
    m_port = m_httpPort = 0;
}

bool DevService::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

QString DevService::host() const
{
    return u"127.0.0.1:"_s + QString::number(m_port);
}

QString DevService::baseUrl() const
{
    return u"https://"_s + host();
}

QString DevService::httpBaseUrl() const
{
    return u"http://127.0.0.1:"_s + QString::number(m_httpPort);
}

QString DevService::caFile() const
{
    return m_stateDir + u"/cert.pem"_s;
}

QString DevService::bannerDir() const
{
    // Depends on m_catalogPath, so startFrom() sets that before creating the folder. For a
    // caller's own catalogue the folder appears beside that file, outside m_tempDir.
    return QFileInfo(m_catalogPath).absoluteDir().filePath(u"banner"_s);
}

QString DevService::md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QUrl DevService::fileUrl(const QString &fileName) const
{
    // The server's direct token: md5 of "<key>:<epoch>:<name>", 16 hex digits after a 'd'.
    const QString token = u"d"_s
        + md5Hex(m_signingKey + u':' + QString::number(m_tokenEpoch) + u':' + fileName).left(16);
    return QUrl(baseUrl() + u"/files/"_s + token + u'/' + fileName);
}

QUrl DevService::apiUrl(const QString &script, const QList<QPair<QString, QString>> &params, bool sign) const
{
    QUrlQuery query;
    for (const auto &p : params)
        query.addQueryItem(p.first, p.second);
    if (sign) {
        // The C locale gives 14 ASCII digits whatever the user's locale. The digest covers only
        // the key and this time, not the other parameters.
        const QString st = QLocale::c().toString(QDateTime::currentDateTime(), u"yyyyMMddHHmmss"_s);
        query.addQueryItem(u"vSt"_s, st);
        query.addQueryItem(u"vMd"_s, md5Hex(m_signingKey + st));
    }
    QUrl url(baseUrl() + u"/qelmo/native/"_s + script);
    url.setQuery(query);
    return url;
}

void DevService::applyToEnvironment() const
{
    // Changes the whole test process and the children it starts later. Each start may bring
    // another port, so call this again after a restart.
    qputenv("TORVANE_API_HOST", host().toUtf8());
    qputenv("TORVANE_WEB_HOST", host().toUtf8());
    qputenv("TORVANE_CA_FILE", caFile().toUtf8());
    qputenv("TORVANE_SIGNING_KEY", m_signingKey.toUtf8());
}

void DevService::takeLines() const
{
    // A chunk may end inside a line or a UTF-8 character, so bytes are decoded only once their
    // newline is there. From "REQUEST a\nOK b" the first line is stored and "OK b" stays pending.
    m_pending += m_process.readAllStandardOutput();
    qsizetype nl;
    while ((nl = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_pending.left(nl));
        m_pending.remove(0, nl + 1);
        if (line.startsWith(u"REQUEST "_s))
            m_requests.append(line);
        else
            m_replies.append(line);
    }
}

void DevService::pump(int timeoutMs) const
{
    takeLines();
    if (m_process.state() == QProcess::Running && m_process.waitForReadyRead(timeoutMs))
        takeLines();
    // waitForReadyRead reads one chunk at a time; drain whatever else is already there.
    while (m_process.state() == QProcess::Running && m_process.waitForReadyRead(0))
        takeLines();
    // Picks up what a process that has just ended left in the buffer, as the loops above stop once
    // it isn't running.
    takeLines();
}

void DevService::noteCommand(const QString &line)
{
    // Keeps the model in step with the service, so it must run only for commands answered with
    // "OK". "fault alpha.bin change 99" sets seed 99; without a number the next seed is derived
    // from the current one.
    const QStringList w = line.split(u' ', Qt::SkipEmptyParts);
    if (w.value(0) == u"expire-tokens")
        ++m_tokenEpoch;
    if (w.value(0) == u"fault" && w.value(2) == u"change" && m_files.contains(w.value(1))) {
        FileInfo &info = m_files[w.value(1)];
        bool ok = false;
        const quint64 seed = w.value(3).toULongLong(&ok);
        info.seed = ok ? seed : BodyGenerator::nextSeed(info.seed);
        info.path.clear(); // a changed real file becomes generated content of the same size
    }
}

bool DevService::command(const QString &rawLine, int timeoutMs)
{
    m_lastReply.clear();
    // A line break inside would make two commands with two replies, while the search below expects
    // one.
    const QString line = rawLine.trimmed();
    if (line.isEmpty() || line.contains(u'\n') || !isRunning())
        return false;
    m_process.write(line.toUtf8() + '\n');
    // write() only fills a buffer when no event loop runs; this pushes the line into the pipe.
    m_process.waitForBytesWritten(timeoutMs);
    // Replies carry the command as sent, blanks included.
    const QString ok = u"OK "_s + line;
    const QString err = u"ERR "_s + line + u" -- "_s;
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        for (qsizetype i = 0; i < m_replies.size(); ++i) {
            // A copy, because removeAt() below would invalidate a reference that is still needed
            // afterwards.
            const QString reply = m_replies.at(i);
            if (reply == ok || reply.startsWith(err)) {
                m_replies.removeAt(i);
                m_lastReply = reply;
                if (reply == ok)
                    noteCommand(line);
                else
                    qWarning("DevService: %s", qPrintable(reply));
                return reply == ok;
            }
        }
        if (deadline.hasExpired() || !isRunning()) {
            qWarning("DevService: no reply to %s", qPrintable(line));
            return false;
        }
        // The remaining time can reach 0 after the check above; the minimum of 1 ms keeps this a
        // real wait.
        pump(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
}

QStringList DevService::requests() const
{
    pump(0);
    return m_requests;
}

void DevService::clearRequests()
{
    // Collects lines that have already arrived, which would otherwise turn up after the clearing
    // as if they were new.
    pump(0);
    m_requests.clear();
}

bool DevService::waitForRequest(const QString &substring, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        takeLines();
        for (const QString &r : std::as_const(m_requests)) {
            if (r.contains(substring))
                return true;
        }
        if (deadline.hasExpired() || !isRunning())
            return false;
        // Short waits bound the delay before a line that pump() took before blocking is looked at.
        pump(static_cast<int>(qMin<qint64>(100, qMax<qint64>(1, deadline.remainingTime()))));
    }
}

QByteArray DevService::generatedBody(quint64 seed, qint64 size)
{
    // Left uninitialised since fill() writes the full length; a negative size gives an empty
    // array.
    QByteArray out(static_cast<qsizetype>(qMax<qint64>(0, size)), Qt::Uninitialized);
    BodyGenerator::fill(seed, 0, reinterpret_cast<unsigned char *>(out.data()), static_cast<std::size_t>(out.size()));
    return out;
}

// An unknown name and an unreadable file both give an empty array, just as empty.bin does.
// fileSize() tells an unknown name apart with -1. Real files are read at the time of the call.
QByteArray DevService::expectedBody(const QString &fileName) const
{
    const auto it = m_files.constFind(fileName);
    if (it == m_files.constEnd())
        return {};
    if (!it->path.isEmpty()) {
        QFile f(it->path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    return generatedBody(it->seed, it->size);
}

qint64 DevService::fileSize(const QString &fileName) const
{
    const auto it = m_files.constFind(fileName);
    if (it == m_files.constEnd())
        return -1;
    return it->path.isEmpty() ? it->size : QFileInfo(it->path).size();
}
