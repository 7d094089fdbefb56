// Loading the voice box library on Linux and other POSIX systems (the simulator library).
#if !defined(_WIN32)

#include "telephony/VoiceBoxLibrary.h"

#include <dlfcn.h>

namespace lanjie::detail {

void* OpenSharedLibrary(const std::filesystem::path& file, std::string& error)
{
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        error = why ? why : "cannot load " + file.string();
    }
    return library;
}

void* FindSymbol(void* library, const char* name)
{
    return dlsym(library, name);
}

} // namespace lanjie::detail

#endif
