// The JSON protocol: request and reply bodies, the binary reply and base64, as the server and the
// HTTP transport decode them from the network.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/net/protocol.h"

namespace {

constexpr RequestLimits kLimits{std::size_t(1) << 20, 64};

template <typename F>
void refusedOrDone(F&& f) {
  try {
    f();
  } catch (const EProtocolError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  refusedOrDone([&] {
    // A request the server takes is one the client could have sent: it encodes and decodes again.
    const RpcArgs args = decodeRequest(std::string(body), kLimits);
    const RpcArgs again = decodeRequest(encodeRequest(args));
    if (encodeRequest(again) != encodeRequest(args)) __builtin_trap();
  });
  refusedOrDone([&] { decodeRequest(body); });
  for (int status : {200, 400, 500}) refusedOrDone([&] { decodeReply(status, body); });
  refusedOrDone([&] { decodeBinaryReply(std::string(body)); });
  refusedOrDone([&] {
    const std::string bytes = base64Decode(body);
    std::string inPlace(body);
    base64DecodeInPlace(inPlace);
    if (inPlace != bytes) __builtin_trap();
    if (base64Decode(base64Encode(bytes)) != bytes) __builtin_trap();
  });
  acceptsBinaryReply(body);
  return 0;
}
