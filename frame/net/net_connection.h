// The server connection the screens hold, one per remote object.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/net/rpc.h"

class Transport {
 public:
  virtual ~Transport() = default;
  virtual RpcReply call(const std::string& object, const std::string& method, RpcArgs args) = 0;
  // Whether a call in flight can be abandoned (a remote server can; the in-process one cannot).
  virtual bool canCancel() const { return false; }
  // From another thread: makes the call in flight end with ENetError (ECallCanceled).
  virtual void cancel() {}
};

// How long a remote call may wait for its reply, in seconds (the host's "CallTimeout" setting).
constexpr int kDefaultCallTimeout = 120;
void setCallTimeout(int seconds);  // <= 0 restores the default
int callTimeout();

// What runs a call: the screen layer installs one that keeps the window alive while the call
// runs off the GUI thread. `call` runs the transport; `cancel` (empty when the transport cannot
// cancel) abandons it from another thread. The default runs the call in place.
using CallRunner = std::function<RpcReply(const std::function<RpcReply()>& call, const std::function<void()>& cancel)>;
void setCallRunner(CallRunner runner);  // empty = run in place

// In the same process: calls the dispatcher directly (arguments are moved, never shared).
std::unique_ptr<Transport> makeInProcessTransport(RpcDispatcher& dispatcher);
// HTTP/1.1 keep-alive to POST /rpc/<object>/<method>; token sent as "Authorization: Bearer".
std::unique_ptr<Transport> makeHttpTransport(const std::string& host, int port, const std::string& token = {});

// The embedded server: connections whose Host is empty (or "embedded") call it in-process.
void setEmbeddedDispatcher(RpcDispatcher* dispatcher);
RpcDispatcher* embeddedDispatcher();

class TNetConnection;

// Where the host's connections go: the host installs this once (its platform settings do), and
// every connection runs it when it opens with no Host set, before its own BeforeConnect. A
// connection that handles no BeforeConnect thus still reaches the server the host uses instead
// of falling back to the embedded one. Empty = none.
void setConnectDefaults(std::function<void(TNetConnection& connection)> apply);

// The connections open in this process (for the host's diagnostics and the tests that check
// where every screen's connections went).
std::vector<const TNetConnection*> openConnections();

class TNetConnection {
 public:
  explicit TNetConnection(std::string serverName = {});
  ~TNetConnection();

  std::string ServerName;       // "Module.rdmObject"
  bool ThrowException = false;  // failures come back as failure replies for CheckResultServ
  std::string Host;             // set by BeforeConnect from WebURL(); empty = embedded
  int Port = 0;                 // set by BeforeConnect from WebPort()
  std::string Token;            // bearer token for a server that asks for one
  std::function<void(TNetConnection& sender)> BeforeConnect;

  // Applies the connect defaults (when Host is empty), fires BeforeConnect, then makes the
  // transport: in-process for an empty Host (or "embedded"), HTTP otherwise.
  void Open();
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

// A failure reply. `shown` tells whether the text already reached the user (CheckResultServ
// with showError), so the handler boundary shows each error exactly once.
class EServerError : public std::runtime_error {
 public:
  explicit EServerError(const std::string& text, bool shown = false) : std::runtime_error(text), shown_(shown) {}
  bool shown() const { return shown_; }

 private:
  bool shown_;
};

// A call the user cancelled while it waited for the server.
class ECallCanceled : public ENetError {
 public:
  using ENetError::ENetError;
};

// Shows server errors; the screen layer routes it to its dialog service. Default: stderr.
void setServerErrorReporter(std::function<void(const std::string& text)> reporter);

// Returns the data part of a reply; on a failure reply shows the server's text (when showError)
// and throws EServerError. Every caller passes (reply, true, 0).
RpcValue CheckResultServ(RpcReply reply, bool showError = true, int flags = 0);
