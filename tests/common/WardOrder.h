#pragma once
// The order most tests of the web service need: one from ward 东十病区 (phone 8101, bed 12床) for
// 东院 / 维修中心, as that unit's workstation sends it. Texts in UTF-8, as the service keeps them.
// Header-only: the web service's tests use it too.

#include "Storage.h"

#include <string>

namespace lanjie::test {

inline server::Order WardOrder(const std::string& callTime, const std::string& content)
{
    server::Order order;
    order.callTime = callTime;
    order.department = "东十病区";
    order.phone = "8101";
    order.location = "12床";
    order.content = content;
    order.campus = "东院";
    order.unit = "维修中心";
    return order;
}

} // namespace lanjie::test
