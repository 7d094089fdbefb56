#pragma once
// The department web service's answers, independent of the HTTP library: a request goes in
// (path, raw query, body, Authorization header), the reply bytes come out. Replies are UTF-8,
// except the login reply, which the workstation reads as GBK.

#include "MobilePage.h"
#include "Storage.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lanjie::server {

struct ServiceRequest
{
    std::string method; // "GET" or "POST"
    std::string path;
    std::string query; // raw, still percent-encoded, without "?"
    std::string body;
    std::string authorization; // the Authorization header as sent
    // Every header as sent, names in lower case, in their order.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string remoteAddress; // the peer's IP address as text

    // The first header of this name (lower case), or empty.
    std::string Header(std::string_view name) const;
};

struct ServiceReply
{
    ServiceReply(int status = 200, std::string body = {}, std::string contentType = "text/html; charset=utf-8")
        : status(status), body(std::move(body)), contentType(std::move(contentType))
    {
    }

    int status = 200;
    std::string body;
    std::string contentType = "text/html; charset=utf-8";
    // Further headers of the reply (Set-Cookie, Location, Cache-Control ...).
    std::vector<std::pair<std::string, std::string>> headers;
};

class Service
{
public:
    explicit Service(Storage& storage) : m_storage(storage), m_mobile(storage) {}
    ServiceReply Handle(const ServiceRequest& request);
    MobilePage& Mobile() { return m_mobile; }

private:
    ServiceReply Login(const ServiceRequest& request);
    ServiceReply UnfinishedOrders(const ServiceRequest& request);
    ServiceReply CreateOrder(const ServiceRequest& request);
    ServiceReply DispatchOrder(const ServiceRequest& request);
    ServiceReply CompleteOrder(const ServiceRequest& request);
    ServiceReply SyncOrders(const ServiceRequest& request);
    ServiceReply Statistics(const ServiceRequest& request);
    ServiceReply Settlement(const ServiceRequest& request);

    Storage& m_storage;
    MobilePage m_mobile;
};

} // namespace lanjie::server
