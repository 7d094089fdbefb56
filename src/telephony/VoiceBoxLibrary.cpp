/*
 * Finds the device's ten exported functions in a shared library chosen by configuration, or
 * accepts a ready-made set, and records whether the set is complete and, if not, why. The library
 * constructor opens the file through the platform helpers, looks up every name, and publishes the
 * functions only when none is missing. ConfiguredFile picks the file: the stored setting or the
 * platform default, made absolute against the program folder.
 */
#include "telephony/VoiceBoxLibrary.h"

#include "core/ConfigFiles.h"
#include "core/Settings.h"
#include "telephony/NativePath.h"

namespace lanjie {

// Each of the ten pointers must be non-null; the constructor over a given set relies on this as
// its only check.
bool VoiceBoxFunctions::Complete() const
{
    return OpenDevice && CloseDevice && DevInfo && Event && SetParam && SetDevCtrl && GetDevCtrl && General &&
           RecordFile && PlayFile;
}

namespace {

// On failure the name is appended to a comma-separated list (missing QNV_Event and QNV_PlayFile
// gives "QNV_Event, QNV_PlayFile") and the target keeps its null.
template <typename F> bool Resolve(void* library, const char* name, F& target, std::string& missing)
{
    void* symbol = detail::FindSymbol(library, name);
    if (!symbol) {
        missing += missing.empty() ? name : std::string(", ") + name;
        return false;
    }
    // An exported function's address comes back as a data pointer; this is how the platform
    // hands out code addresses.
    target = reinterpret_cast<F>(symbol);
    return true;
}

} // namespace

VoiceBoxLibrary::VoiceBoxLibrary(const std::filesystem::path& file) : m_file(file)
{
    void* library = detail::OpenSharedLibrary(file, m_error);
    // m_error already holds the platform's reason, and m_loaded stays false.
    if (!library)
        return;
    // Every lookup runs even after one fails, so the error names all absent functions at once, not
    // just the first.
    std::string missing;
    VoiceBoxFunctions f;
    Resolve(library, "QNV_OpenDevice", f.OpenDevice, missing);
    Resolve(library, "QNV_CloseDevice", f.CloseDevice, missing);
    Resolve(library, "QNV_DevInfo", f.DevInfo, missing);
    Resolve(library, "QNV_Event", f.Event, missing);
    Resolve(library, "QNV_SetParam", f.SetParam, missing);
    Resolve(library, "QNV_SetDevCtrl", f.SetDevCtrl, missing);
    Resolve(library, "QNV_GetDevCtrl", f.GetDevCtrl, missing);
    Resolve(library, "QNV_General", f.General, missing);
    Resolve(library, "QNV_RecordFile", f.RecordFile, missing);
    Resolve(library, "QNV_PlayFile", f.PlayFile, missing);
    if (!missing.empty()) {
        m_error = file.string() + " lacks " + missing;
        return;
    }
    // Only a full set is copied in; after any failure Functions() stays all-null.
    m_functions = f;
    m_loaded = true;
}

VoiceBoxLibrary::VoiceBoxLibrary(const VoiceBoxFunctions& functions) : m_functions(functions)
{
    m_loaded = functions.Complete();
    if (!m_loaded)
        m_error = "incomplete set of voice box functions";
}

std::filesystem::path VoiceBoxLibrary::DefaultFileName()
{
#if defined(_WIN32)
    return "qnviccub.dll";
#else
    return "libqnvsim.so";
#endif
}

std::filesystem::path VoiceBoxLibrary::ConfiguredFile(const ConfigFiles& config)
{
    const Text configured = ReadStoredSetting(config, setting::kVoiceBoxLibrary);
    // An empty setting means the default; any relative result, the default included, is joined to
    // the program folder ("lib/x.so" becomes <program folder>/lib/x.so), while an absolute path is
    // kept as is.
    std::filesystem::path file = configured.Empty() ? DefaultFileName() : PathFromText(configured);
    if (file.is_relative())
        file = config.ProgramFolder() / file;
    return file;
}

} // namespace lanjie
