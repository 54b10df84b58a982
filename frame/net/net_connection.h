// The server connection the screens hold, one per remote object.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "frame/net/rpc.h"

class Transport {
 public:
  virtual ~Transport() = default;
  virtual RpcReply call(const std::string& object, const std::string& method, RpcArgs args) = 0;
};

// In the same process: calls the dispatcher directly (arguments are moved, never shared).
std::unique_ptr<Transport> makeInProcessTransport(RpcDispatcher& dispatcher);
// HTTP/1.1 keep-alive to POST /rpc/<object>/<method>; token sent as "Authorization: Bearer".
std::unique_ptr<Transport> makeHttpTransport(const std::string& host, int port, const std::string& token = {});

// The embedded server: connections whose Host is empty (or "embedded") call it in-process.
void setEmbeddedDispatcher(RpcDispatcher* dispatcher);
RpcDispatcher* embeddedDispatcher();

class TNetConnection {
 public:
  explicit TNetConnection(std::string serverName = {});
  ~TNetConnection();

  std::string ServerName;        // "Module.rdmObject"
  bool ThrowException = false;   // failures come back as failure replies for CheckResultServ
  std::string Host;              // set by BeforeConnect from WebURL(); empty = embedded
  int Port = 0;                  // set by BeforeConnect from WebPort()
  std::string Token;             // bearer token for a server that asks for one
  std::function<void(TNetConnection& sender)> BeforeConnect;

  void Open();    // fires BeforeConnect, then makes the transport
  void Close();
  bool Connected() const { return bool(transport_); }
  void setConnected(bool c) { c ? Open() : Close(); }

  // Late-bound call of a method of ServerName. Throws ENetError when not connected or when the
  // transport fails; a server-side failure is a failure reply (or EServerError when
  // ThrowException is true).
  RpcReply Call(const std::string& method, RpcArgs args = {});

 private:
  std::unique_ptr<Transport> transport_;
};

// A failure reply, raised by CheckResultServ after the text was shown.
class EServerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Shows server errors; the screen layer routes it to its dialog service. Default: stderr.
void setServerErrorReporter(std::function<void(const std::string& text)> reporter);

// Returns the data part of a reply; on a failure reply shows the server's text and throws
// EServerError. Every caller passes (reply, true, 0).
RpcValue CheckResultServ(RpcReply reply, bool showError = true, int flags = 0);
