#pragma once
// The department web service's answers, independent of the HTTP library: a request goes in
// (path, raw query, body, Authorization header), the reply bytes come out. Replies are UTF-8,
// except the login reply, which the workstation reads as GBK.

#include "Auth.h"
#include "MobilePage.h"
#include "Storage.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The most order numbers one request may take.
inline constexpr int kMaxOrderNumbersAtOnce = 20;
// How long a repair handed out for settlement stays its asker's without a renewal.
inline constexpr int kRepairHoldSeconds = 300;
// Listings (a day, a caller's open orders, a technician's month) of one account read at once; an
// account's further listings wait their turn. Many clients of one account sending the heaviest
// requests side by side thus hold the database for at most this many of them, and other
// accounts' requests go between.
inline constexpr int kListingsPerAccount = 2;

// Every request but the login must carry an account's Basic credentials (401 otherwise), may
// name only the account's own campus and unit (403 otherwise) and writes only with full rights;
// a technician's account completes and settles only the orders dispatched to its technician.
class Service
{
public:
    explicit Service(Storage& storage, AuthOptions auth = {})
        : m_storage(storage), m_auth(storage, std::move(auth)), m_mobile(storage, m_auth)
    {
    }
    ServiceReply Handle(const ServiceRequest& request);
    MobilePage& Mobile() { return m_mobile; }

    Authenticator& Auth() { return m_auth; }

private:
    ServiceReply Login(const ServiceRequest& request);
    ServiceReply UnfinishedOrders(const ServiceRequest& request, const User& user);
    ServiceReply CreateOrder(const ServiceRequest& request, const User& user);
    ServiceReply DispatchOrder(const ServiceRequest& request, const User& user);
    ServiceReply CompleteOrder(const ServiceRequest& request, const User& user);
    ServiceReply SyncOrders(const ServiceRequest& request, const User& user);
    ServiceReply Statistics(const ServiceRequest& request, const User& user);
    ServiceReply Settlement(const ServiceRequest& request, const User& user);
    ServiceReply OrderNumbers(const ServiceRequest& request, const User& user);

    // The turn of one of kListingsPerAccount listings of an account, given back when it ends.
    class ListingTurn
    {
    public:
        ListingTurn(Service& service, const std::string& account);
        ~ListingTurn();
        ListingTurn(const ListingTurn&) = delete;
        ListingTurn& operator=(const ListingTurn&) = delete;

    private:
        Service& m_service;
        std::string m_account;
    };

    Storage& m_storage;
    std::mutex m_listingsLock;
    std::condition_variable m_listingEnded;
    std::unordered_map<std::string, int> m_listings; // account -> listings reading now
    Authenticator m_auth; // shared by the desktop's requests and the phone page, so one throttle covers both
    MobilePage m_mobile;
};

} // namespace lanjie::server
