#pragma once
// Network state port: whether the machine is connected to a network.

namespace lanjie {

class NetworkStatus
{
public:
    virtual ~NetworkStatus() = default;
    virtual bool IsConnected() const = 0;
};

} // namespace lanjie
