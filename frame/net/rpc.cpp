#include "frame/net/rpc.h"

const Variant& RpcValue::scalar() const {
  if (!isScalar()) throw std::invalid_argument(isPacket() ? "a data packet is not a scalar value" : "a change set is not a scalar value");
  return std::get<Variant>(v_);
}
const DataPacket& RpcValue::packet() const {
  if (!isPacket()) throw std::invalid_argument("the value is not a data packet");
  return std::get<DataPacket>(v_);
}
DataPacket& RpcValue::packet() {
  if (!isPacket()) throw std::invalid_argument("the value is not a data packet");
  return std::get<DataPacket>(v_);
}
const ChangeSet& RpcValue::changeSet() const {
  if (!isChangeSet()) throw std::invalid_argument("the value is not a change set");
  return std::get<ChangeSet>(v_);
}
ChangeSet& RpcValue::changeSet() {
  if (!isChangeSet()) throw std::invalid_argument("the value is not a change set");
  return std::get<ChangeSet>(v_);
}
