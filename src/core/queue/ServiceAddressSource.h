#pragma once
#include "QueueAddressSource.h"

#include <QObject>

// The address request of the service API ("buy_action_mac.php"). Answers that arrive after
// this object is gone are dropped. GUI thread only.
class ServiceAddressSource : public QueueAddressSource
{
public:
    void requestAddress(const List::file &entry, Answer answer) override;

private:
    QObject m_context;
};
