/*
 * Checks how a file's transfer state becomes a status text and a bar value, and that both ways of
 * showing it agree. FileStatsDisplay computes the pair from a record and its saved size, or from a
 * progress report; FilelistStatsCellView shows it in widgets, and FilelistStatsDelegate paints it
 * straight into a table. The tests start with the computation and end with a comparison of painted
 * pixels. Saved sizes live in a store shared by the tests, so init() clears it before each one.
 */
#include "display/FileStatsDisplay.h"
#include "download/ResumeStore.h"
#include "controls/FilelistStatsCellView.h"
#include "controls/FilelistStatsDelegate.h"
#include "controls/ZubLevelIndicator.h"

#include "download/ZubDownloader.h"
#include "platform/UserDefaults.h"

#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

#include <optional>

using namespace Qt::StringLiterals;
using OptionalText = std::optional<QString>;
// Lets a table column hold an optional text, so that a row can tell "nothing saved" from "an empty
// text saved".
Q_DECLARE_METATYPE(OptionalText)

class TestFileStats : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void statusTextAndBar_data();
    void statusTextAndBar();
    void progressReport();
    void readsTheResumeSizeStore();
    void cellShowsItsRecord();
    void cellSkipsDisconnectedOutlets();
    void cellOutlineIsGreen();
    void delegatePaintsWithoutWidgets();
    void delegatePrefersTheProgressReport();
};

namespace {

// 1024 * 1024 bytes, so the saved 52428800 used throughout is exactly 50 of them.
constexpr double megabyte = 1048576.0;

// Sets only the three fields the tests depend on. The default name matters: cellShowsItsRecord()
// saves a size under movie.mp4 and expects a record made without a name to find it.
List::FileRef makeFile(const QString &stats, double size, const QString &name = u"movie.mp4"_s)
{
    auto file = std::make_shared<List::file>();
    file->stats = stats;
    file->size = size;
    file->file_name = name;
    return file;
}

QColor outline()
{
    return FilelistStatsCellView::outlineColor();
}

}

// QtTest calls this before every test function and every data row. Without it a size saved by one
// test, such as the one for movie.mp4, would move the bar in a later one.
void TestFileStats::init()
{
    UserDefaults::standard().remove(u"savedResumeFileSizes"_s);
}

void TestFileStats::statusTextAndBar_data()
{
    QTest::addColumn<QString>("stats");
    QTest::addColumn<double>("size");
    QTest::addColumn<OptionalText>("saved");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("bar");

    const double size = 100 * megabyte;
    const OptionalText half = u"52428800"_s;
    // An optional without a value: no size was ever saved for the file.
    const OptionalText none;
    QTest::newRow("C: complete, full bar without a saved size") << u"C"_s << size << none << u"완료"_s << 100.0;
    QTest::newRow("C: full bar whatever is saved") << u"C"_s << size << half << u"완료"_s << 100.0;
    QTest::newRow("I: transferring, bar at the saved half") << u"I"_s << size << half << u"전송중"_s << 50.0;
    QTest::newRow("P: saved and total sizes") << u"P"_s << size << half << u"50.00MB / 100.00MB"_s << 50.0;
    QTest::newRow("P: nothing saved reads 0.00MB") << u"P"_s << size << none << u"0.00MB / 100.00MB"_s << 0.0;
    // 1073741824 bytes are exactly 1024 MB and still read in MB, while the total of 1.5 GB reads
    // in GB. The bar stands at two thirds, about 66.67.
    QTest::newRow("P: gigabyte sizes") << u"P"_s << 1610612736.0 << OptionalText(u"1073741824"_s)
                                       << u"1024.00MB / 1.50GB"_s << (1073741824.0 / 1610612736.0 * 100.0);
    QTest::newRow("F: failed, bar at the saved fraction") << u"F"_s << size << half << u"failed"_s << 50.0;
    QTest::newRow("empty code: waiting") << QString() << size << none << u"대기중"_s << 0.0;
    // Only the text falls back to waiting; the bar still follows the saved size.
    QTest::newRow("unknown code: waiting") << u"X"_s << size << half << u"대기중"_s << 50.0;
    QTest::newRow("lower-case c is no code") << u"c"_s << size << none << u"대기중"_s << 0.0;
    // The whole text has to be a number. A stray blank is not trimmed, and the digits before it do
    // not count, so the bar drops from 50 to 0.
    QTest::newRow("trailing blank: saved counts as 0")
        << u"P"_s << size << OptionalText(u"52428800 "_s) << u"0.00MB / 100.00MB"_s << 0.0;
    QTest::newRow("leading blank: saved counts as 0")
        << u"P"_s << size << OptionalText(u" 52428800"_s) << u"0.00MB / 100.00MB"_s << 0.0;
    QTest::newRow("letters: saved counts as 0") << u"I"_s << size << OptionalText(u"50MB"_s) << u"전송중"_s << 0.0;
    // The optional holds a value here, an empty text, and must give the same result as the row
    // with nothing saved.
    QTest::newRow("empty text: saved counts as 0")
        << u"P"_s << size << OptionalText(QString()) << u"0.00MB / 100.00MB"_s << 0.0;
    QTest::newRow("size 0: bar 0, not a division by zero") << u"I"_s << 0.0 << half << u"전송중"_s << 0.0;
    QTest::newRow("negative size: bar 0, as every percentage") << u"I"_s << -100.0 << half << u"전송중"_s << 0.0;
    QTest::newRow("size 0, nothing saved") << u"P"_s << 0.0 << OptionalText(u"0"_s) << u"0.00MB / 0.00MB"_s << 0.0;
}

void TestFileStats::statusTextAndBar()
{
    QFETCH(QString, stats);
    QFETCH(double, size);
    QFETCH(OptionalText, saved);
    QFETCH(QString, text);
    QFETCH(double, bar);

    // Passing the saved size in keeps the store out of this test; the call with the record alone,
    // used further down, looks the size up itself.
    const FileStatsDisplay display = FileStatsDisplay::forFile(*makeFile(stats, size), saved);
    QCOMPARE(display.text, text);
    // QCOMPARE compares doubles with a small tolerance, so the two-thirds row need not match to
    // the last bit.
    QCOMPARE(display.barValue, bar);
}

void TestFileStats::progressReport()
{
    // 50 MB of 200 MB gives a bar of 25.
    const FileStatsDisplay display = FileStatsDisplay::forProgress(52428800, 209715200);
    QCOMPARE(display.text, u"50.00MB / 200.00MB"_s);
    QCOMPARE(display.barValue, 25.0);
    QCOMPARE(FileStatsDisplay::forProgress(10, 0).barValue, 0.0);
    QCOMPARE(FileStatsDisplay::forProgress(10, -1).barValue, 0.0); // no announced length
}

void TestFileStats::readsTheResumeSizeStore()
{
    ResumeStore::setSavedSize(u"shared.bin"_s, u"52428800"_s);
    // Two entries with one transfer identifier share one saved size.
    const List::FileRef first = makeFile(u"P"_s, 100 * megabyte, u"shared.bin"_s);
    // The records differ in state and size but not in file name, and the name is what finds the
    // saved size: 50 MB is half of the first and a quarter of the second.
    const List::FileRef second = makeFile(u"I"_s, 200 * megabyte, u"shared.bin"_s);
    QCOMPARE(FileStatsDisplay::forFile(*first).text, u"50.00MB / 100.00MB"_s);
    QCOMPARE(FileStatsDisplay::forFile(*first).barValue, 50.0);
    QCOMPARE(FileStatsDisplay::forFile(*second).barValue, 25.0);
    QCOMPARE(FileStatsDisplay::forFile(*makeFile(u"P"_s, 100 * megabyte, u"other.bin"_s)).barValue, 0.0);
}

void TestFileStats::cellShowsItsRecord()
{
    ResumeStore::setSavedSize(u"movie.mp4"_s, u"52428800"_s);
    FilelistStatsCellView cell;
    QVERIFY(cell.text());
    QVERIFY(cell.progress());
    // The indicator's range matches barValue, a percentage, so the value can be set without
    // scaling.
    QCOMPARE(cell.progress()->minValue(), 0.0);
    QCOMPARE(cell.progress()->maxValue(), 100.0);
    QVERIFY(!cell.fileInfo());

    const List::FileRef file = makeFile(u"P"_s, 100 * megabyte);
    cell.setFileInfo(file);
    QCOMPARE(cell.fileInfo(), file);
    QCOMPARE(cell.text()->text(), u"50.00MB / 100.00MB"_s);
    QCOMPARE(cell.progress()->doubleValue(), 50.0);

    // The cell does not watch the record: a change shows when the record is set again.
    file->stats = u"C"_s;
    QCOMPARE(cell.text()->text(), u"50.00MB / 100.00MB"_s);
    // The same pointer is set again, so the cell must not skip the refresh because the record is
    // unchanged.
    cell.setFileInfo(file);
    QCOMPARE(cell.text()->text(), u"완료"_s);
    QCOMPARE(cell.progress()->doubleValue(), 100.0);

    // None stores none and refreshes nothing.
    cell.setFileInfo(nullptr);
    QVERIFY(!cell.fileInfo());
    QCOMPARE(cell.text()->text(), u"완료"_s);

    // A progress report is shown as it comes, whatever the record says.
    cell.showDisplay(FileStatsDisplay::forProgress(52428800, 209715200));
    QCOMPARE(cell.text()->text(), u"50.00MB / 200.00MB"_s);
    QCOMPARE(cell.progress()->doubleValue(), 25.0);
}

void TestFileStats::cellSkipsDisconnectedOutlets()
{
    FilelistStatsCellView cell;
    // Both widgets are fetched before they are disconnected, since the cell's getters can no
    // longer be relied on for them afterwards. Disconnecting must not delete them: they are read
    // again below.
    LevelIndicator *bar = cell.progress();
    QLabel *label = cell.text();
    cell.setText(nullptr);
    cell.setFileInfo(makeFile(u"C"_s, 10));
    QCOMPARE(bar->doubleValue(), 100.0);
    // The label was disconnected when the record was set, so it keeps its initial empty text while
    // the bar moves to 100.
    QCOMPARE(label->text(), QString());

    cell.setText(label);
    cell.setProgress(nullptr);
    cell.setFileInfo(makeFile(u"F"_s, 10));
    QCOMPARE(label->text(), u"failed"_s);
    // A failed file with nothing saved would put the bar at 0. The 100 left from the first half
    // shows that the disconnected bar was not touched.
    QCOMPARE(bar->doubleValue(), 100.0);
}

void TestFileStats::cellOutlineIsGreen()
{
    FilelistStatsCellView cell;
    auto *bar = qobject_cast<ZubLevelIndicator *>(cell.progress());
    QVERIFY(bar);
    // Deliberately wrong values: the cell has to replace both with its own outline by the time it
    // has been painted.
    bar->setBorderColor(Qt::red);
    bar->setBorderWidth(4);
    cell.resize(240, 24);
    cell.setFileInfo(makeFile(u"C"_s, 10));
    const QImage image = cell.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(bar->borderColor(), QColor(0, 126, 38));
    QCOMPARE(bar->borderWidth(), 1.0);
    const QRect barRect = FilelistStatsCellView::barRect(cell.rect());
    // The outline is one pixel wide, so the bar's first column is green and the next already shows
    // the fill, the file being complete.
    QCOMPARE(image.pixelColor(barRect.left(), barRect.center().y()), QColor(0, 126, 38));
    QCOMPARE(image.pixelColor(barRect.left() + 1, barRect.center().y()), FilelistStatsCellView::barFillColor());
}

void TestFileStats::delegatePaintsWithoutWidgets()
{
    ResumeStore::setSavedSize(u"half.bin"_s, u"52428800"_s);
    QStandardItemModel model(2000, 1);
    QList<List::FileRef> files;
    for (int row = 0; row < model.rowCount(); ++row) {
        // Even rows are half transferred, odd rows complete, so the first two rows show both kinds
        // of bar.
        files.append(makeFile(row % 2 ? u"C"_s : u"I"_s, 100 * megabyte, row % 2 ? u"done.bin"_s : u"half.bin"_s));
        model.setData(model.index(row, 0), QVariant::fromValue(files.last()), FilelistStatsDelegate::FileRole);
    }
    QTableView table;
    // The view takes ownership of neither the delegate nor the model; both are locals that last as
    // long as the test needs them.
    FilelistStatsDelegate delegate;
    table.setItemDelegateForColumn(0, &delegate);
    table.setModel(&model);
    table.horizontalHeader()->hide();
    table.verticalHeader()->hide();
    table.setColumnWidth(0, 240);
    table.verticalHeader()->setDefaultSectionSize(24);
    table.resize(260, 200);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    // With 2000 rows a widget per cell would be costly; the delegate has to paint without creating
    // any.
    QVERIFY(table.findChildren<FilelistStatsCellView *>().isEmpty());

    QCOMPARE(FilelistStatsDelegate::displayFor(model.index(0, 0)).text, u"전송중"_s);
    QCOMPARE(FilelistStatsDelegate::displayFor(model.index(1, 0)).text, u"완료"_s);

    const QImage image = table.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // visualRect() is in viewport coordinates, and so is the image grabbed from the viewport,
    // which lets the bar's rectangle index pixels directly.
    const QRect first = FilelistStatsCellView::barRect(table.visualRect(model.index(0, 0)));
    const QRect second = FilelistStatsCellView::barRect(table.visualRect(model.index(1, 0)));
    const int y = first.center().y();
    QCOMPARE(image.pixelColor(first.left(), y), outline());
    QCOMPARE(image.pixelColor(first.left() + 2, y), FilelistStatsCellView::barFillColor());
    // Row 0 is at 50, so the fill ends mid-bar. Two pixels either side of the middle leave room
    // for rounding: filled before it, white after it.
    QCOMPARE(image.pixelColor(first.left() + first.width() / 2 - 2, y), FilelistStatsCellView::barFillColor());
    QCOMPARE(image.pixelColor(first.left() + first.width() / 2 + 2, y), QColor(Qt::white));
    QCOMPARE(image.pixelColor(second.right() - 2, second.center().y()), FilelistStatsCellView::barFillColor());

    // The same cell as a widget paints the same bar.
    FilelistStatsCellView cell;
    cell.resize(first.width() + 0, 24);
    // The cell gets the size of the table's cell, so barRect() yields a bar of equal size and the
    // pixels can be compared one by one.
    cell.resize(table.visualRect(model.index(0, 0)).size());
    cell.setFileInfo(files.first());
    const QImage cellImage = cell.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRect cellBar = FilelistStatsCellView::barRect(cell.rect());
    QCOMPARE(cellBar.size(), first.size());
    // Walks the bar's middle line from edge to edge. The two bars may start at different positions
    // in their images, so x counts from each bar's own left.
    for (int x = 0; x < cellBar.width(); ++x)
        QCOMPARE(cellImage.pixelColor(cellBar.left() + x, cellBar.center().y()), image.pixelColor(first.left() + x, y));
}

void TestFileStats::delegatePrefersTheProgressReport()
{
    QStandardItemModel model(1, 1);
    const QModelIndex index = model.index(0, 0);
    // An index without a record or a report gives the default display.
    QCOMPARE(FilelistStatsDelegate::displayFor(index), FileStatsDisplay());
    model.setData(index, QVariant::fromValue(makeFile(u"I"_s, 100 * megabyte, u"none.bin"_s)),
                  FilelistStatsDelegate::FileRole);
    QCOMPARE(FilelistStatsDelegate::displayFor(index).text, u"전송중"_s);
    // The record stays in FileRole; the report in ProgressRole takes precedence over it.
    model.setData(index, QVariant::fromValue(FileStatsDisplay::forProgress(52428800, 209715200)),
                  FilelistStatsDelegate::ProgressRole);
    QCOMPARE(FilelistStatsDelegate::displayFor(index).text, u"50.00MB / 200.00MB"_s);
    QCOMPARE(FilelistStatsDelegate::displayFor(index).barValue, 25.0);
    // An invalid QVariant clears the report, and the display falls back to the record that was
    // there all along.
    model.setData(index, QVariant(), FilelistStatsDelegate::ProgressRole);
    QCOMPARE(FilelistStatsDelegate::displayFor(index).text, u"전송중"_s);
}

// Widgets are created and painted here, so the tests need a full application object, which this
// macro sets up.
QTEST_MAIN(TestFileStats)
#include "tst_filestats.moc"
