#pragma once
#include <sstream>
#include <string>
#include <string_view>

namespace engine {

namespace detail {
template <class T>
std::string FormatArg(const T& v) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return std::string(std::string_view(v));
    } else {
        std::ostringstream s;
        s << v;
        return s.str();
    }
}
std::string FormatImpl(std::string_view pattern, const std::string* args, size_t count);
}  // namespace detail

/// Replaces "{0}", "{1}", … (or "{}" in order) with the arguments; unknown placeholders stay as written.
template <class... A>
std::string Format(std::string_view pattern, const A&... args) {
    const std::string list[] = {std::string(), detail::FormatArg(args)...};
    return detail::FormatImpl(pattern, list + 1, sizeof...(A));
}

}  // namespace engine
