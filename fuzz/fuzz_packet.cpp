// The binary wire format: decodePacket, WirePacket::parse and decodeChangeSet on any bytes.
// Beside not crashing, the decoders must agree: parse() accepts exactly what decodePacket does,
// and what either decodes encodes to bytes that decode to the same packet.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/data/packet.h"

namespace {

// Small enough that a length field cannot make the fuzzer allocate gigabytes.
constexpr std::size_t kMaxDecoded = std::size_t(1) << 20;

void packet(std::string_view bytes) {
  bool decoded = false;
  std::string again;
  try {
    again = encodePacket(decodePacket(bytes, kMaxDecoded));
    decoded = true;
  } catch (const EWireFormat&) {
  }
  bool parsed = false;
  try {
    WirePacket w = WirePacket::parse(std::string(bytes), kMaxDecoded);
    parsed = true;
    if (decoded && encodePacket(w.decode()) != again) __builtin_trap();
  } catch (const EWireFormat&) {
  }
  if (decoded != parsed) __builtin_trap();
  // Compared as bytes, which also holds for NaN values.
  if (decoded && encodePacket(decodePacket(again)) != again) __builtin_trap();
}

void changeSet(std::string_view bytes) {
  try {
    const std::string again = encodeChangeSet(decodeChangeSet(bytes, kMaxDecoded));
    if (encodeChangeSet(decodeChangeSet(again)) != again) __builtin_trap();
  } catch (const EWireFormat&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  packet(bytes);
  changeSet(bytes);
  return 0;
}
