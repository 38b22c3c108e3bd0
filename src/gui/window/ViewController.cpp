// The window controller's construction, view load and the wiring of its controls.
#include <QLabel>
#include <QWebEngineView>

#include "ViewController.h"
#include "download/ResumeStore.h"

#include "EmptyQueueHint.h"
#include "FileTableModel.h"
#include "MainWindowAccessible.h"
#include "WindowEdgeResizer.h"
#include "ui_ViewController.h"

#include "controls/FilelistStatsDelegate.h"
#include "controls/WindowPalette.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "shell/AppShell.h"
#include "shell/UrlIntake.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeySequence>
#include <QMouseEvent>
#include <QShortcut>
#include <QWindow>

using namespace Qt::StringLiterals;

// The window's pictures live in a resource of the static GUI library; nothing else would pull
// them into the program.
static void initWindowResources()
{
    Q_INIT_RESOURCE(window);
}

ViewController::ViewController(QWidget *parent)
    : ViewController(Options{}, parent)
{
}

ViewController::ViewController(const Options &options, QWidget *parent)
    : ViewController(
        options, std::make_unique<DownloadQueue>(DownloadQueue::Options{options.downloader, options.driver}), parent)
{
}

ViewController::ViewController(const Options &options, std::unique_ptr<DownloadQueue> queue, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::ViewController>())
    , m_options(options)
    , m_queue(std::move(queue))
{
    initWindowResources();
    MainWindowAccessible::install();
    ui->setupUi(this);
    setWindowFlag(Qt::FramelessWindowHint, true);
    setWindowFlag(Qt::Window, true);
    // Its own colours whatever the desktop's theme: the window's grey is fixed.
    WindowPalette::apply(this);
    m_formMinimum = minimumSize();
    if (ui->bannerView)
        m_formBannerHeight = ui->bannerView->minimumHeight();

    m_model = new FileTableModel(&m_queue->datasources(), this);
    m_model->setSavedSizeLookup(&ResumeStore::savedSize);
    m_model->setFailureLookup(
        [queue = m_queue.get()](const QString &identifier) { return queue->driver().failureReason(identifier); });
    if (QTableView *table = ui->tableView) {
        const QStringList identifiers = table->property("columnIdentifiers").toStringList();
        if (!identifiers.isEmpty())
            m_model->setColumnIdentifiers(identifiers);
        table->setModel(m_model);
        // The mouse's right button (on the rows) and the keyboard's menu key (on the table).
        table->installEventFilter(this);
        table->viewport()->installEventFilter(this);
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
    connectQueue();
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
    // The table model reads the queue's entries: the view lets go of it before the queue goes,
    // or the close that ~QWidget runs later lays out the header over freed rows.
    if (ui->tableView)
        ui->tableView->setModel(nullptr);
    m_queue->disconnect(m_model);
    // The queue goes while the window is whole: its manager stops first.
    m_queue.reset();
}

void ViewController::viewDidLoad()
{
    m_queue->open();

    QPointer<ViewController> self(this);
    MainQueue::async([self] {
        if (!self)
            return;
        self->styleWindow();
        self->startUpdateCheck();
    });

    NotificationCenter::defaultCenter().addObserver(
        AppShell::terminateViewNotification(), this,
        [this](const Notification &notification) { onTerminateViewNotification(notification); });
    // A URL that arrived before the queue's subscription was held by the intake; it goes out now.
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
    if (!m_appeared) {
        // Before the window is mapped, so it never appears larger than the screen.
        followScreen();
        if (QWindow *window = windowHandle())
            connect(window, &QWindow::screenChanged, this, &ViewController::followScreen);
    }
    QWidget::showEvent(event);
    if (!m_appeared) {
        m_appeared = true;
        viewDidAppear();
    }
}

bool ViewController::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // Texts and styles change the form's minimum; the window keeps fitting its screen.
    if (event->type() == QEvent::LayoutRequest && m_appeared)
        fitMinimumToScreen();
    return handled;
}

bool ViewController::eventFilter(QObject *watched, QEvent *event)
{
    QTableView *table = ui ? ui->tableView : nullptr;
    if (event->type() == QEvent::ContextMenu && table && (watched == table || watched == table->viewport())) {
        const auto *request = static_cast<QContextMenuEvent *>(event);
        // A position off the rows means the current row.
        showRowMenu(request->reason() == QContextMenuEvent::Mouse && watched == table->viewport() ? request->pos()
                                                                                                  : QPoint(-1, -1));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ViewController::onTerminateViewNotification(const Notification &notification)
{
    if (notification.name == AppShell::terminateViewNotification())
        confirmQuit();
}

void ViewController::connectQueue()
{
    DownloadQueue *queue = m_queue.get();
    connect(queue, &DownloadQueue::idleStatusShown, this, &ViewController::showIdleStatus);
    connect(queue, &DownloadQueue::queueStatusShown, this, &ViewController::showQueueStatus);
    connect(queue, &DownloadQueue::rowsAppended, m_model, &FileTableModel::rowsAppended);
    connect(queue, &DownloadQueue::entriesReset, m_model, &FileTableModel::reload);
    connect(queue, &DownloadQueue::rowChanged, m_model, &FileTableModel::refreshRow);
    connect(queue, &DownloadQueue::downloadingShown, this, &ViewController::updateStartButton);
    connect(queue, &DownloadQueue::retryPendingShown, this, &ViewController::showRetryPending);
    connect(queue, &DownloadQueue::networkWaitShown, this, &ViewController::showWaitingForNetwork);
    connect(queue, &DownloadQueue::transferStoppedShown, this, &ViewController::showTransferStopped);
    connect(queue, &DownloadQueue::placedShown, this, &ViewController::showPlaced);
    connect(queue, &DownloadQueue::progressShown, this, &ViewController::showProgress);
    connect(queue, &DownloadQueue::entriesArrived, this, &ViewController::bringForward);
    connect(queue, &DownloadQueue::quitBegan, this, [this] { setEnabled(false); });
}

void ViewController::bringForward()
{
    QPointer<ViewController> self(this);
    MainQueue::async([self] {
        if (!self)
            return;
        if (self->isMinimized())
            self->showNormal();
        self->show();
        self->raise();
        self->activateWindow();
    });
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
    add(QKeySequence(Qt::CTRL | Qt::Key_S), [this] { m_queue->startPressed(); });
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
    if (m_queue->isQuitting()) {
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
