#pragma once
#include <QString>

// How the manager says a transfer ended. Its delegate names it with a text ("success", "error",
// "pause", or none); inside the program it is this.
enum class TransferOutcome {
    None,
    Success,
    Error,
    Pause,
};

// The outcome the delegate's text names; a text it does not know is none.
TransferOutcome transferOutcomeOf(const QString &status);
// The delegate's text of an outcome.
QString statusTextOf(TransferOutcome outcome);
