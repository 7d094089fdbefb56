// The library's exported functions: the ten QNV_* entry points the program resolves by name,
// and qnvsim_command, the in-process twin of the control socket.

#include "SimDevice.h"

#include <cstring>

#define QNVSIM_EXPORT extern "C" __attribute__((visibility("default")))

using qnvsim::Device;
using std::int32_t;

QNVSIM_EXPORT int32_t QNV_OpenDevice(int32_t type, int32_t value, const char* text)
{
    return Device().OpenDevice(type, value, text);
}

QNVSIM_EXPORT int32_t QNV_CloseDevice(int32_t type, int32_t value)
{
    return Device().CloseDevice(type, value);
}

QNVSIM_EXPORT int32_t QNV_DevInfo(int32_t channel, int32_t query)
{
    return Device().DevInfo(channel, query);
}

QNVSIM_EXPORT int32_t QNV_Event(int32_t channel, int32_t operation, int32_t value, void* input, void* output,
                                int32_t resultSize)
{
    return Device().Event(channel, operation, value, input, output, resultSize);
}

QNVSIM_EXPORT int32_t QNV_SetParam(int32_t channel, int32_t parameter, int32_t value)
{
    return Device().SetParam(channel, parameter, value);
}

QNVSIM_EXPORT int32_t QNV_SetDevCtrl(int32_t channel, int32_t control, int32_t value)
{
    return Device().SetDevCtrl(channel, control, value);
}

QNVSIM_EXPORT int32_t QNV_GetDevCtrl(int32_t channel, int32_t control)
{
    return Device().GetDevCtrl(channel, control);
}

QNVSIM_EXPORT int32_t QNV_General(int32_t channel, int32_t operation, int32_t value, const char* text)
{
    return Device().General(channel, operation, value, text);
}

QNVSIM_EXPORT int32_t QNV_RecordFile(int32_t channel, int32_t operation, int32_t value, int32_t extra, const char* path)
{
    return Device().RecordFile(channel, operation, value, extra, path);
}

#ifndef QNVSIM_WITHOUT_PLAYFILE
QNVSIM_EXPORT int32_t QNV_PlayFile(int32_t channel, int32_t operation, int32_t value, int32_t extra, const char* path)
{
    return Device().PlayFile(channel, operation, value, extra, path);
}
#endif

// Runs one control command. Writes at most replySize - 1 bytes of the reply and a NUL; returns
// the reply's full length, so a caller with too small a buffer can ask again.
QNVSIM_EXPORT int32_t qnvsim_command(const char* line, char* reply, int32_t replySize)
{
    const std::string out = Device().Command(line ? line : "");
    if (reply && replySize > 0) {
        const std::size_t n = std::min(out.size(), static_cast<std::size_t>(replySize) - 1);
        std::memcpy(reply, out.data(), n);
        reply[n] = '\0';
    }
    return static_cast<int32_t>(out.size());
}
