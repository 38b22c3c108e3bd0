#pragma once
#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the desktop: set as QDesktopServices' URL handler of a scheme, it records what
// would have been opened in another program.
class DesktopUrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};
