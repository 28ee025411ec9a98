#pragma once
#include <string>
#include <string_view>

#include "engine/net/Utf8.h"
#include "engine/net/WireReader.h"
#include "engine/net/WireWriter.h"

namespace engine {

// A replicated text of a fixed storage size: Bytes of storage hold at most Bytes − 3 bytes of UTF-8
// (29 for names, 509 for chat lines). A longer input is cut at a character boundary, never inside one.
template <size_t Bytes>
class FixedText {
public:
    static constexpr size_t Capacity = Bytes - 3;  ///< longest text kept, in bytes of UTF-8

    FixedText() = default;
    FixedText(std::string_view s) : text_(Utf8::CutAtBoundary(s, Capacity)) {}  // NOLINT: converts like a string
    FixedText(const char* s) : FixedText(std::string_view(s)) {}                  // NOLINT
    FixedText(const std::string& s) : FixedText(std::string_view(s)) {}           // NOLINT

    const std::string& str() const { return text_; }
    std::string ToString() const { return text_; }
    size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    operator std::string_view() const { return text_; }  // NOLINT
    bool operator==(const FixedText&) const = default;

    /// Wire form: byte length (variable-length integer), then the UTF-8 bytes.
    void Write(WireWriter& w) const { w.PutString(text_); }
    /// Fails on a length above Capacity or bytes that are not UTF-8.
    bool Read(WireReader& r) {
        std::string s;
        if (!r.GetString(s, Capacity)) return false;
        if (!Utf8::IsValid(s)) return r.Fail();
        text_ = std::move(s);
        return true;
    }

private:
    std::string text_;
};

using FixedText32 = FixedText<32>;    ///< names: at most 29 bytes of UTF-8
using FixedText512 = FixedText<512>;  ///< chat lines: at most 509 bytes of UTF-8

}  // namespace engine
