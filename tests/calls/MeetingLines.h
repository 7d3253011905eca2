#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/client/ECMeetingMessages.h"
#include "engine/client/ECVoIPAccount.h"

// Meeting notices as one line each, the same in the test process and in call_peer:
// "voice <type> <room> <accounts>", "intercom <type> <id> <accounts>" and "video <type> <room>
// <accounts>[ <video source>]", the accounts those the notice names (joined, left, refused,
// removed; for the microphone its holder; for a video its publisher), comma-separated.
namespace meetinglines {

inline std::string Joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) out += (out.empty() ? "" : ",") + text;
  return out;
}

inline std::string AccountsOf(
    const std::optional<std::vector<std::shared_ptr<ECVoIPAccount>>>& accounts) {
  std::vector<std::string> texts;
  if (accounts) {
    for (const auto& account : *accounts) {
      if (account && account->account) texts.push_back(*account->account);
    }
  }
  return Joined(texts);
}

inline std::string VoiceLine(const ECMultiVoiceMeetingMsg& notice) {
  std::string accounts =
      AccountsOf(notice.joinArr) + AccountsOf(notice.exitArr) + AccountsOf(notice.refuseArr);
  if (notice.who && notice.who->account) accounts += *notice.who->account;
  return "voice " + std::to_string(notice.type) + " " + notice.roomNo.value_or("") + " " + accounts;
}

inline std::string IntercomLine(const ECInterphoneMeetingMsg& notice) {
  std::string accounts = Joined(notice.joinArr.value_or(std::vector<std::string>())) +
                         Joined(notice.exitArr.value_or(std::vector<std::string>())) +
                         notice.voip.value_or("");
  return "intercom " + std::to_string(notice.type) + " " + notice.interphoneId.value_or("") + " " +
         accounts;
}

inline std::string VideoLine(const ECMultiVideoMeetingMsg& notice) {
  std::string accounts =
      AccountsOf(notice.joinArr) + AccountsOf(notice.exitArr) + AccountsOf(notice.refuseArr);
  if (notice.who && notice.who->account) accounts += *notice.who->account;
  const std::string source = notice.videoSource.value_or("");
  return "video " + std::to_string(notice.type) + " " + notice.roomNo.value_or("") + " " +
         accounts + (source.empty() ? "" : " " + source);
}

}  // namespace meetinglines
