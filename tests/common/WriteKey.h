#pragma once
// Requests of the order road carry the key the outbox made for them ("&key=" and 32 hex digits,
// different on every run); tests that compare a request as the service reads it leave it out.

#include <regex>
#include <string>
#include <vector>

namespace lanjie::test {

inline std::string WithoutWriteKey(const std::string& request)
{
    static const std::regex key("&key=[0-9a-f]{32}");
    return std::regex_replace(request, key, "");
}

inline std::vector<std::string> WithoutWriteKeys(std::vector<std::string> requests)
{
    for (std::string& r : requests)
        r = WithoutWriteKey(r);
    return requests;
}

} // namespace lanjie::test
