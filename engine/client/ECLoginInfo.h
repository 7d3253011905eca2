#pragma once

#include <cstdint>
#include <string>

// Login types of ECLoginInfo::authType.
inline constexpr uint64_t kLoginAuthTypeToken = 1;
inline constexpr uint64_t kLoginAuthTypePassword = 3;
inline constexpr uint64_t kLoginAuthTypeTimestampMD5 = 4;

// What the application logs in with (ECDevice::login).
struct ECLoginInfo {
  uint64_t authType = kLoginAuthTypeToken;  // 1 token, 3 password, 4 time stamp and MD5 token
  uint64_t mode = 1;                        // 2 passed as is; any other value becomes 1
  std::string username;
  std::string userPassword;  // type 3
  std::string appKey;
  std::string appToken;   // type 1
  std::string timestamp;  // type 4
  std::string MD5Token;   // type 4
};
