#pragma once
// The simulator's pictures, as PNG bytes: a QR-like code drawn from the uuid (three finder
// squares and modules that follow from the uuid; it is not meant to be scanned) and the account's
// avatar.

#include <string>

namespace lanjie::chat {

std::string QrPicture(const std::string& uuid);
std::string AvatarPicture();
std::string Base64(const std::string& bytes);

} // namespace lanjie::chat
