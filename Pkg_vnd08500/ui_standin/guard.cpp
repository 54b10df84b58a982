/*
 * Runs a callback and turns any exception into false: EAbort silently, the others after an error
 * message.
 */
#include "frame/ui/guard.h"

#include <exception>

#include "frame/data/dataset.h"
#include "frame/ui/dialogs.h"

bool guarded(const std::function<void()>& fn) noexcept {
  try {
    fn();
    return true;
  } catch (const EAbort&) {
    return false;
  } catch (const std::exception& e) {
    // Showing the message may throw too, and an exception leaving a noexcept function would end
    // the program.
    try { dialogs().message(e.what(), TMsgDlgType::mtError, mbOK); } catch (...) {}
    return false;
  } catch (...) {
    try { dialogs().message("Erro desconhecido.", TMsgDlgType::mtError, mbOK); } catch (...) {}
    return false;
  }
}
