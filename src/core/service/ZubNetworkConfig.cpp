#include "ZubNetworkConfig.h"

ZubNetworkConfig &ZubNetworkConfig::shared()
{
    static ZubNetworkConfig config;
    return config;
}
