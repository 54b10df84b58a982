// A registry's objects served as a test asks: over real HTTP on loopback, by a server that logs
// nothing, or in-process through the embedded dispatcher. Both end with the object.
//   ServedObjects served(registry, overHttp);
//   TNetConnection net("Vnd08500.rdmConfig");
//   served.point(net);
//   net.Open();
#pragma once

#include <memory>
#include <string>

#include "frame/net/http_server.h"
#include "frame/net/net_connection.h"

class ServedObjects {
 public:
  ServedObjects(RpcDispatcher& objects, bool overHttp) {
    if (overHttp) {
      HttpServerOptions o;
      o.logToStderr = false;
      o.log = [](const std::string&) {};
      http_ = std::make_unique<HttpServer>(objects, o);
      http_->start();
    } else {
      setEmbeddedDispatcher(&objects);
    }
  }
  ~ServedObjects() {
    if (http_) http_->stop();
    setEmbeddedDispatcher(nullptr);
  }
  ServedObjects(const ServedObjects&) = delete;
  ServedObjects& operator=(const ServedObjects&) = delete;

  // Points a connection at the objects: the server's address over HTTP; in-process it keeps no
  // host and reaches the embedded dispatcher.
  void point(TNetConnection& net) const {
    if (!http_) return;
    net.Host = "127.0.0.1";
    net.Port = http_->port();
  }

 private:
  std::unique_ptr<HttpServer> http_;
};
