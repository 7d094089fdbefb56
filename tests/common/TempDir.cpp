/*
 * Makes a uniquely named folder under the system temp directory and removes it, with everything
 * inside, when the object is destroyed.
 */
#include "common/TempDir.h"

#include <cstdlib>
#include <stdexcept>

namespace lanjie::test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "lanjie-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ec);
}

} // namespace lanjie::test
