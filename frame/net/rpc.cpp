/*
 * Gives call values their checked access and hands out request ids. A packet sits in a value
 * either encoded or decoded: packetBytes() and LoadPacket use the encoded form as it is, while
 * packet() replaces it with the decoded one for good, even through a const value. Comparing two
 * packets decodes them unless both are still encoded. The id of the current request is a
 * thread-local string that a RequestIdScope sets and puts back, so scopes must nest and end on the
 * thread that opened them.
 */
#include "frame/net/rpc.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <utility>

#include "frame/data/dataset.h"

const Variant& RpcValue::scalar() const {
  if (!isScalar())
    throw std::invalid_argument(isPacket() ? "a data packet is not a scalar value"
                                           : "a change set is not a scalar value");
  return std::get<Variant>(v_);
}
const DataPacket& RpcValue::packet() const {
  if (!isPacket()) throw std::invalid_argument("the value is not a data packet");
  // decode() finishes before the assignment destroys the wire form that w points to, so a decode
  // that throws leaves the bytes in place. After a success, pointers got earlier from wirePacket()
  // are dead.
  if (const WirePacket* w = wirePacket()) v_ = w->decode();
  return std::get<DataPacket>(v_);
}
DataPacket& RpcValue::packet() {
  std::as_const(*this).packet();
  return std::get<DataPacket>(v_);
}
std::string RpcValue::packetBytes() const& {
  if (const WirePacket* w = wirePacket()) return w->bytes();
  return encodePacket(packet());
}
std::string RpcValue::packetBytes() && {
  if (auto* w = std::get_if<WirePacket>(&v_)) return std::move(*w).takeBytes();
  return encodePacket(packet());
}
bool RpcValue::operator==(const RpcValue& o) const {
  if (isPacket() && o.isPacket()) {
    if (wirePacket() && o.wirePacket()) return *wirePacket() == *o.wirePacket();
    return packet() == o.packet();
  }
  return v_ == o.v_;
}

void LoadPacket(TClientDataSet& cds, RpcValue v) {
  if (!v.isPacket()) throw std::invalid_argument("the value is not a data packet");
  if (v.wirePacket()) return cds.setData(std::move(std::get<WirePacket>(v.v_)));
  cds.setData(std::move(v.packet()));
}
const ChangeSet& RpcValue::changeSet() const {
  if (!isChangeSet()) throw std::invalid_argument("the value is not a change set");
  return std::get<ChangeSet>(v_);
}
ChangeSet& RpcValue::changeSet() {
  if (!isChangeSet()) throw std::invalid_argument("the value is not a change set");
  return std::get<ChangeSet>(v_);
}

namespace {
thread_local std::string t_requestId;
}  // namespace

const std::string& currentRequestId() { return t_requestId; }

std::string newRequestId() {
  // A random start per process, then a counter through a mixing step (splitmix64).
  static const std::uint64_t seed = [] {
    std::random_device rd;
    return (std::uint64_t(rd()) << 32) ^ rd() ^
           std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
  }();
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t z = seed + 0x9e3779b97f4a7c15ULL * (counter.fetch_add(1) + 1);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  static const char hex[] = "0123456789abcdef";
  std::string id(12, '0');
  // Takes the low 48 bits four at a time, lowest first: a z that ends in hex 2f gives an id that
  // begins with "f2".
  for (int i = 0; i < 12; ++i) id[i] = hex[(z >> (4 * i)) & 15];
  return id;
}

RequestIdScope::RequestIdScope(std::string id) : previous_(std::move(t_requestId)) { t_requestId = std::move(id); }
RequestIdScope::~RequestIdScope() { t_requestId = std::move(previous_); }
