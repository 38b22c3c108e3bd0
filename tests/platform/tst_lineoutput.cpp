/*
 * Checks that lines printed by several threads at once come out whole and in each thread's own
 * order. The program runs itself again through SelfProcess: the child prints, while the parent
 * captures the output and rebuilds each expected line with the same lineText() and constants. Both
 * roles live in one executable, so main() picks the role before QTest sees the arguments.
 */
#include "platform/LineOutput.h"

#include "SelfProcess.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
constexpr int threads = 8;
constexpr int linesPerThread = 300;

// A line long enough that an unguarded write would be split: "t<thread> l<line> <padding> end".
QString lineText(int thread, int line)
{
    return u"t%1 l%2 %3 end"_s.arg(thread).arg(line).arg(QString(4000 + line, QChar(u'가' + thread)));
}

// Child mode: several threads print at once, single lines and two-line blocks.
int child()
{
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(QThread::create([t] {
            for (int l = 0; l < linesPerThread; l += 2) {
                LineOutput::printLine(lineText(t, l));
                LineOutput::printBlock({lineText(t, l + 1), u"block-end t%1 l%2"_s.arg(t).arg(l + 1)});
            }
        }));
        workers.back()->start();
    }
    // The QThread objects are destroyed on return, so each thread must have ended first.
    for (auto &worker : workers)
        worker->wait();
    return 0;
}
}

class TestLineOutput : public QObject
{
    Q_OBJECT

private slots:
    void linesFromManyThreadsStayWhole()
    {
        const SelfProcess::Result result = SelfProcess::run({u"--child"_s});
        QVERIFY(result.finished);
        const QStringList lines = result.lines();
        // Each thread prints 300 numbered lines and 150 block ends: 8 * 450 = 3600.
        QCOMPARE(lines.size(), threads * linesPerThread * 3 / 2);
        std::vector<int> next(threads, 0);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString &line = lines.at(i);
            if (line.startsWith(u"block-end"_s))
                continue;
            static const QRegularExpression shape(u"^t(\\d+) l(\\d+) "_s);
            const auto match = shape.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line.left(40)));
            const int t = match.captured(1).toInt();
            const int l = match.captured(2).toInt();
            QCOMPARE(line, lineText(t, l)); // whole, nothing of another line inside
            QCOMPARE(l, next[size_t(t)]);   // each thread's lines in its order
            ++next[size_t(t)];
            if (l % 2 == 1) // a block keeps its lines together
                QCOMPARE(lines.value(i + 1), u"block-end t%1 l%2"_s.arg(t).arg(l));
        }
    }

    void emptyLineAndKorean()
    {
        const SelfProcess::Result result = SelfProcess::run({u"--child-simple"_s});
        QVERIFY(result.finished);
        QCOMPARE(result.standardOutput, QByteArray("\n\xEC\x99\x84\xEB\xA3\x8C\n"));
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return child();
    if (argc > 1 && qstrcmp(argv[1], "--child-simple") == 0) {
        LineOutput::printLine(QString());
        LineOutput::printLine(u"완료"_s);
        return 0;
    }
    TestLineOutput test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_lineoutput.moc"
