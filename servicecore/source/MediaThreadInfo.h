#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One transfer of the file client: what its start operation was given, copied by value into the
// file client's records and handed back with the transfer's end event. Texts longer than their
// capacity are refused when the transfer starts (never cut, which would name another file or
// address). Field use by job: attachment upload and download, log upload, server-address file
// download, network check.
struct _MediaThreadInfo {
  // Text capacities (bytes, terminator excluded).
  static constexpr size_t kFileUrlMax = 511;
  static constexpr size_t kCompanyMax = 255;
  static constexpr size_t kUuidMax = 255;
  static constexpr size_t kFileNameMax = 511;
  static constexpr size_t kMsgDomainMax = 511;
  static constexpr size_t kReceiverMax = 127;
  static constexpr size_t kLinkerIdMax = 63;
  static constexpr size_t kIpMax = 31;

  int32_t mcmType = 0;      // upload: kind 1-3, sent as the query value "type"
  int32_t msgType = 0;      // message type (1-3: interactive upload); server file: the request type
  uint32_t version = 0;     // server-address file version
  uint32_t offset = 0;      // resume offset; 0 = from the start
  uint32_t filePolicy = 0;  // server-address file: the switch policy, handed back at the end
  std::string fileurl;      // URL or path; empty = the built-in path
  std::string companyId;
  std::string companyPwd;
  std::string uuid;       // sent as the query value "token"
  std::string fileName;   // the local file
  std::string msgDomain;  // the message's user data
  std::string receiver;
  std::string linkerid;  // the sender's link id, first half of the msgId
  std::string ip;        // network check: the address measured
  std::string clientIp;  // network check: the phone's address as the server saw it
  int32_t port = 0;
  int32_t useTcp = 0;
  int32_t count = 0;
  int32_t timeout = 0;   // milliseconds per probe
  int32_t interval = 0;  // milliseconds between probes
  uint64_t startTime = 0;
  int32_t policy = 0;     // network check: the upload policy of its speed test
  int32_t keepGoing = 0;  // 1 while the transfer may go on
};
