#pragma once

#include <string>

namespace ov::ls {

// Passwords are kept only as salted PBKDF2-SHA256 hashes ("pbkdf2-sha256$iter$salt$hash").
std::string hashPassword(const std::string& password);
bool verifyPassword(const std::string& password, const std::string& stored);
bool looksHashed(const std::string& stored);

// Unguessable texts from the system's random source (never from the seeded market).
std::string randomToken();               // 32 hex digits
std::string randomPassword(int length);  // letters and digits

}  // namespace ov::ls
