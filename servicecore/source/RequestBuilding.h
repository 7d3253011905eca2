#pragma once

#include <cstdint>

class ECserviceManage;
namespace google::protobuf {
class MessageLite;
}

// Argument checks and the queueing step shared by the group and meeting request builders, as
// free functions. Any thread.

// A text is given when it is not null and not empty.
inline bool TextGiven(const char* text) { return text && *text; }

// A member list is given when it is not null, `count` is above 0 and none of its first `count`
// entries is null; entries past `count` are never read.
bool MemberListGiven(const char* const* members, int count);

// Serialises `body` length-delimited (171132 before any client number is taken), takes the client
// number (a nonzero one as given, else a new one written back), wraps the body in an envelope of
// `type` and queues it at the back of the service manager's request queue. 0 or 171132.
[[nodiscard]] int QueueRequest(ECserviceManage& manager, unsigned int* clientNo, uint32_t type,
                               const google::protobuf::MessageLite& body);
