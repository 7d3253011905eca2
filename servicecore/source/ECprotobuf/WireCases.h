#pragma once

// Test support: rows of wire cases for the generated message classes, written in the hex
// notation of protocol traces ("0A 03 61 62 63"). Each row goes through the length-delimited
// helpers, so the tables test the schema and ProtoBuffer together.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "servicecore/source/ECprotobuf/ProtoBuffer.h"

using Bytes = std::vector<uint8_t>;

// "0A 03 61" -> {0x0A, 0x03, 0x61}; spaces are ignored.
inline Bytes Hex(std::string_view text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    int nibble;
    if (c >= '0' && c <= '9') {
      nibble = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      nibble = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      nibble = c - 'A' + 10;
    } else {
      continue;
    }
    if (high < 0) {
      high = nibble;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | nibble));
      high = -1;
    }
  }
  EXPECT_LT(high, 0) << "odd number of hex digits in \"" << text << "\"";
  return out;
}

inline std::string ToHex(const uint8_t* data, size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    if (i) out += ' ';
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}
inline std::string ToHex(const Bytes& bytes) { return ToHex(bytes.data(), bytes.size()); }
inline std::string ToHex(const std::string& bytes) {
  return ToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The length-delimited form of a body whose size is below 128.
inline Bytes Delimited(const Bytes& body) {
  EXPECT_LT(body.size(), 128u);
  Bytes out(body.size() + 1);
  out[0] = static_cast<uint8_t>(body.size());
  std::copy(body.begin(), body.end(), out.begin() + 1);
  return out;
}

// Serialises with SerializeToProtoBuffer and returns the body after the length prefix, checking
// that the prefix is the body's size.
inline Bytes SerializedBody(const google::protobuf::MessageLite& message) {
  ProtoBuffer buffer;
  EXPECT_EQ(SerializeToProtoBuffer(&buffer, &message), 0);
  if (buffer.length == 0) return {};
  Bytes all(buffer.data.get(), buffer.data.get() + buffer.length);
  EXPECT_EQ(all[0], all.size() - 1) << "length prefix of " << ToHex(all);
  return Bytes(all.begin() + 1, all.end());
}

// Sets fields 1 to 12, which a pushed message and a synced message share in number, name and
// type, to one-byte values.
template <typename T>
void FillSharedMessageFields(T& m) {
  m.set_version(1);
  m.set_msgtype(2);
  m.set_msgid("i");
  m.set_msgcontent("c");
  m.set_msgsender("s");
  m.set_msgreceiver("r");
  m.set_msgdomain("d");
  m.set_msgfilename("f");
  m.set_msgfileurl("u");
  m.set_msgdatecreated("t");
  m.set_msgcompresslen(1);
  m.set_msgdata("x");
}

struct WireCase {
  std::string label;
  std::function<void()> run;
};

inline void RunWireCases(const std::vector<WireCase>& cases) {
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.label);
    c.run();
  }
}

// A message filled by `fill` serialises to `hex`, and `hex` parses back into a message with no
// unknown bytes that serialises the same.
template <typename T>
WireCase Golden(std::string label, std::function<void(T&)> fill, std::string_view hex) {
  Bytes expected = Hex(hex);
  return {std::move(label), [fill, expected] {
            T built;
            fill(built);
            EXPECT_EQ(ToHex(SerializedBody(built)), ToHex(expected));
            T parsed;
            Bytes framed = Delimited(expected);
            ASSERT_EQ(ParseFromProtoBuffer(nullptr, &parsed, framed.data(),
                                           static_cast<int>(framed.size())),
                      0);
            EXPECT_EQ(parsed.unknown_fields(), "");
            EXPECT_EQ(ToHex(parsed.SerializeAsString()), ToHex(built.SerializeAsString()));
          }};
}

// `hex` parses into a message that `expect` checks and that serialises to `reencoded`.
template <typename T>
WireCase Decoded(std::string label, std::string_view hex, std::function<void(const T&)> expect,
                 std::string_view reencoded) {
  Bytes input = Hex(hex);
  Bytes output = Hex(reencoded);
  return {std::move(label), [input, expect, output] {
            T parsed;
            Bytes framed = Delimited(input);
            ASSERT_EQ(ParseFromProtoBuffer(nullptr, &parsed, framed.data(),
                                           static_cast<int>(framed.size())),
                      0);
            expect(parsed);
            EXPECT_EQ(ToHex(SerializedBody(parsed)), ToHex(output));
          }};
}

// `hex`, length-delimited, is refused with `code`.
template <typename T>
WireCase Refused(std::string label, std::string_view hex, int code) {
  Bytes input = Hex(hex);
  return {std::move(label), [input, code] {
            T parsed;
            Bytes framed = Delimited(input);
            EXPECT_EQ(ParseFromProtoBuffer(nullptr, &parsed, framed.data(),
                                           static_cast<int>(framed.size())),
                      code);
          }};
}
