#pragma once

#include <optional>
#include <string>
#include <utility>

namespace platform {

// A shared library opened while the program runs (dlopen), for libraries that only some runs
// need: a library linked to the program is mapped and relocated, with everything it needs in
// turn, before main starts. The library stays loaded for the rest of the program (its functions
// may be kept past this object). Any thread.
class SharedLibrary {
 public:
  // Opens the library by file name as the dynamic loader finds it ("libz.so.1"); none, with the
  // loader's reason in `error`, when it cannot be loaded.
  static std::optional<SharedLibrary> open(const std::string& name, std::string& error);

  // Sets `function` to the library's function `name`; false, with the reason in `error`, when the
  // library has no such symbol. The caller states the function's type; the C declaration in the
  // library's header is the one to take (`decltype(&::compress)`).
  template <typename Function>
  bool resolve(const char* name, Function& function, std::string& error) const {
    void* symbol = find(name, error);
    function = reinterpret_cast<Function>(symbol);
    return symbol != nullptr;
  }

  const std::string& name() const { return name_; }

 private:
  SharedLibrary(std::string name, void* handle) : name_(std::move(name)), handle_(handle) {}
  void* find(const char* symbol, std::string& error) const;

  std::string name_;
  void* handle_;
};

}  // namespace platform
