// The one boundary between Qt's event loop and the screens' handlers: a silent abort (EAbort)
// ends the handler quietly, any other exception is shown as an error through the dialog service.
// Nothing crosses into Qt.
#pragma once

#include <functional>

// Runs fn; returns false when it ended with an exception (already handled).
bool guarded(const std::function<void()>& fn) noexcept;
