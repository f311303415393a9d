#pragma once

// The stand-ins' result type: a value or a Windows error number (see Error.h). Errors are
// values; nothing in the platform layers throws across a thread, a process or an export.

#include <cstdint>
#include <utility>
#include <variant>

#include "platform/base/Error.h"

namespace platform::base {

struct Failure {
    ErrorCode code;
};

inline Failure fail(ErrorCode code) { return Failure{code}; }

template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : m_state(std::in_place_index<1>, failure.code) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

    ErrorCode error() const { return ok() ? ErrorCode::Success : std::get<1>(m_state); }

private:
    std::variant<T, ErrorCode> m_state;
};

template<>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : m_error(failure.code) {}

    bool ok() const { return m_error == ErrorCode::Success; }
    explicit operator bool() const { return ok(); }
    ErrorCode error() const { return m_error; }

private:
    ErrorCode m_error = ErrorCode::Success;
};

using Status = Result<void>;

} // namespace platform::base
