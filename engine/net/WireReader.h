#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace engine {

// Reads the forms WireWriter writes from bytes that came from another peer. Every read is bounds
// checked; the first failure makes the reader fail for good, so a caller can read a whole record and
// test ok() once. Nothing here throws or reads past the end.
class WireReader {
public:
    explicit WireReader(std::span<const uint8_t> data) : data_(data) {}

    bool GetU8(uint8_t& v);
    /// 0 or 1; any other byte fails the reader.
    bool GetBool(bool& v);
    bool GetU32(uint32_t& v);
    /// At most 10 bytes, and the value must fit 64 bits.
    bool GetVarint(uint64_t& v);
    bool GetSigned(int64_t& v);
    bool GetFloat(float& v);
    /// A view of the next n bytes (valid as long as the input is).
    bool GetBytes(size_t n, std::span<const uint8_t>& out);
    /// A length-prefixed string of at most maxBytes bytes.
    bool GetString(std::string& out, size_t maxBytes);
    bool Skip(size_t n);
    /// The bytes not read yet (for a reader of another form, such as bits); Skip past what it used.
    std::span<const uint8_t> Rest() const { return ok_ ? data_.subspan(pos_) : std::span<const uint8_t>(); }
    /// The bytes read since position `start` (a value just checked, kept for applying later).
    std::span<const uint8_t> Since(size_t start) const { return data_.subspan(start, pos_ - start); }

    bool ok() const { return ok_; }
    /// Marks the input as bad (a value out of range); always returns false.
    bool Fail() { ok_ = false; return false; }
    /// True when a read ran past the end (as opposed to finding a bad value).
    bool truncated() const { return truncated_; }
    size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }
    size_t position() const { return pos_; }
    bool atEnd() const { return ok_ && pos_ == data_.size(); }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool ok_ = true;
    bool truncated_ = false;
    bool Short() { truncated_ = true; return Fail(); }
};

}  // namespace engine
