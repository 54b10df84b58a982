#include "frame/ui/guard.h"

#include <cstdio>
#include <exception>

#include "frame/data/dataset.h"
#include "frame/net/net_connection.h"
#include "frame/ui/dialogs.h"

namespace {
void showError(const char* text) noexcept {
  try {
    dialogs().message(text, TMsgDlgType::mtError, mbOK);
  } catch (...) {
    // The dialog itself failed (a test's unanswered script, a dead display): the error must not
    // vanish, and nothing may cross into the event loop.
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
  }
}
}  // namespace

bool guarded(const std::function<void()>& fn) noexcept {
  try {
    fn();
    return true;
  } catch (const EAbort&) {
    // Silent abort: the message (if any) was shown before it was raised.
  } catch (const EServerError& e) {
    // Shown once: CheckResultServ may have shown it already; a connection that throws, or a
    // check asked not to show, leaves it to this boundary.
    if (!e.shown()) showError(e.what());
  } catch (const std::exception& e) {
    showError(e.what());
  } catch (...) {
    showError("Erro desconhecido.");
  }
  return false;
}
