#pragma once

class QEvent;

namespace platform {

// True for a key press (or its shortcut check) of Enter, Return or Escape: the keys that would
// otherwise close a dialog.
bool IsEnterOrEscapeKey(const QEvent* e);

}  // namespace platform
