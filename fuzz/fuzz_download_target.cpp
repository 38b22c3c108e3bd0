// Where a finished file goes: titles from the service and the folder from the settings. No
// title may place a file outside its folder, or name the folder itself.
#include "FuzzSupport.h"

#include "download/DownloadTarget.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

void checkInside(const QString &folder, const QString &path, bool isFile)
{
    FUZZ_CHECK(path.startsWith(folder));
    const QString below = path.mid(folder.size());
    if (isFile)
        FUZZ_CHECK(!below.isEmpty() && !below.endsWith(u'/'));
    const QStringList parts = below.split(u'/', Qt::SkipEmptyParts);
    FUZZ_CHECK(parts.size() == below.split(u'/').size() - (isFile ? 0 : 1));
    for (const QString &part : parts) {
        FUZZ_CHECK(part != u"." && part != u"..");
        FUZZ_CHECK(!part.contains(QChar(0)));
    }
    // The same, the way the file system will read it.
    const QString cleanFolder = QDir::cleanPath(folder);
    const QString cleanPath = QDir::cleanPath(path);
    const QString base = cleanFolder == u"/" ? cleanFolder : cleanFolder + u'/';
    if (isFile)
        FUZZ_CHECK(cleanPath.startsWith(base) && cleanPath.size() > base.size());
    else
        FUZZ_CHECK(QString(cleanPath + u'/').startsWith(base));
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> fields = fuzzFields(data, size, 4);
    const QString setting = QString::fromUtf8(fields.at(0));
    const QString itemTitle = QString::fromUtf8(fields.at(1));
    const QString fileTitle = QString::fromUtf8(fields.at(2));
    const QString fallbackName = QString::fromUtf8(fields.at(3));

    const QString folder = DownloadTarget::normalizedFolder(setting, u"/home/user/Downloads"_s);
    FUZZ_CHECK(folder.startsWith(u'/') && folder.endsWith(u'/') && !folder.contains(QChar(0)));

    const QString itemFolder = DownloadTarget::folderPath(folder, itemTitle);
    FUZZ_CHECK(itemFolder.endsWith(u'/'));
    checkInside(folder, itemFolder, false);

    const QString file = DownloadTarget::filePath(folder, itemTitle, fileTitle, fallbackName);
    checkInside(folder, file, true);
    checkInside(itemFolder, file, true);
    return 0;
}
