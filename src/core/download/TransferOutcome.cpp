#include "TransferOutcome.h"

#include "ZubDownloader.h"

TransferOutcome transferOutcomeOf(const QString &status)
{
    if (status == ZubDownloader::statusSuccess())
        return TransferOutcome::Success;
    if (status == ZubDownloader::statusError())
        return TransferOutcome::Error;
    if (status == ZubDownloader::statusPause())
        return TransferOutcome::Pause;
    return TransferOutcome::None;
}

QString statusTextOf(TransferOutcome outcome)
{
    switch (outcome) {
    case TransferOutcome::Success:
        return ZubDownloader::statusSuccess();
    case TransferOutcome::Error:
        return ZubDownloader::statusError();
    case TransferOutcome::Pause:
        return ZubDownloader::statusPause();
    case TransferOutcome::None:
        break;
    }
    return QString();
}
