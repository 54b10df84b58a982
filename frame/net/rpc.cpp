#include "frame/net/rpc.h"

#include <utility>

#include "frame/data/dataset.h"

const Variant& RpcValue::scalar() const {
  if (!isScalar()) throw std::invalid_argument(isPacket() ? "a data packet is not a scalar value" : "a change set is not a scalar value");
  return std::get<Variant>(v_);
}
const DataPacket& RpcValue::packet() const {
  if (!isPacket()) throw std::invalid_argument("the value is not a data packet");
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
