#pragma once
// The bit-level code of a delta pose entry (WIRE.md, "Poses"). Bits fill each byte from its lowest bit up; an
// entry ends on a byte boundary, padded with zero bits. A difference d is coded as one bit 0 when it is 0, else as
// a bit 1, a sign bit (1: negative) and |d| − 1 in an order-k Exp-Golomb code: with v = |d| − 1 + 2^k of n bits,
// n − 1 − k zero bits, then v's n bits from the highest. A steady rider's differences are small, so most cost a few
// bits, and a field that did not change costs one.
#include <cstdint>
#include <span>
#include <vector>

namespace engine {

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}

    void Bit(bool b) {
        if (used_ == 0) out_.push_back(0);
        if (b) out_.back() |= static_cast<uint8_t>(1u << used_);
        used_ = (used_ + 1) & 7;
    }
    /// The low n bits of v, the highest first.
    void Bits(uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) Bit((v >> i) & 1);
    }
    /// A difference in the code above (|d| below 2^62).
    void Difference(int64_t d, int k) {
        Bit(d != 0);
        if (d == 0) return;
        Bit(d < 0);
        const uint64_t v = (d < 0 ? uint64_t(0) - static_cast<uint64_t>(d) : static_cast<uint64_t>(d)) - 1 + (uint64_t(1) << k);
        int n = 0;
        while (n < 64 && (v >> n) != 0) ++n;
        for (int i = 0; i < n - 1 - k; ++i) Bit(false);
        Bits(v, n);
    }

private:
    std::vector<uint8_t>& out_;
    int used_ = 0;  // bits used of the last byte (0: a new byte starts)
};

class BitReader {
public:
    /// Differences longer than this many bits of magnitude are refused (no field comes near it).
    static constexpr int MaxMagnitudeBits = 50;

    explicit BitReader(std::span<const uint8_t> data) : data_(data) {}

    bool Bit(bool& b) {
        if (pos_ >= data_.size() * 8) return ok_ = false;
        b = (data_[pos_ / 8] >> (pos_ % 8)) & 1;
        ++pos_;
        return true;
    }
    bool Bits(int n, uint64_t& v) {
        v = 0;
        for (int i = 0; i < n; ++i) {
            bool b = false;
            if (!Bit(b)) return false;
            v = v << 1 | (b ? 1 : 0);
        }
        return true;
    }
    bool Difference(int k, int64_t& d) {
        bool nonZero = false, negative = false;
        d = 0;
        if (!Bit(nonZero)) return false;
        if (!nonZero) return true;
        if (!Bit(negative)) return false;
        int zeros = 0;
        for (bool b = false; Bit(b) && !b;)
            if (++zeros + k > MaxMagnitudeBits) return ok_ = false;
        if (!ok_) return false;
        uint64_t rest = 0;
        if (!Bits(zeros + k, rest)) return false;
        const uint64_t v = (uint64_t(1) << (zeros + k) | rest) - (uint64_t(1) << k) + 1;
        d = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
        return true;
    }
    /// The whole bytes the bits read so far take, when the rest of the last one is zero padding.
    bool EndByte(size_t& bytes) {
        for (; pos_ % 8; ++pos_)
            if ((data_[pos_ / 8] >> (pos_ % 8)) & 1) return ok_ = false;
        bytes = pos_ / 8;
        return ok_;
    }
    bool ok() const { return ok_; }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace engine
