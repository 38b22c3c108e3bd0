/*
 * Keeps alerts in arrival order; an empty informative text still leaves the separator at the end.
 */
#include "JoinedAlertRecorder.h"

using namespace Qt::StringLiterals;

void JoinedAlertRecorder::present(const QString &message, const QString &informative)
{
    alerts.append(message + u" | "_s + informative);
}
