#pragma once

#include <any>
#include <functional>
#include <memory>
#include <vector>

#include "engine/client/ECError.h"

class ECVoiceMessageBody;

// The message manager's record of a running voice recording (the voice body being recorded and
// the completion the recording ends with) or of a running playback (the completion the playback
// ends with). The record dies with the recording or playback; the completions still set then,
// and whatever they captured, are let go on the main thread (at once when it dies there).
// Any thread, one at a time.
class ECInnerSendMsg {
 public:
  using IDCompletion =
      std::function<void(const ECError& error, const std::shared_ptr<ECVoiceMessageBody>& body)>;
  using ErrorCompletion = std::function<void(const ECError& error)>;

  ECInnerSendMsg() = default;
  ~ECInnerSendMsg();
  ECInnerSendMsg(const ECInnerSendMsg&) = delete;
  ECInnerSendMsg& operator=(const ECInnerSendMsg&) = delete;

  // Any object, kept until replaced or the record dies: the voice body of a recording.
  const std::any& data() const { return data_; }
  void setData(std::any data) { data_ = std::move(data); }
  // A completion replaces the previous one, which goes on the setter's thread.
  const IDCompletion& getIDCompletionBlock() const { return idCompletion_; }
  void setIDCompletionBlock(IDCompletion completion) { idCompletion_ = std::move(completion); }
  const ErrorCompletion& getErrorBlock() const { return errorCompletion_; }
  void setErrorBlock(ErrorCompletion completion) { errorCompletion_ = std::move(completion); }

  // Receives the completions of a dying record on the main thread and does nothing with them:
  // they go when it returns.
  static void releaseBlocks(std::vector<std::any> blocks);

 private:
  std::any data_;
  IDCompletion idCompletion_;
  ErrorCompletion errorCompletion_;
};
