#pragma once

#include <cstdint>

#include "tcp/ectcp/source/TcpTransport.h"

// The TCP link as the engine core drives it (TcpTransport.h gives each operation's results).
// The production form is the process-wide TcpTransport; tests of the core's rules hand in a
// recording stand-in. Threads as TcpTransport says.
class CoreTransport {
 public:
  virtual ~CoreTransport() = default;

  virtual int init_transport(const TcpTransportCallbacks& callbacks) = 0;
  virtual void stop_transport() = 0;
  virtual int transport_send_message(const uint8_t* data, int length, const char* host, int port,
                                     int mode) = 0;
  virtual int transport_keep_alive(int flag) = 0;
  virtual void set_tcp_connect_time_out(int milliseconds) = 0;
  virtual void set_keep_alive_interval(int milliseconds) = 0;
  virtual int transport_close_connection(const char* host, int port) = 0;
  virtual int transport_close_all() = 0;
  virtual void awaitFailureReports() = 0;

  // The process-wide TCP transport (TcpTransport::shared()).
  static CoreTransport& tcp();
};

// CoreTransport over one TcpTransport.
class CoreTransportImpl final : public CoreTransport {
 public:
  explicit CoreTransportImpl(TcpTransport& transport) : transport_(transport) {}

  int init_transport(const TcpTransportCallbacks& callbacks) override;
  void stop_transport() override;
  int transport_send_message(const uint8_t* data, int length, const char* host, int port,
                             int mode) override;
  int transport_keep_alive(int flag) override;
  void set_tcp_connect_time_out(int milliseconds) override;
  void set_keep_alive_interval(int milliseconds) override;
  int transport_close_connection(const char* host, int port) override;
  int transport_close_all() override;
  void awaitFailureReports() override;

 private:
  TcpTransport& transport_;
};
