/*
 * Turns a ReportedError into a flat JSON object by testing the variant's alternatives in turn. A
 * caught exception is rethrown and sorted by its type, and small builders fix the field names and
 * their order.
 */
#include "ui/service/describe_error.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "core/named_error.hpp"

namespace gbx::ui {
namespace {

std::string demangled(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so it must be released with free. When it
  // fails, the mangled name is used as it is.
  const std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

OrderedJson messageOnly(std::string message) {
  OrderedJson fields = OrderedJson::object();
  fields["error_message"] = std::move(message);
  return fields;
}

OrderedJson errorObject(std::string name, std::string message) {
  OrderedJson fields = OrderedJson::object();
  fields["error_name"] = std::move(name);
  fields["error_message"] = std::move(message);
  fields["error_stack"] = "";
  return fields;
}

OrderedJson describeException(const std::exception_ptr& error) {
  try {
    // Rethrowing regains the type behind the pointer. Handlers are tried in order, so NamedError
    // stands ahead of std::exception to keep its own name().
    std::rethrow_exception(error);
  } catch (const core::NamedError& e) {
    return errorObject(e.name(), e.what());
  } catch (const std::exception& e) {
    return errorObject(demangled(typeid(e)), e.what());
  } catch (const std::string& text) {
    return messageOnly(text);
  } catch (const char* text) {
    return messageOnly(text != nullptr ? text : "null");
  } catch (...) {
    return messageOnly("unknown error");
  }
}

}  // namespace

OrderedJson describeError(const ReportedError& error) {
  if (const auto* text = std::get_if<std::string>(&error)) {
    return messageOnly(*text);
  }
  // An empty pointer must not get through, since rethrowing a null exception_ptr is undefined.
  if (const auto* thrown = std::get_if<std::exception_ptr>(&error); thrown != nullptr && *thrown) {
    return describeException(*thrown);
  }
  return messageOnly("null");
}

}  // namespace gbx::ui
