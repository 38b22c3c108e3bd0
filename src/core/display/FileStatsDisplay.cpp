/*
 * Turns the state of a file row into the text and bar value its status cell shows. The
 * one-argument forFile fetches the saved size and hands it to the other overload, which picks a
 * text by status and works out the bar; forProgress builds both from live byte counts instead.
 * Paused and running rows share one size format through sizePair.
 */
#include "FileStatsDisplay.h"
#include "download/ResumeStore.h"

#include "display/DisplayFormats.h"
#include "download/ZubDownloader.h"
#include "records/NumericConvertible.h"
#include "text/DecimalNumber.h"
#include "display/Texts.h"

using namespace Qt::StringLiterals;

namespace {

// The whole text must be a number (no blanks, no letters); anything else, or none, is 0.
template <typename F> F savedBytes(const std::optional<QString> &text)
{
    if (!text)
        return F(0);
    return NumericConvertible<F>::fromText(*text).value_or(F(0));
}

QString sizePair(float done, float total)
{
    return DisplayFormats::sizeText(done) + u" / "_s + DisplayFormats::sizeText(total);
}

}

FileStatsDisplay FileStatsDisplay::forFile(const List::file &file)
{
    return forFile(file, ResumeStore::savedSize(file.file_name));
}

FileStatsDisplay FileStatsDisplay::forFile(const List::file &file, const std::optional<QString> &savedSize)
{
    FileStatsDisplay display;
    const bool complete = file.status() == List::EntryStatus::Complete;
    if (complete)
        display.text = completeText();
    else if (file.status() == List::EntryStatus::Paused)
        display.text = sizePair(savedBytes<float>(savedSize), float(file.size));
    else if (file.status() == List::EntryStatus::Transferring)
        display.text = transferringText();
    else if (file.status() == List::EntryStatus::Failed)
        display.text = failedText();
    else
        display.text = waitingText();

    // Only Complete pins the bar at 100; every other status, failed and waiting included, keeps
    // the share already saved. The float parsed above serves only the size text, so the bar parses
    // again as double. A paused row with 524288 saved of 1048576 reads "0.50MB / 1.00MB".
    display.barValue = complete ? 100.0 : DecimalNumber::percent(savedBytes<double>(savedSize), file.size);
    return display;
}

FileStatsDisplay FileStatsDisplay::forProgress(double written, double expected)
{
    FileStatsDisplay display;
    display.text = sizePair(float(written), float(expected));
    display.barValue = DecimalNumber::percent(written, expected);
    return display;
}

QString FileStatsDisplay::completeText()
{
    return Texts::statusComplete();
}

QString FileStatsDisplay::transferringText()
{
    return Texts::statusTransferring();
}

QString FileStatsDisplay::failedText()
{
    return Texts::statusFailed();
}

QString FileStatsDisplay::waitingText()
{
    return Texts::statusWaiting();
}
