// One environment variable as it was before the scope, put back at its end
// however the scope is left.
#pragma once

#include <cstdlib>
#include <string>

namespace qxtest {

class ScopedEnv {
 public:
  // Keeps the variable's value, for the scope to change as it likes.
  explicit ScopedEnv(const char* name) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
  }
  // Sets the variable for the scope; `value` null unsets it.
  ScopedEnv(const char* name, const char* value) : ScopedEnv(name) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

}  // namespace qxtest
