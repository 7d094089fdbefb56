#pragma once
// Network state from the machine's interfaces: connected when an interface other than loopback
// is up, running and has an address. Safe to call from any thread.

#include "platform/NetworkStatus.h"

namespace lanjie {

class QtNetworkStatus final : public NetworkStatus
{
public:
    bool IsConnected() const override;
};

} // namespace lanjie
