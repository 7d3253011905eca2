/*
 * Passes each link operation straight to a TcpTransport, adding no state, locking or checks, so
 * results and threading rules are those of the wrapped object. The core can thus work against the
 * CoreTransport interface.
 */
#include "servicecore/source/CoreTransport.h"

CoreTransport& CoreTransport::tcp() {
  // The wrapper is made on the first call and keeps only a reference to the shared transport,
  // which it does not own.
  static CoreTransportImpl transport(TcpTransport::shared());
  return transport;
}

int CoreTransportImpl::init_transport(const TcpTransportCallbacks& callbacks) {
  return transport_.init_transport(callbacks);
}

void CoreTransportImpl::stop_transport() { transport_.stop_transport(); }

// The transport's result is returned untouched, so callers interpret its codes directly.
int CoreTransportImpl::transport_send_message(const uint8_t* data, int length, const char* host,
                                              int port, int mode) {
  return transport_.transport_send_message(data, length, host, port, mode);
}

int CoreTransportImpl::transport_keep_alive(int flag) {
  return transport_.transport_keep_alive(flag);
}

void CoreTransportImpl::set_tcp_connect_time_out(int milliseconds) {
  transport_.set_tcp_connect_time_out(milliseconds);
}

void CoreTransportImpl::set_keep_alive_interval(int milliseconds) {
  transport_.set_keep_alive_interval(milliseconds);
}

int CoreTransportImpl::transport_close_connection(const char* host, int port) {
  return transport_.transport_close_connection(host, port);
}

int CoreTransportImpl::transport_close_all() { return transport_.transport_close_all(); }

void CoreTransportImpl::awaitFailureReports() { transport_.awaitFailureReports(); }
