/*
 * Rethrows a stored failure to learn its type, takes the text from what was thrown, and falls back
 * to a type name when an exception's message is empty.
 */
#include "ui/controller/text/error_message.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "core/named_error.hpp"

namespace gbx::ui {
namespace {

std::string typeName(const std::exception& error) {
  // A name the error carries itself goes before its C++ type, unless that name is empty.
  if (const auto* named = dynamic_cast<const core::NamedError*>(&error);
      named != nullptr && !named->name().empty()) {
    return named->name();
  }
  // typeid looks through the reference to the object's real type. The demangled text is allocated
  // with malloc, hence the release with std::free; if demangling fails, the raw name is used.
  const char* mangled = typeid(error).name();
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return (status == 0 && demangled) ? std::string(demangled.get()) : std::string(mangled);
}

}  // namespace

std::string errorMessage(const std::exception& error) {
  std::string message = error.what();
  return message.empty() ? typeName(error) : message;
}

std::string errorMessage(std::string_view text) {
  return std::string(text);
}

std::string errorMessage(const std::exception_ptr& error) {
  if (!error) {
    return "Unknown error";
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return errorMessage(e);
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text != nullptr ? std::string(text) : std::string("Unknown error");
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace gbx::ui
