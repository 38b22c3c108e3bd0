#include "ServiceAddressSource.h"

#include "service/ZubApiRoute.h"
#include "service/ZubNetwork.h"

#include <QVariantMap>

void ServiceAddressSource::requestAddress(const List::file &entry, Answer answer)
{
    const QVariantMap params{
        {QStringLiteral("vm_idx"), entry.vm_idx},
        {QStringLiteral("vv_idx"), entry.vv_idx},
        {QStringLiteral("vf_idx"), entry.vf_idx},
        {QStringLiteral("play_gubun"), entry.play_gubun},
    };
    // An answer that is no object ends the attempt like a failed request: the driver would
    // otherwise wait on it for good.
    ZubNetwork::request(ZubApiRoutes::url(ZubApiRoute::buyActionMac), params, &m_context, std::move(answer),
                        ZubNetwork::NonObjectAnswer::Failure);
}
