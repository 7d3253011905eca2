#pragma once

#include <cstdint>
#include <string>

// One record of the service manager's queues: a request on its way out, or an answer or push on
// its way to the response thread. `data` holds one envelope in length-delimited form, exactly the
// bytes of one frame on the link. Copies are deep; a record moved through a queue belongs to the
// thread that popped it.
class ReqMessage {
 public:
  ReqMessage() { Init(); }

  // Empties the buffers; client number -1, type 0.
  void Init();
  // Owned copies of the given bytes (a null pointer or a length of 0 or less empties the buffer).
  void SetFile(const void* bytes, int length);
  void SetData(const void* bytes, int length);

  // For a call-signalling request (type 127) the call id; empty otherwise.
  const std::string& file() const { return file_; }
  const std::string& data() const { return data_; }

  int protoclientno = -1;
  uint32_t prototype = 0;
  // Made by the service manager itself (an answer it synthesised for its own request), as
  // opposed to received from the server. Only received answers must match a pending request.
  bool synthesised = false;

 private:
  std::string file_;
  std::string data_;
};
