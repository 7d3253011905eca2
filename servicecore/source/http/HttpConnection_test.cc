/*
 * Drives a real connection over loopback, with each test playing the server by hand through a
 * small peer object. The usual order is to open the peer, connect, accept, then send from the test
 * thread or a helper thread while the connection reads. Replies are cut at chosen places to show
 * that the result does not depend on how bytes arrive. Helper threads hold a reference to the peer
 * and are joined before it goes away.
 */
#include "servicecore/source/http/HttpConnection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "servicecore/source/http/HttpResponse.h"

// The connection against a bare listening socket on 127.0.0.1 that the test writes to by hand:
// reply heads and small replies in pieces, a peer that closes or stays silent, an abort from
// another thread, and the probe of a kept connection.

namespace {

using namespace std::chrono_literals;

// A listening socket on a kernel-chosen port, and the one connection it accepts.
class Peer {
 public:
  Peer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    // Binding to port 0 lets the kernel choose; getsockname then reads back the port the client
    // must use.
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~Peer() {
    closeConnection();
    ::close(listener_);
  }

  int port() const { return port_; }
  void accept() {
    connection_ = ::accept(listener_, nullptr, nullptr);
    // Each piece leaves without waiting for the one before to be acknowledged, though the reader
    // may still receive several pieces joined.
    const int on = 1;
    ::setsockopt(connection_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  void send(const std::string& bytes) { ::send(connection_, bytes.data(), bytes.size(), 0); }
  std::string receive(size_t count) {
    std::string bytes(count, '\0');
    size_t got = 0;
    // One recv may return only part of the bytes; on a close or an error the result is shorter
    // than `count`.
    while (got < count) {
      const ssize_t n = ::recv(connection_, bytes.data() + got, count - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  }
  void closeConnection() {
    if (connection_ >= 0) ::close(connection_);
    // Resetting to -1 lets a test close early and the destructor call this again without closing
    // twice.
    connection_ = -1;
  }

 private:
  int listener_ = -1;
  int connection_ = -1;
  int port_ = 0;
};

// Connecting before accepting works on one thread because the kernel completes the connection in
// the listener's backlog.
std::unique_ptr<HttpConnection> connectTo(Peer& peer) {
  auto connection = std::make_unique<HttpConnection>("127.0.0.1", peer.port());
  EXPECT_TRUE(connection->Connect(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  peer.accept();
  return connection;
}

// Sends the pieces one by one from another thread, then closes when asked.
std::thread sendPieces(Peer& peer, std::vector<std::string> pieces, bool closeAfter) {
  // The pieces are moved into the thread, but the peer is captured by reference and must outlive
  // the join.
  return std::thread([&peer, pieces = std::move(pieces), closeAfter] {
    for (const std::string& piece : pieces) peer.send(piece);
    if (closeAfter) peer.closeConnection();
  });
}

TEST(HttpConnection, ReadsAReplyToItsLengthWithoutWaitingForAClose) {
  Peer peer;
  auto connection = connectTo(peer);
  const std::string body(100, 'b');
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nX-Pad:";
  // The text so far is 44 bytes, so 152 bytes of padding and the 4-byte blank line make a head of
  // 200, and 300 with the body.
  head += std::string(300 - 100 - head.size() - 4, 'p') + "\r\n\r\n";
  ASSERT_EQ(head.size() + body.size(), 300u);
  // The peer keeps the connection open: the read must end at the last body byte.
  std::thread writer = sendPieces(peer, {head.substr(0, 20), head.substr(20), body}, false);
  HttpResponse response;
  EXPECT_EQ(connection->ReadResponse(&response), 0);
  writer.join();
  EXPECT_EQ(response.GetData(), body);
}

TEST(HttpConnection, FindsTheLengthWhateverWayTheHeadIsSplit) {
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
  const size_t name = reply.find("Content-Length");
  // The cuts fall at 20, inside the header name; at 33, just before the digit 5; and at 41, inside
  // "hello" of the 43-byte reply.
  for (size_t cut : {name + 3, name + 16, reply.size() - 2}) {
    SCOPED_TRACE(cut);
    Peer peer;
    auto connection = connectTo(peer);
    std::thread writer = sendPieces(peer, {reply.substr(0, cut), reply.substr(cut)}, false);
    HttpResponse response;
    EXPECT_EQ(connection->ReadResponse(&response), 0);
    writer.join();
    EXPECT_EQ(response.GetData(), "hello");
  }
}

TEST(HttpConnection, ReplyWithoutLengthIsReadUntilThePeerCloses) {
  Peer peer;
  auto connection = connectTo(peer);
  // The split lies inside the body, after the blank line: without a length, a complete head must
  // not end the read.
  std::thread writer =
      sendPieces(peer, {"HTTP/1.1 200 OK\r\n\r\n{\"statusCode\"", ":\"0\"}"}, true);
  HttpResponse response;
  EXPECT_EQ(connection->ReadResponse(&response), 0);
  writer.join();
  EXPECT_EQ(response.GetData(), "{\"statusCode\":\"0\"}");
}

TEST(HttpConnection, ReadHeaderStopsAtTheBlankLineAndRefusesAHeadThatDoesNotFit) {
  const std::string head = "HTTP/1.1 200 OK\r\nA:bcdefgh\r\n\r\n";
  ASSERT_EQ(head.size(), 30u);
  // The head is 30 bytes. A 31-byte buffer keeps it; a 30-byte one holds it with no byte to spare,
  // which counts as not fitting.
  for (int size : {31, 30}) {
    SCOPED_TRACE(size);
    Peer peer;
    auto connection = connectTo(peer);
    peer.send(head + "BODY");
    std::vector<char> buffer(static_cast<size_t>(size));
    const int kept = connection->ReadHeader(buffer.data(), size);
    EXPECT_EQ(kept, size == 31 ? 30 : -1);
    if (size == 31) {
      // The body is left for the next read.
      char body[4];
      EXPECT_EQ(connection->RecvAll(body, 4), 4);
      EXPECT_EQ(std::string(body, 4), "BODY");
    }
  }
}

TEST(HttpConnection, ReadHeaderKeepsNoMoreThanItsLimit) {
  Peer peer;
  auto connection = connectTo(peer);
  std::thread writer([&] { peer.send(std::string(HttpConnection::kMaxHeaderBytes + 10, 'x')); });
  // The buffer is twice the limit, so it is the limit of 10240 bytes and not the buffer's size
  // that ends the read.
  std::vector<char> buffer(2 * HttpConnection::kMaxHeaderBytes);
  EXPECT_EQ(connection->ReadHeader(buffer.data(), static_cast<int>(buffer.size())), -1);
  writer.join();
}

TEST(HttpConnection, ReceiveEndsTellClosedSilentAndAborted) {
  Peer peer;
  auto connection = connectTo(peer);
  connection->SetReceiveTimeout(100);
  char buffer[16];
  EXPECT_EQ(connection->RecvAll(buffer, sizeof buffer), 0);
  EXPECT_EQ(connection->LastReceiveEnd(), HttpConnection::ReceiveEnd::kTimedOut);

  peer.send("abc");
  EXPECT_EQ(connection->RecvAll(buffer, 3), 3);
  EXPECT_EQ(connection->LastReceiveEnd(), HttpConnection::ReceiveEnd::kFull);

  // With a minute's time-out, ending within 10 seconds can only be the abort's doing.
  connection->SetReceiveTimeout(60000);
  std::thread aborter([&] {
    // The reader may or may not have begun its wait; either way it must end at once.
    connection->Abort();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(connection->RecvAll(buffer, sizeof buffer), 0);
  aborter.join();
  EXPECT_EQ(connection->LastReceiveEnd(), HttpConnection::ReceiveEnd::kAborted);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // The abort outlasts the receive it ended: later sends are refused too, which is why the closing
  // case needs a fresh peer and connection.
  EXPECT_EQ(connection->SendAll("x", 1), -1);

  Peer other;
  auto closing = connectTo(other);
  other.send("xy");
  other.closeConnection();
  // Bytes sent before the close are delivered first; the end of the stream shows only on the
  // receive after them.
  EXPECT_EQ(closing->RecvAll(buffer, sizeof buffer), 2);
  EXPECT_EQ(closing->LastReceiveEnd(), HttpConnection::ReceiveEnd::kPeerClosed);
}

TEST(HttpConnection, ProbeSendsAnEmptyLineAndFindsAClosedPeerDead) {
  Peer peer;
  auto connection = connectTo(peer);
  EXPECT_TRUE(connection->Probe());
  // Reading the empty line confirms what the probe sent and leaves nothing unread when the peer
  // closes.
  EXPECT_EQ(peer.receive(2), "\r\n");
  peer.closeConnection();
  EXPECT_FALSE(connection->Probe());
}

TEST(HttpConnection, ConnectFailuresNameTheAddress) {
  // The top-level name "invalid" is reserved and never resolves, so the failure comes from the
  // lookup, before any connection attempt.
  HttpConnection unknown("host.invalid", 81);
  EXPECT_FALSE(unknown.Connect(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  EXPECT_EQ(unknown.LastError(), "get address info error for host.invalid:81");
  EXPECT_EQ(unknown.Socket(), -1);

  int port = 0;
  {
    // The peer's destructor closes the listener, leaving a port number that was just valid but has
    // nothing listening on it.
    Peer gone;
    port = gone.port();
  }
  HttpConnection refused("127.0.0.1", port);
  EXPECT_FALSE(refused.Connect(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  EXPECT_EQ(refused.LastError(), "connect to 127.0.0.1:" + std::to_string(port) + " error");
}

}  // namespace
