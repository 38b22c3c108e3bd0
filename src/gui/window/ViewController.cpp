// The window controller's construction, view load and the wiring of its controls.
#include <QLabel>
#include <QWebEngineView>

#include "ViewController.h"
#include "queue/IntakeSnapshot.h"

#include "download/DownloadTarget.h"
#include "EmptyQueueHint.h"
#include "FileTableModel.h"
#include "WindowEdgeResizer.h"
#include "ui_ViewController.h"

#include "controls/FilelistStatsDelegate.h"
#include "controls/WindowPalette.h"
#include "platform/LineOutput.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "queue/DownloaderTransfers.h"
#include "queue/EventLoopQueueClock.h"
#include "queue/FolderDisk.h"
#include "queue/FolderFilePlacer.h"
#include "queue/QueueDriver.h"
#include "queue/ServiceAddressSource.h"
#include "shell/AppShell.h"
#include "shell/UrlIntake.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeySequence>
#include <QMouseEvent>
#include <QShortcut>
#include <QWindow>

#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

// The window's pictures live in a resource of the static GUI library; nothing else would pull
// them into the program.
static void initWindowResources()
{
    Q_INIT_RESOURCE(window);
}

namespace {

// A text in its debug form: enclosed in double quotes, with quotes and backslashes escaped.
QString debugForm(const QString &text)
{
    QString escaped = text;
    escaped.replace(u'\\', u"\\\\"_s);
    escaped.replace(u'"', u"\\\""_s);
    return u'"' + escaped + u'"';
}

// Creates a folder with its parents; an existing folder is no failure.
bool createFolder(const QString &path, QString *error)
{
    if (path.isEmpty()) {
        *error = u"no folder to create"_s;
        return false;
    }
    std::error_code code;
    const std::filesystem::path folder(path.toStdString());
    std::filesystem::create_directories(folder, code);
    if (code && !std::filesystem::is_directory(folder)) {
        *error = QString::fromStdString(code.message()) + u" ("_s + path + u')';
        return false;
    }
    return true;
}

} // namespace

ViewController::ViewController(QWidget *parent)
    : ViewController(Options{}, parent)
{
}

ViewController::ViewController(const Options &options, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::ViewController>())
    , m_addressSource(std::make_unique<ServiceAddressSource>())
    , m_transfers(
          std::make_unique<DownloaderTransfers>([this] { return downloader.get(); }, [] { return downloadFolder(); }))
    , m_placer(std::make_unique<FolderFilePlacer>())
    , m_clock(std::make_unique<EventLoopQueueClock>())
    , m_disk(std::make_unique<FolderDisk>())
    , m_options(options)
{
    QueueDriver::Ports ports;
    ports.view = this;
    ports.addresses = m_addressSource.get();
    ports.transfers = m_transfers.get();
    ports.placer = m_placer.get();
    ports.clock = m_clock.get();
    ports.disk = m_disk.get();
    m_driver = std::make_unique<QueueDriver>(datasources, ports, options.driver);

    initWindowResources();
    ui->setupUi(this);
    setWindowFlag(Qt::FramelessWindowHint, true);
    setWindowFlag(Qt::Window, true);
    // Its own colours whatever the desktop's theme: the window's grey is fixed.
    WindowPalette::apply(this);

    m_model = new FileTableModel(&datasources, this);
    m_model->setSavedSizeLookup(&ZubDownloader::savedResumeFileSize);
    if (QTableView *table = ui->tableView) {
        const QStringList identifiers = table->property("columnIdentifiers").toStringList();
        if (!identifiers.isEmpty())
            m_model->setColumnIdentifiers(identifiers);
        table->setModel(m_model);
        const int statsColumn = m_model->columnOf(FileTableModel::statsColumn());
        if (statsColumn >= 0)
            table->setItemDelegateForColumn(statsColumn, new FilelistStatsDelegate(table));
        // Fixed row heights keep a reload of 10,000 rows from measuring every row.
        table->verticalHeader()->setVisible(false);
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table->verticalHeader()->setDefaultSectionSize(34);
        QHeaderView *header = table->horizontalHeader();
        header->setHighlightSections(false);
        header->setSectionResizeMode(QHeaderView::Fixed);
        for (int column = 0; column < m_model->columnCount(); ++column) {
            const QString id = m_model->columnIdentifier(column);
            if (id == FileTableModel::nameColumn())
                header->setSectionResizeMode(column, QHeaderView::Stretch);
            else if (id == FileTableModel::statsColumn())
                header->resizeSection(column, 300);
            else
                header->resizeSection(column, 100);
        }
        new EmptyQueueHint(table);
    }
    connectActions();
    installShortcuts();
    new WindowEdgeResizer(this);
    // The title bar's buttons are made first but come last in the Tab order. The form's own
    // order cannot say so: the chain is a ring, and with nothing focusable between the start
    // button and them, setTabOrder finds them in order already. The window in the ring breaks it.
    setFocusPolicy(Qt::StrongFocus);
    QWidget::setTabOrder(ui->startButton, ui->minimizeButton);
    QWidget::setTabOrder(ui->minimizeButton, ui->fullscreenButton);
    QWidget::setTabOrder(ui->fullscreenButton, ui->terminateButton);
    // The window itself holds focus at first, so no control shows a focus ring until the user
    // tabs to it; the first Tab goes to the first control.
    setFocusPolicy(Qt::ClickFocus);
    setFocus(Qt::OtherFocusReason);
    viewDidLoad();
}

ViewController::~ViewController()
{
    NotificationCenter::defaultCenter().removeObservers(this);
    // The manager stops its session first, so no delegate call reaches a half-destroyed window.
    downloader.reset();
    // No address answer reaches the driver once it is gone.
    m_addressSource.reset();
    m_driver.reset();
}

void ViewController::viewDidLoad()
{
    QString error;
    // The resume folder only after the download folder, as before: the first failure is told.
    if (!createFolder(downloadFolder(), &error) || !createFolder(ZubDownloader::resumeFolderPath(), &error))
        LineOutput::printLine(u"Error : "_s + error);
    LineOutput::printLine(u"custom download path: "_s + debugForm(downloadFolder()));
    LineOutput::printLine(u"custom resumedata path: "_s + debugForm(ZubDownloader::resumeFolderPath()));

    QPointer<ViewController> self(this);
    MainQueue::async([self] {
        if (self)
            self->styleWindow();
    });

    downloader = std::make_unique<ZubDownloader>(this, m_options.downloader);
    // Staged files of an earlier run that no entry waits for are only in the way.
    FolderDisk::removeOrphanStagedFiles(ZubDownloader::partialFolderPath(downloadFolder()));

    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(AppShell::changeNotification(), this,
                       [this](const Notification &notification) { onChangeViewNotification(notification); });
    center.addObserver(AppShell::terminateViewNotification(), this,
                       [this](const Notification &notification) { onTerminateViewNotification(notification); });
    // A URL that arrived before this subscription was held by the intake; it goes out now.
    UrlIntake::shared().windowReady();

    resetStatus();
    if (ui->tableView)
        ui->tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    const QUrl banner = bannerAddress();
    if (m_options.loadBanner && banner.isValid()) {
        MainQueue::async([self, banner] {
            if (self)
                self->loadBanner(banner);
        });
    }
    takeScreenshotIfAsked();
}

void ViewController::viewDidAppear()
{
    // Scroll bars here are always shown while needed; there is nothing to flash.
}

void ViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_appeared) {
        m_appeared = true;
        viewDidAppear();
    }
}

QString ViewController::downloadFolder()
{
    return DownloadTarget::normalizedFolder(AppShell::downloadFolderPath(), AppShell::defaultDownloadFolderPath());
}

void ViewController::connectActions()
{
    connect(ui->startButton, &QPushButton::clicked, this, &ViewController::onClickedDownStartButton);
    connect(ui->savePathButton, &QPushButton::clicked, this, &ViewController::onClickedChangeSavePathButton);
    connect(ui->openSavePathButton, &QPushButton::clicked, this, &ViewController::onClickedOpenSavePathButton);
    connect(ui->minimizeButton, &QToolButton::clicked, this, &ViewController::onClickedMinimize);
    connect(ui->fullscreenButton, &QToolButton::clicked, this, &ViewController::onClickedFullscreen);
    connect(ui->terminateButton, &QToolButton::clicked, this, &ViewController::onClickedTerminateButton);
    for (QPushButton *button :
         {static_cast<QPushButton *>(ui->changeTopButton), static_cast<QPushButton *>(ui->changeUpButton),
          static_cast<QPushButton *>(ui->changeDownButton), static_cast<QPushButton *>(ui->changeBottomButton)}) {
        connect(button, &QPushButton::clicked, this,
                [this, button] { onClickedChangeListPosButton(button->property("tag").toInt()); });
    }
    connect(ui->selectallButton, &QPushButton::clicked, this, &ViewController::onClickedAllSelectButton);
    connect(ui->deleteButton, &QPushButton::clicked, this, &ViewController::onClickedDeleteButton);
    connect(ui->deletecompleteButton, &QPushButton::clicked, this, &ViewController::onClickedDeleteForCompleteButton);
}

void ViewController::installShortcuts()
{
    const auto add = [this](const QKeySequence &keys, auto action) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    // The editing keys do what their buttons do, and only when the buttons could be pressed.
    const auto whenEnabled = [](QPushButton *button, auto action) {
        return [button, action] {
            if (button && button->isEnabled())
                action();
        };
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_S), [this] { toggleDownload(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { confirmQuit(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_O), [this] { chooseDownloadFolder(); });
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), [this] { openDownloadFolder(); });
    add(QKeySequence(Qt::Key_F11), [this] { toggleFullScreenMode(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_M), [this] { onClickedMinimize(); });
    add(QKeySequence(Qt::Key_Delete), whenEnabled(ui->deleteButton, [this] { onClickedDeleteButton(); }));
    add(QKeySequence(Qt::CTRL | Qt::Key_A), whenEnabled(ui->selectallButton, [this] { onClickedAllSelectButton(); }));
    add(QKeySequence(Qt::ALT | Qt::Key_Up),
        whenEnabled(ui->changeUpButton, [this] { onClickedChangeListPosButton(2); }));
    add(QKeySequence(Qt::ALT | Qt::Key_Down),
        whenEnabled(ui->changeDownButton, [this] { onClickedChangeListPosButton(3); }));
    add(QKeySequence(Qt::ALT | Qt::Key_Home),
        whenEnabled(ui->changeTopButton, [this] { onClickedChangeListPosButton(1); }));
    add(QKeySequence(Qt::ALT | Qt::Key_End),
        whenEnabled(ui->changeBottomButton, [this] { onClickedChangeListPosButton(4); }));
}

void ViewController::closeEvent(QCloseEvent *event)
{
    // Closing never ends the program by itself: the shell's terminate notification asks first.
    // Once the user has confirmed, the window goes with the program.
    if (m_driver->isQuitting()) {
        event->accept();
        return;
    }
    event->ignore();
    MainQueue::async([] { NotificationCenter::defaultCenter().post(AppShell::terminateViewNotification()); });
}

void ViewController::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || isFullScreen()) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Where the platform moves windows itself (Wayland, most X11 window managers), let it.
    if (QWindow *window = windowHandle(); window && window->startSystemMove()) {
        event->accept();
        return;
    }
    m_dragging = true;
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
}

void ViewController::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    move(event->globalPosition().toPoint() - m_dragOffset);
    event->accept();
}

void ViewController::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}
