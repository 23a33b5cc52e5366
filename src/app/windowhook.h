#pragma once
// The main window's hook: sees every wheel event of the window and its children and every
// relayed key text, and passes each one on unchanged.
namespace jx {

class Form1;

class WindowHook {
 public:
  explicit WindowHook(Form1& form);
  ~WindowHook();
  void HookMainWindow();
  // False when the hook could not be removed (the caller reports it).
  bool UnhookMainWindow();

 private:
  Form1& form_;
};

}  // namespace jx
