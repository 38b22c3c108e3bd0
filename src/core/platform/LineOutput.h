#pragma once
#include <QString>

// Diagnostic lines on standard output. Each call is one write under a lock, so lines from
// several threads never interleave.
class LineOutput
{
public:
    static void printLine(const QString &line);
    // Several lines written as one block, each followed by a line feed.
    static void printBlock(const QStringList &lines);
};
