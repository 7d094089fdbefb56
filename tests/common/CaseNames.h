#pragma once
// Readable names for the cases of a table-driven parameterised test. Each case carries a `name`
// of letters, digits and underscores (all GoogleTest allows in a test name); the suite is
// instantiated with CaseName, and the case prints as its name, so GoogleTest's output and ctest's
// list say which case it is instead of dumping the case's bytes.
//
//   INSTANTIATE_TEST_SUITE_P(Table, CallPhases, ::testing::ValuesIn(kCases), CaseName<PhaseCase>);
//   void PrintTo(const PhaseCase& c, std::ostream* os) { PrintCaseName(c, os); }

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace lanjie::test {

template <typename Case> std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    return std::string(info.param.name);
}

template <typename Case> void PrintCaseName(const Case& c, std::ostream* os)
{
    *os << c.name;
}

} // namespace lanjie::test
