#pragma once
// The voice box library, loaded by name at run time.
//
// The device comes with a shared library exporting ten QNV_* functions (standard Windows
// calling convention; every argument and result a signed 32-bit integer or a pointer to NUL-
// terminated ANSI text). We resolve them by name; a library that is missing, or lacks any of
// the ten, is "no device" and the program runs without telephony.
//
// Which library: [语音盒] 库 in 系统配置.ini; a relative path is taken beside the program.
// Default: "qnviccub.dll" beside the program on Windows, the bundled simulator "libqnvsim.so"
// elsewhere. Opening the file is the only platform-specific part (VoiceBoxLibraryPosix.cpp,
// VoiceBoxLibraryWin.cpp).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace lanjie {

class ConfigFiles;

#if defined(_WIN32)
#define LANJIE_QNV_CALL __stdcall
#else
#define LANJIE_QNV_CALL
#endif

using QnvInt = std::int32_t;

// The callback the device calls with a pointer to a 652-byte event record and the value given
// when it was registered.
using QnvEventCallback = QnvInt(LANJIE_QNV_CALL*)(void* record, QnvInt userValue);

// The ten functions, with their arguments as the device takes them (left to right).
struct VoiceBoxFunctions
{
    QnvInt(LANJIE_QNV_CALL* OpenDevice)(QnvInt deviceType, QnvInt value, const char* text) = nullptr;
    QnvInt(LANJIE_QNV_CALL* CloseDevice)(QnvInt deviceType, QnvInt value) = nullptr;
    QnvInt(LANJIE_QNV_CALL* DevInfo)(QnvInt channel, QnvInt query) = nullptr;
    QnvInt(LANJIE_QNV_CALL* Event)(QnvInt channel, QnvInt operation, QnvInt value, void* input, void* output,
                                   QnvInt resultSize) = nullptr;
    QnvInt(LANJIE_QNV_CALL* SetParam)(QnvInt channel, QnvInt parameter, QnvInt value) = nullptr;
    QnvInt(LANJIE_QNV_CALL* SetDevCtrl)(QnvInt channel, QnvInt control, QnvInt value) = nullptr;
    QnvInt(LANJIE_QNV_CALL* GetDevCtrl)(QnvInt channel, QnvInt control) = nullptr;
    QnvInt(LANJIE_QNV_CALL* General)(QnvInt channel, QnvInt operation, QnvInt value, const char* text) = nullptr;
    QnvInt(LANJIE_QNV_CALL* RecordFile)(QnvInt channel, QnvInt operation, QnvInt value, QnvInt extra,
                                        const char* path) = nullptr;
    QnvInt(LANJIE_QNV_CALL* PlayFile)(QnvInt channel, QnvInt operation, QnvInt value, QnvInt extra,
                                      const char* path) = nullptr;

    bool Complete() const;
};

namespace detail {
// The platform twins: open a shared library, find an exported symbol. Libraries are never
// unloaded: the device's own threads may still call into them until the process ends.
void* OpenSharedLibrary(const std::filesystem::path& file, std::string& error);
void* FindSymbol(void* library, const char* name);
} // namespace detail

class VoiceBoxLibrary
{
public:
    // Loads the library and resolves all ten functions; Loaded() tells whether it worked.
    explicit VoiceBoxLibrary(const std::filesystem::path& file);
    // Over a given set of functions (a test double, or a library loaded by other means).
    explicit VoiceBoxLibrary(const VoiceBoxFunctions& functions);

    bool Loaded() const { return m_loaded; }
    // Why the library is not usable (empty when it is).
    const std::string& Error() const { return m_error; }
    const std::filesystem::path& File() const { return m_file; }
    // Only meaningful when Loaded().
    const VoiceBoxFunctions& Functions() const { return m_functions; }

    static std::filesystem::path DefaultFileName();
    // [语音盒] 库, or the default, made absolute against the program folder.
    static std::filesystem::path ConfiguredFile(const ConfigFiles& config);

private:
    std::filesystem::path m_file;
    VoiceBoxFunctions m_functions;
    bool m_loaded = false;
    std::string m_error;
};

} // namespace lanjie
