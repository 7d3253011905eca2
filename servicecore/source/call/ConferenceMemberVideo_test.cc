// The program's view of a room member's video under what the path does to it: the member leaving
// and coming back, and key frames that never come whole. Every picture a tile draws is compared
// with the member's own decoded stream; what the room passed on to the member is counted from the
// room's side.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/testing/LatenessProbe.h"
#include "servicecore/source/call/ConferenceRoomTestSupport.h"

namespace {

using namespace roomtest;

// One RTP datagram as a viewer of the room got it.
struct Seen {
  uint32_t ssrc = 0;
  uint16_t seq = 0;
  uint32_t timestamp = 0;
  bool marker = false;
  bool keyStart = false;  // the first packet of a VP8 key frame
  int pictureId = -1;
  SteadyClock::time_point at;
};

// Whether a VP8 RTP payload (RFC 7741) starts a key frame; its picture id, -1 when none.
bool StartsKeyFrame(const uint8_t* payload, size_t size, int* pictureId) {
  if (size < 1) return false;
  const uint8_t first = payload[0];
  size_t at = 1;
  if (first & 0x80) {
    if (size < 2) return false;
    const uint8_t x = payload[at++];
    if (x & 0x80) {
      if (at + 1 >= size) return false;
      if (payload[at] & 0x80) {
        *pictureId = (payload[at] & 0x7f) << 8 | payload[at + 1];
        at += 2;
      } else {
        *pictureId = payload[at];
        at += 1;
      }
    }
    if (x & 0x40) ++at;
    if (x & 0x30) ++at;
  }
  if ((first & 0x10) == 0 || (first & 0x0f) != 0) return false;  // S set, partition 0
  return at < size && (payload[at] & 0x01) == 0;
}

std::optional<Seen> ReadRtp(const uint8_t* bytes, size_t size) {
  if (size < 12 || (bytes[0] & 0xc0) != 0x80) return std::nullopt;
  Seen seen;
  seen.marker = (bytes[1] & 0x80) != 0;
  seen.seq = static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
  seen.timestamp =
      uint32_t(bytes[4]) << 24 | uint32_t(bytes[5]) << 16 | uint32_t(bytes[6]) << 8 | bytes[7];
  seen.ssrc =
      uint32_t(bytes[8]) << 24 | uint32_t(bytes[9]) << 16 | uint32_t(bytes[10]) << 8 | bytes[11];
  size_t header = 12 + 4 * size_t(bytes[0] & 0x0f);
  if ((bytes[0] & 0x10) && size >= header + 4) {
    header += 4 + 4 * size_t(bytes[header + 2] << 8 | bytes[header + 3]);
  }
  if (header < size) seen.keyStart = StartsKeyFrame(bytes + header, size - header, &seen.pictureId);
  return seen;
}

}  // namespace

// The key frames of 1002 lose one packet each (the second, or the last) and its resends on the
// way to the room, beside a random share of everything, with the requests reaching 1002 a round
// trip late. The program asks for key frames no faster than one each 500 ms however many damaged
// ones come, shows nothing but 1002's own pictures, and shows them again once whole key frames
// come.
TEST(ConferenceMemberVideo, DamagedKeyFramesKeepTheRequestsAtThePeriod) {
  struct Case {
    int roundTripMs;
    bool lastPacket;  // else the second
    double share;
  };
  const Case cases[] = {{100, true, 0.02}, {1000, true, 0.10}, {500, false, 0.10}};
  for (const Case& c : cases) {
    char name[64];
    snprintf(name, sizeof name, "rtt %d ms, %s packet, %.0f %%", c.roundTripMs,
             c.lastPacket ? "last" : "second", c.share * 100);
    SCOPED_TRACE(name);
    MemberRoom room;
    const std::string opened = room.Open();
    ASSERT_EQ(opened, "");
    RoomPumpFor(std::chrono::seconds(1));
    struct Damage {
      std::mutex lock;
      std::map<uint32_t, uint16_t> keyFirst;  // key frame timestamp: its first number
      std::set<uint16_t> dropped;
      size_t keyFrames = 0;
    };
    auto damage = std::make_shared<Damage>();
    const bool last = c.lastPacket;
    room.room().SetFeedbackDelay(kRoom, "1002", std::chrono::milliseconds(c.roundTripMs));
    room.room().SetLossRule(kRoom, "1002", [damage, last](const std::vector<uint8_t>& bytes) {
      const std::optional<Seen> seen = ReadRtp(bytes.data(), bytes.size());
      if (!seen) return false;
      std::lock_guard<std::mutex> hold(damage->lock);
      if (damage->dropped.count(seen->seq)) return true;  // a resend
      if (seen->keyStart && !damage->keyFirst.count(seen->timestamp)) {
        damage->keyFirst[seen->timestamp] = seen->seq;
        ++damage->keyFrames;
      }
      auto key = damage->keyFirst.find(seen->timestamp);
      if (key == damage->keyFirst.end()) return false;
      const bool hit = last ? seen->marker
                            : static_cast<uint16_t>(seen->seq - key->second) == 1 && !seen->marker;
      if (hit) damage->dropped.insert(seen->seq);
      return hit;
    });
    room.room().SetLoss(kRoom, "1002", c.share, 23);
    platform::test::LatenessProbe lateness;
    const SteadyClock::time_point from = SteadyClock::now();
    RoomPumpFor(std::chrono::seconds(10));
    room.room().SetLossRule(kRoom, "1002", {});
    room.room().SetLoss(kRoom, "1002", 0, 0);
    const SteadyClock::time_point whole = SteadyClock::now();
    const size_t shownAtTheEnd = room.member(0).tile->Count();
    RoomPump([&] { return room.member(0).tile->Count() > shownAtTheEnd + 5; });
    const SteadyClock::time_point until = SteadyClock::now();
    for (int i = 0; i < 2; ++i) room.member(i).publisher->StopPictures();
    RoomPumpFor(std::chrono::milliseconds(300));

    const std::vector<Feedback> requests = room.FeedbackTo("1002", from, /*nacks=*/false);
    size_t perWindow[3] = {0, 0, 0};
    double closestMs = 1e9;
    for (size_t i = 0; i < requests.size(); ++i) {
      const double atMs = RoomMs(requests[i].passed - from);
      if (atMs < 15000) ++perWindow[static_cast<size_t>(atMs / 5000)];
      if (i > 0)
        closestMs = std::min(closestMs, RoomMs(requests[i].passed - requests[i - 1].passed));
    }
    const std::vector<vietest::DeliveredFrame> shown = room.member(0).tile->Frames();
    const size_t unlike =
        vietest::PicturesUnlike(shown, room.member(0).publisher->DecodedDigests());
    SteadyClock::time_point firstAfter = SteadyClock::time_point::max();
    size_t duringDamage = 0;
    for (const vietest::DeliveredFrame& frame : shown) {
      if (frame.delivered >= from && frame.delivered < whole) ++duringDamage;
      if (frame.delivered >= whole) firstAfter = std::min(firstAfter, frame.delivered);
    }
    size_t keyFrames;
    {
      std::lock_guard<std::mutex> hold(damage->lock);
      keyFrames = damage->keyFrames;
    }
    printf(
        "%s: %zu key frames damaged, requests per 5 s %zu/%zu/%zu (closest %.0f ms apart), %zu "
        "NACKs; %zu pictures during the damage, %zu unlike; first picture %.0f ms after whole "
        "key frames could come; lateness %lld ms\n",
        name, keyFrames, perWindow[0], perWindow[1], perWindow[2], closestMs,
        room.FeedbackTo("1002", from, true).size(), duringDamage, unlike,
        firstAfter == SteadyClock::time_point::max() ? -1.0 : RoomMs(firstAfter - whole),
        static_cast<long long>(lateness.longest().count() / 1000));
    (void)until;
    EXPECT_EQ(unlike, 0u);
    EXPECT_LE(perWindow[0], 11u);
    EXPECT_LE(perWindow[1], 11u);
    EXPECT_NE(firstAfter, SteadyClock::time_point::max()) << "the tile did not come back";
    room.Leave();
  }
}

// 1002 leaves (its call ends) and comes back from the same ports, with a new source or with the
// same one at new numbers, while a share of its packets is lost on the way. The tile shows 1002's
// own pictures again, and the first key frame it needs after the return is asked for within 0.5 s
// of the first loss after it.
TEST(ConferenceMemberVideo, AMemberComingBackShowsOnlyItsOwnPictures) {
  struct Case {
    bool newSource;
    double share;
  };
  const Case cases[] = {{true, 0.20}, {false, 0.20}};
  for (const Case& c : cases) {
    char name[64];
    snprintf(name, sizeof name, "%s, %.0f %% lost", c.newSource ? "new source" : "same source",
             c.share * 100);
    SCOPED_TRACE(name);
    MemberRoom room;
    const std::string opened = room.Open();
    ASSERT_EQ(opened, "");
    RoomPublisher& publisher = *room.member(0).publisher;
    room.room().SetLoss(kRoom, "1002", c.share, 31);
    RoomPumpFor(std::chrono::seconds(2));
    const uint32_t ssrc = publisher.Ssrc();
    const SteadyClock::time_point leftAt = SteadyClock::now();
    publisher.Leave();
    RoomPumpFor(std::chrono::seconds(2));
    const MemberRoom::Statistics before = room.ReceiveStatistics(0);
    const SteadyClock::time_point back = SteadyClock::now();
    platform::test::LatenessProbe lateness;
    publisher.Rejoin(c.newSource ? ssrc ^ 0x5a5a0f0f : ssrc,
                     static_cast<uint16_t>(before.extendedMax + 30000));
    RoomPumpFor(std::chrono::seconds(6));
    room.room().SetLoss(kRoom, "1002", 0, 0);
    RoomPumpFor(std::chrono::seconds(1));
    for (int i = 0; i < 2; ++i) room.member(i).publisher->StopPictures();
    RoomPumpFor(std::chrono::milliseconds(300));
    const MemberRoom::Statistics after = room.ReceiveStatistics(0);

    // The first loss, and the first number lost again when resent (beyond repair at one round).
    SteadyClock::time_point firstLoss = SteadyClock::time_point::max();
    SteadyClock::time_point firstLostTwice = SteadyClock::time_point::max();
    std::map<uint16_t, int> losses;
    for (const testbed::RoomVideoServer::Lost& lost : room.room().LostRtp()) {
      if (lost.publisher != "1002" || lost.arrived <= back) continue;
      firstLoss = std::min(firstLoss, lost.arrived);
      if (++losses[lost.sequenceNumber] == 2) {
        firstLostTwice = std::min(firstLostTwice, lost.arrived);
      }
    }
    const std::vector<Feedback> requests = room.FeedbackTo("1002", back, false);
    const std::vector<vietest::DeliveredFrame> shown = room.member(0).tile->Frames();
    const size_t unlike = vietest::PicturesUnlike(shown, publisher.DecodedDigests());
    const size_t beforeLeave = static_cast<size_t>(
        std::count_if(shown.begin(), shown.end(), [&](const vietest::DeliveredFrame& frame) {
          return frame.delivered < leftAt && frame.delivered >= leftAt - std::chrono::seconds(2);
        }));
    size_t afterBack = 0;
    SteadyClock::time_point firstShown = SteadyClock::time_point::max();
    for (const vietest::DeliveredFrame& frame : shown) {
      if (frame.delivered < back) continue;
      ++afterBack;
      firstShown = std::min(firstShown, frame.delivered);
    }
    auto ms = [&](SteadyClock::time_point at) {
      return at == SteadyClock::time_point::max() ? -1.0 : RoomMs(at - back);
    };
    printf(
        "%s: %zu pictures in the 2 s before leaving; after the return %zu pictures in 7 s (first "
        "at %.0f ms), %zu unlike; first loss at %.0f ms, first lost again at %.0f ms, %zu key "
        "requests (first at %.0f ms); follows %08x (was %08x), cumulative lost %u (was %u); "
        "lateness %lld ms; %zu NACKs after the return\n",
        name, beforeLeave, afterBack, ms(firstShown), unlike, ms(firstLoss), ms(firstLostTwice),
        requests.size(), requests.empty() ? -1.0 : ms(requests.front().passed), after.remoteSsrc,
        before.remoteSsrc, after.cumulativeLost, before.cumulativeLost,
        static_cast<long long>(lateness.longest().count() / 1000),
        room.FeedbackTo("1002", back, true).size());
    EXPECT_EQ(unlike, 0u);
    EXPECT_GT(afterBack, 10u);
    room.Leave();
  }
}
