#include "ServiceAddressSource.h"

#include "service/ZubApiRoute.h"
#include "service/ZubNetwork.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

void ServiceAddressSource::requestAddress(const List::file &entry, Answer answer)
{
    const QVariantMap params{
        {u"vm_idx"_s, entry.vm_idx},
        {u"vv_idx"_s, entry.vv_idx},
        {u"vf_idx"_s, entry.vf_idx},
        {u"play_gubun"_s, entry.play_gubun},
    };
    // An answer that is no object ends the attempt like a failed request: the driver would
    // otherwise wait on it for good.
    ZubNetwork::request(ZubApiRoutes::url(ZubApiRoute::buyActionMac), params, &m_context, std::move(answer),
                        ZubNetwork::NonObjectAnswer::Failure);
}
