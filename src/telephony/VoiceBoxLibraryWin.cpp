// Loading the voice box library on Windows (the vendor's qnviccub.dll).
#if defined(_WIN32)

#include "telephony/VoiceBoxLibrary.h"

#include <windows.h>

namespace lanjie::detail {

void* OpenSharedLibrary(const std::filesystem::path& file, std::string& error)
{
    // A full path, so the DLL search order never picks up a library of the same name elsewhere.
    HMODULE library = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library)
        error = "cannot load " + file.string() + " (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void*>(library);
}

void* FindSymbol(void* library, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

} // namespace lanjie::detail

#endif
