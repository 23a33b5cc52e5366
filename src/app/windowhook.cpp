#include "app/windowhook.h"

namespace jx {

WindowHook::WindowHook(Form1& form) : form_(form) {}
WindowHook::~WindowHook() = default;
void WindowHook::HookMainWindow() {}
bool WindowHook::UnhookMainWindow() { return true; }

}  // namespace jx
