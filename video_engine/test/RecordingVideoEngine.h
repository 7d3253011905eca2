#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "video_engine/source/ViEBase.h"
#include "video_engine/source/VideoEngine.h"

namespace tessaromedia::test {

// A video engine for tests of its callers, offering its base interface: every operation is
// recorded as one line ("Name(arguments)") and answers 0, or -1 for the operations named in
// `refused`; a created channel is always kChannel. The engine holds one reference of its own
// from Make, given back by Remove; it is destroyed when the last reference goes (the real engine
// instead refuses Delete while a part is held).
// The statics below make and delete engines for ECMediaVideoEngineParts-style seams and count
// them. Any thread.
class RecordingVideoEngine final : public VideoEngine, public ViEBase {
 public:
  static constexpr int kChannel = 4;

  // The engines made and deleted so far, and the latest made.
  static inline std::atomic<int> created{0};
  static inline std::atomic<int> deleted{0};
  static inline std::atomic<RecordingVideoEngine*> latest{nullptr};
  // Operation names the next engines refuse.
  static inline std::mutex refusedLock;
  static inline std::set<std::string> refused;

  static VideoEngine* Make() {
    auto* engine = new RecordingVideoEngine;
    ++created;
    latest = engine;
    return engine;
  }
  static bool Remove(VideoEngine*& engine) {
    if (!engine) return false;
    auto* recording = static_cast<RecordingVideoEngine*>(engine);
    engine = nullptr;
    if (--recording->references_ > 0) return false;
    if (latest == recording) latest = nullptr;
    delete recording;
    ++deleted;
    return true;
  }
  // The base with one more reference; null when "ViEBase" is refused.
  static ViEBase* Base(VideoEngine* engine) {
    if (!engine) return nullptr;
    auto* recording = static_cast<RecordingVideoEngine*>(engine);
    if (refuses("ViEBase")) return nullptr;
    ++recording->references_;
    return recording;
  }

  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  int references() const { return references_; }

  int Release() override {
    VideoEngine* self = this;
    Remove(self);
    return 0;
  }
  int Init() override { return record("Init", ""); }
  int LastError() override { return 12345; }
  int SetVoiceEngine(VoiceEngine* voiceEngine) override {
    return record("SetVoiceEngine", voiceEngine ? "engine" : "none");
  }
  int CreateChannel(int& videoChannel) override {
    videoChannel = kChannel;
    return record("CreateChannel", "");
  }
  int CreateChannel(int& videoChannel, int originalChannel) override {
    videoChannel = kChannel;
    return record("CreateChannel", originalChannel);
  }
  int CreateReceiveChannel(int& videoChannel, int originalChannel) override {
    videoChannel = kChannel;
    return record("CreateReceiveChannel", originalChannel);
  }
  int DeleteChannel(int videoChannel) override { return record("DeleteChannel", videoChannel); }
  int ConnectAudioChannel(int videoChannel, int audioChannel) override {
    return record("ConnectAudioChannel",
                  std::to_string(videoChannel) + "," + std::to_string(audioChannel));
  }
  int DisconnectAudioChannel(int videoChannel) override {
    return record("DisconnectAudioChannel", videoChannel);
  }
  int StartSend(int videoChannel) override { return record("StartSend", videoChannel); }
  int StopSend(int videoChannel) override { return record("StopSend", videoChannel); }
  int StartReceive(int videoChannel) override { return record("StartReceive", videoChannel); }
  int StopReceive(int videoChannel) override { return record("StopReceive", videoChannel); }
  int RegisterObserver(ViEBaseObserver&) override { return record("RegisterObserver", ""); }
  int DeregisterObserver() override { return record("DeregisterObserver", ""); }
  int GetVersion(char version[1024]) override {
    std::snprintf(version, 1024, "recording\n");
    return record("GetVersion", "");
  }


 private:
  RecordingVideoEngine() = default;
  ~RecordingVideoEngine() = default;

  static bool refuses(const std::string& name) {
    std::lock_guard<std::mutex> hold(refusedLock);
    return refused.count(name) > 0;
  }
  int record(const std::string& name, const std::string& arguments) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(name + "(" + arguments + ")");
    return refuses(name) ? -1 : 0;
  }
  int record(const std::string& name, int argument) {
    return record(name, std::to_string(argument));
  }

  std::atomic<int> references_{1};
  mutable std::mutex lock_;
  std::vector<std::string> calls_;  // guarded by lock_
};

}  // namespace tessaromedia::test
