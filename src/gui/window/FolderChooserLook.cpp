#include "FolderChooserLook.h"

#include "FolderDateModel.h"

#include <QFileDialog>
#include <QListView>

using namespace Qt::StringLiterals;

void FolderChooserLook::fit(QFileDialog *chooser)
{
    if (!chooser)
        return;
    auto *sideBar = chooser->findChild<QListView *>(u"sidebar"_s);
    if (!sideBar)
        return;
    if (!chooser->proxyModel())
        chooser->setProxyModel(new FolderDateModel(chooser));
    // The splitter may make the side bar no narrower than its longest place name.
    const int names = sideBar->sizeHintForColumn(0);
    if (names > 0)
        sideBar->setMinimumWidth(names + 2 * sideBar->frameWidth() + 8);
}
