// One message arriving on the display link.

#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "display/DisplayLink.h"

namespace lanjie::fuzz {

int FuzzDisplayMessage(const std::uint8_t* data, std::size_t size)
{
    const Text message(AsBytes(data, size));
    const Text relay = RelayFor(message);
    if (relay.Empty())
        return 0;
    // A relay goes out under one of the display's own codes and carries nothing the message lacked.
    LANJIE_FUZZ_RULE(relay.StartsWith(Text("lj")));
    LANJIE_FUZZ_RULE(relay.Size() <= message.Size());
    return 0;
}

} // namespace lanjie::fuzz
