#include "CaBundle.h"

#include "platform/BuildSettings.h"
#include "platform/LineOutput.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>

#include <mutex>

using namespace Qt::Literals::StringLiterals;

namespace {
struct Cache
{
    std::mutex mutex;
    QString extraPath;
    QDateTime extraModified;
    QByteArray combined; // empty: the extra file was unreadable, use the system store only
    bool valid = false;
};

Cache &cache()
{
    static Cache c;
    return c;
}

QByteArray readAll(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return {};
    }
    return file.readAll();
}
}

void CaBundle::apply(CURL *easy)
{
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);

    const QString extra = BuildSettings::caFile();
    if (extra.isEmpty())
        return;

    Cache &c = cache();
    std::lock_guard lock(c.mutex);
    const QDateTime modified = QFileInfo(extra).lastModified();
    if (!c.valid || c.extraPath != extra || c.extraModified != modified) {
        c.extraPath = extra;
        c.extraModified = modified;
        c.valid = true;
        c.combined.clear();
        QString error;
        const QByteArray extraPem = readAll(extra, &error);
        if (extraPem.isEmpty()) {
            LineOutput::printLine(u"TORVANE_CA_FILE '"_s + extra + u"' cannot be read: "_s
                                  + (error.isEmpty() ? u"empty file"_s : error));
        } else {
            // The blob replaces libcurl's default bundle, so it carries the system's too.
            const char *systemPath = nullptr;
            curl_easy_getinfo(easy, CURLINFO_CAINFO, &systemPath);
            QByteArray system;
            if (systemPath)
                system = readAll(QString::fromLocal8Bit(systemPath), nullptr);
            c.combined = system;
            if (!c.combined.isEmpty() && !c.combined.endsWith('\n'))
                c.combined += '\n';
            c.combined += extraPem;
        }
    }
    if (c.combined.isEmpty())
        return;
    curl_blob blob{};
    blob.data = c.combined.data();
    blob.len = size_t(c.combined.size());
    blob.flags = CURL_BLOB_COPY;
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
}
