#pragma once
// The exception hierarchy every library raises: one root, `Exception`, with a message text.
#include <exception>
#include <string>

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

#define PELU_DECLARE_EXCEPTION(Name, Base)                  \
  class Name : public Base {                                \
   public:                                                  \
    using Base::Base;                                       \
  };

// Silent exception: callers abort an operation without a message to the user.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
  using Exception::Exception;
};

PELU_DECLARE_EXCEPTION(EConvertError, Exception)
PELU_DECLARE_EXCEPTION(EMathError, Exception)
PELU_DECLARE_EXCEPTION(EInOutError, Exception)
PELU_DECLARE_EXCEPTION(EOutOfMemory, Exception)
PELU_DECLARE_EXCEPTION(EAssertionFailed, Exception)
PELU_DECLARE_EXCEPTION(EInvalidOperation, Exception)
PELU_DECLARE_EXCEPTION(EInvalidPointer, Exception)
PELU_DECLARE_EXCEPTION(EInvalidCast, Exception)
PELU_DECLARE_EXCEPTION(ERangeError, Exception)
PELU_DECLARE_EXCEPTION(EIntOverflow, Exception)
PELU_DECLARE_EXCEPTION(ENotSupportedException, Exception)
PELU_DECLARE_EXCEPTION(EListError, Exception)
PELU_DECLARE_EXCEPTION(EStringListError, Exception)
PELU_DECLARE_EXCEPTION(EComponentError, Exception)
PELU_DECLARE_EXCEPTION(EStreamError, Exception)
PELU_DECLARE_EXCEPTION(EFCreateError, EStreamError)
PELU_DECLARE_EXCEPTION(EFOpenError, EStreamError)
PELU_DECLARE_EXCEPTION(EReadError, EStreamError)
PELU_DECLARE_EXCEPTION(EWriteError, EStreamError)
PELU_DECLARE_EXCEPTION(EFilerException, EStreamError)
PELU_DECLARE_EXCEPTION(EClassNotFound, EFilerException)
PELU_DECLARE_EXCEPTION(EInvalidGraphic, Exception)
PELU_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception)
PELU_DECLARE_EXCEPTION(EOSError, Exception)

// A precondition that stays checked in every build; raises EAssertionFailed with `message`.
inline void Assert(bool condition, const char* message = "Assertion failed") {
  if (!condition) throw EAssertionFailed(message);
}
inline void Assert(bool condition, const std::string& message) {
  if (!condition) throw EAssertionFailed(message);
}

// Raises EAbort: ends the current operation without telling the user.
[[noreturn]] inline void Abort() { throw EAbort(); }
