/*
 * Records each call as text before choosing its reply, so calls made to fail are recorded too.
 */
#include "tests/support/recording_dispatcher.h"

RpcReply RecordingDispatcher::dispatch(const std::string& object, const std::string& method, RpcArgs args) {
  Call c{object, method, {}};
  for (const RpcValue& a : args)
    c.args.push_back(a.isScalar() ? a.scalar().toString() : a.isPacket() ? "<packet>" : "<delta>");
  calls.push_back(std::move(c));
  // c was moved from above, so the hook gets the stored copy.
  if (onCall) onCall(calls.back());
  if (auto f = failing.find(method); f != failing.end()) return RpcReply::failure(f->second);
  return inner_.dispatch(object, method, std::move(args));
}

std::vector<std::string> RecordingDispatcher::methods() const {
  std::vector<std::string> m;
  for (const Call& c : calls) m.push_back(c.method);
  return m;
}

// Newest call first. The pointer is into `calls`, so a later dispatch can invalidate it.
const RecordingDispatcher::Call* RecordingDispatcher::last(const std::string& method) const {
  for (auto it = calls.rbegin(); it != calls.rend(); ++it)
    if (it->method == method) return &*it;
  return nullptr;
}
