/*
 * Pins the byte format of the network messages, from single integers up to poses, and checks how
 * readers treat bad input. Many tests compare a writer's output with literal bytes, so a change
 * that alters the format fails here even if writer and reader still agree with each other. The
 * rest feed the bytes back through a reader and compare values, or hand it damaged input that it
 * must refuse. Readers consume a stream in the order it was written, since the values carry no
 * type marks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/net/ColorIndex.h"
#include "engine/net/FixedText.h"
#include "engine/net/HostRequest.h"
#include "engine/net/FloatDelta.h"
#include "engine/net/NetCodec.h"
#include "engine/net/PoseBits.h"
#include "engine/net/RagdollValues.h"
#include "engine/net/WireReader.h"
#include "engine/net/WireWriter.h"

using namespace engine;

namespace {
// The comma fold writes the arguments strictly left to right, with nothing between them.
template <class... Args>
std::vector<uint8_t> EncodeArgs(const Args&... args) {
    WireWriter w;
    (NetCodec<Args>::Write(w, args), ...);
    return w.bytes();
}

std::vector<uint8_t> FloatBytes(std::initializer_list<float> fs) {
    WireWriter w;
    for (float f : fs) w.PutFloat(f);
    return w.bytes();
}
}  // namespace

TEST(Varint, EncodesSevenBitGroupsLowFirstAndRoundTrips) {
    struct Case { uint64_t v; std::vector<uint8_t> bytes; };
    // The top bit of a byte says that more follow. 300 is 0b10'0101100: the low seven bits 0x2C go
    // first with the top bit set, giving 0xAC, then 0x02. Sixty-four bits need nine full groups
    // plus one bit, hence ten bytes ending in 0x01.
    const Case cases[] = {
        {0, {0x00}}, {1, {0x01}}, {127, {0x7F}}, {128, {0x80, 0x01}}, {300, {0xAC, 0x02}},
        {16383, {0xFF, 0x7F}}, {16384, {0x80, 0x80, 0x01}},
        {UINT64_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    for (const Case& c : cases) {
        WireWriter w;
        w.PutVarint(c.v);
        EXPECT_EQ(w.bytes(), c.bytes) << c.v;
        WireReader r(w.bytes());
        uint64_t back = 0;
        ASSERT_TRUE(r.GetVarint(back));
        EXPECT_EQ(back, c.v);
        // The reader must use up exactly the bytes written; one too few would shift whatever
        // follows in a message.
        EXPECT_TRUE(r.atEnd());
    }
}

TEST(Varint, RefusesOverlongAndUnterminatedInput) {
    // Nine bytes carry 63 bits, so the tenth may only add the value 1; 0x02 there would be bit 64.
    // The last case is refused for its eleventh byte, although that byte adds nothing but zeros.
    const std::vector<std::vector<uint8_t>> bad = {
        {0x80},                                                        // ends inside the value
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02},  // 65 bits
        {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00},
    };
    for (const auto& b : bad) {
        WireReader r(b);
        uint64_t v = 0;
        EXPECT_FALSE(r.GetVarint(v));
        // The failure sticks to the reader, so a caller can also check `ok()` after the read.
        EXPECT_FALSE(r.ok());
    }
}

TEST(ZigZag, SignedValuesAreSignExtendedThenFolded) {
    struct Case { int64_t v; uint64_t folded; };
    // Zero and up fold to 2v, negatives to -2v - 1, so small magnitudes stay small: -2 gives 3 and
    // 2 gives 4. INT32_MIN gives 4294967295, which still fits in 32 bits.
    const Case cases[] = {{0, 0}, {-1, 1}, {1, 2}, {-2, 3}, {2, 4}, {INT32_MAX, 4294967294u}, {INT32_MIN, 4294967295u},
                          {INT64_MIN, UINT64_MAX}};
    for (const Case& c : cases) {
        EXPECT_EQ(WireWriter::ZigZag(c.v), c.folded) << c.v;
        EXPECT_EQ(WireWriter::UnZigZag(c.folded), c.v);
    }
    // An int32 −1 is sign-extended before folding, so it is one byte, not five.
    EXPECT_EQ(EncodeArgs(int32_t{-1}), (std::vector<uint8_t>{0x01}));
}

TEST(HostRequestArguments, SpawnPlayerPayloadIsThreeVarints) {
    // playerId 5 (unsigned 64-bit), motoID 2 and spawner −1 (signed, zig-zag).
    using SpawnPlayer = HostRequest<uint64_t, int32_t, int32_t>;
    EXPECT_EQ(SpawnPlayer::Encode(5, 2, -1), (std::vector<uint8_t>{0x05, 0x04, 0x01}));
    // Folding decides the length: -65 becomes 129 and 64 becomes 128, so both need two bytes. The
    // unsigned 300 isn't folded.
    EXPECT_EQ(EncodeArgs(uint64_t{300}, int32_t{-65}, int32_t{64}), (std::vector<uint8_t>{0xAC, 0x02, 0x81, 0x01, 0x80, 0x01}));
}

TEST(HostRequestArguments, SpawnRagdollPayloadIsRawFloatsThenVarint) {
    const Vector3 pos{1.5f, -2.0f, 0.25f};
    const Quaternion rot{0.0f, 0.70710677f, 0.0f, 0.70710677f};
    // Seven floats of four bytes make 28, and the folded id 3, which is 6, adds the last byte for
    // 29.
    std::vector<uint8_t> expected = FloatBytes({1.5f, -2.0f, 0.25f, 0.0f, 0.70710677f, 0.0f, 0.70710677f});
    expected.push_back(0x06);  // clientID 3
    const auto bytes = HostRequest<Vector3, Quaternion, int32_t>::Encode(pos, rot, 3);
    EXPECT_EQ(bytes, expected);
    ASSERT_EQ(bytes.size(), 29u);
    // 1.5f is 0x3FC00000, little-endian.
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4)), (std::vector<uint8_t>{0x00, 0x00, 0xC0, 0x3F}));
}

TEST(RagdollValuesWire, InactiveIsOneByteActiveIsThirteen) {
    RagdollValues inactive{false, {1, 2, 3}};
    RagdollValues active{true, {4.0f, -5.0f, 6.5f}};
    WireWriter a, b;
    inactive.Write(a);
    active.Write(b);
    EXPECT_EQ(a.bytes(), (std::vector<uint8_t>{0x00}));
    // One flag byte and three floats of four bytes.
    ASSERT_EQ(b.size(), 13u);
    EXPECT_EQ(b.bytes()[0], 1);

    // Reading the 1-byte form keeps the receiver's previous velocity.
    RagdollValues receiver{true, {9, 9, 9}};
    WireReader r(a.bytes());
    ASSERT_TRUE(receiver.Read(r));
    EXPECT_FALSE(receiver.IsActive);
    EXPECT_EQ(receiver.LastVelocity, (Vector3{9, 9, 9}));

    WireReader r2(b.bytes());
    ASSERT_TRUE(receiver.Read(r2));
    EXPECT_EQ(receiver, active);
}

TEST(RagdollValuesWire, EqualityComparesBothFieldsBitForBit) {
    EXPECT_EQ((RagdollValues{false, {1, 2, 3}}), (RagdollValues{false, {1, 2, 3}}));
    EXPECT_NE((RagdollValues{false, {1, 2, 3}}), (RagdollValues{false, {1, 2, 4}}));
    // `==` on floats would call 0.0 and -0.0 equal; comparing the bits keeps them apart.
    EXPECT_NE((RagdollValues{false, {0.0f, 0, 0}}), (RagdollValues{false, {-0.0f, 0, 0}}));
    EXPECT_NE((RagdollValues{true, {1, 2, 3}}), (RagdollValues{false, {1, 2, 3}}));
}

TEST(RagdollValuesWire, RefusesBadFlagAndShortVelocity) {
    // A flag that is neither 0 nor 1, a set flag followed by 4 of the 12 velocity bytes, and no
    // bytes at all.
    const std::vector<std::vector<uint8_t>> bad = {{0x02}, {0x01, 0, 0, 0, 0}, {}};
    for (const auto& b : bad) {
        RagdollValues v{true, {7, 7, 7}};
        const RagdollValues before = v;
        WireReader r(b);
        EXPECT_FALSE(v.Read(r));
        EXPECT_EQ(v, before) << "a failed read leaves the value as it was";
        WireReader s(b);
        // `Shape` takes only a reader, so input can be checked without a value to fill; it must
        // refuse the same bytes as `Read`.
        EXPECT_FALSE(RagdollValues::Shape(s));
    }
}

TEST(ColorIndexWire, TwelveBytesIndexKeptAndNotCompared) {
    ColorIndex c(0.25f, 0.5f, 1.0f, 7);
    WireWriter w;
    c.Write(w);
    EXPECT_EQ(w.bytes(), FloatBytes({0.25f, 0.5f, 1.0f}));

    ColorIndex fresh;
    WireReader r(w.bytes());
    ASSERT_TRUE(fresh.Read(r));
    // The index isn't among the twelve bytes, so the reader's object still has its own.
    EXPECT_EQ(fresh.index, 0);
    EXPECT_FLOAT_EQ(fresh.g, 0.5f);
    // Different colours with index 3 are equal, while the same colour with indices 3 and 4 is not:
    // here the index decides.
    EXPECT_EQ((ColorIndex(1, 0, 0, 3)), (ColorIndex(0, 1, 0, 3)));
    EXPECT_NE((ColorIndex(1, 0, 0, 3)), (ColorIndex(1, 0, 0, 4)));
}

TEST(FixedTexts, KeepUpToCapacityAndCutAtCharacterBoundary) {
    const std::string exact29(29, 'a');
    // The capacity in bytes is three below the number in the name: 29 for 32, and 509 for 512
    // further down.
    EXPECT_EQ(FixedText32(exact29).str(), exact29);
    EXPECT_EQ(FixedText32(exact29 + "b").str(), exact29);

    // 40 bytes: "Joã" then two-byte letters; byte 29 falls inside a "ç".
    std::string name = "Joã";
    while (name.size() < 40) name += "ç";
    ASSERT_GE(name.size(), 40u);
    const FixedText32 cut(name);
    EXPECT_LE(cut.size(), 29u);
    // "Joã" takes 4 bytes and each "ç" 2, so characters end only at even offsets. The limit of 29
    // splits the one covering bytes 28 and 29, leaving 28.
    EXPECT_EQ(cut.size(), 28u) << "the half character at the end is dropped";
    EXPECT_TRUE(Utf8::IsValid(cut.str()));
    EXPECT_EQ(name.compare(0, cut.size(), cut.str()), 0);

    // A four-byte character straddling the limit.
    const std::string emoji = std::string(27, 'x') + "\xF0\x9F\x8F\x8D";  // 31 bytes
    // The emoji would fill bytes 27 to 30, so only two of its four fit; all of it goes and the 27
    // letters stay.
    EXPECT_EQ(FixedText32(emoji).str(), std::string(27, 'x'));

    EXPECT_EQ(FixedText512(std::string(600, 'z')).size(), 509u);
}

TEST(FixedTexts, WireRefusesTooLongOrNonUtf8) {
    struct Case { std::vector<uint8_t> bytes; bool ok; };
    // The first byte is the length and the text follows, so 30 letters make 31 bytes.
    std::vector<uint8_t> long30{30};
    long30.resize(31, 'a');
    std::vector<uint8_t> ok29{29};
    ok29.resize(30, 'a');
    const Case cases[] = {
        {ok29, true},
        {long30, false},
        {{2, 0xC3, 0xA7}, true},         // "ç"
        {{2, 0xC0, 0xAF}, false},        // overlong "/"
        {{3, 0xED, 0xA0, 0x80}, false},  // surrogate
        {{1, 0xA7}, false},              // lone continuation byte
        {{5, 'a', 'b'}, false},          // shorter than its length
    };
    for (const Case& c : cases) {
        FixedText32 t("kept");
        WireReader r(c.bytes);
        EXPECT_EQ(t.Read(r), c.ok);
        if (!c.ok) {
            // A refused read must not leave half of the new text behind.
            EXPECT_EQ(t.str(), "kept");
        }
    }
}

TEST(NetCodecs, RoundTripEveryReplicatedType) {
    WireWriter w;
    NetCodec<bool>::Write(w, true);
    NetCodec<int>::Write(w, -123456);
    NetCodec<float>::Write(w, 3.25f);
    NetCodec<Color>::Write(w, Color(0.1f, 0.2f, 0.3f, 0.4f));
    NetCodec<Vector3>::Write(w, Vector3(1, 2, 3));
    NetCodec<FixedText512>::Write(w, FixedText512("olá"));
    WireReader r(w.bytes());
    bool b = false; int i = 0; float f = 0; Color c; Vector3 v; FixedText512 t;
    // `&&` evaluates left to right, so the reads match the order of the writes; any other order
    // would misread the bytes.
    ASSERT_TRUE(NetCodec<bool>::Read(r, b) && NetCodec<int>::Read(r, i) && NetCodec<float>::Read(r, f) &&
                NetCodec<Color>::Read(r, c) && NetCodec<Vector3>::Read(r, v) && NetCodec<FixedText512>::Read(r, t));
    EXPECT_TRUE(r.atEnd());
    EXPECT_TRUE(b);
    EXPECT_EQ(i, -123456);
    EXPECT_EQ(f, 3.25f);
    EXPECT_EQ(c.a, 0.4f);
    EXPECT_EQ(v, Vector3(1, 2, 3));
    EXPECT_EQ(t.str(), "olá");
    // An int32 out of range on the wire is refused.
    WireWriter big;
    // A well-formed varint, but 2^40 doesn't fit an int32. Cutting it to 32 bits would silently
    // give 0.
    big.PutSigned(int64_t{1} << 40);
    WireReader rb(big.bytes());
    EXPECT_FALSE(NetCodec<int>::Read(rb, i));
}

TEST(FloatChanges, AreExactForEveryPairAndSmallForSmallSteps) {
    // Both zeros, values below the smallest normal float, values near the largest, infinities, NaN
    // and two close ordinary numbers. Every ordered pair is tried, including a value with itself.
    const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-40f, -1e-40f, 3.4e38f, -3.4e38f,
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(), 20.0f, 20.01f, -273.15f};
    for (float from : special)
        for (float to : special) {
            WireWriter w;
            // The new value comes first and the base second; the reader needs the same base to
            // rebuild it.
            FloatDelta::Write(w, to, from);
            WireReader r(w.bytes());
            float back = 0;
            ASSERT_TRUE(FloatDelta::Read(r, from, back));
            // `==` would fail for NaN and let -0.0 pass as 0.0, so the codec's own comparison is
            // used.
            EXPECT_TRUE(NetCodec<float>::Equal(back, to)) << from << " -> " << to;
        }
    // A speed moving by 1 cm/s per tick takes 2 bytes, not 4.
    WireWriter w;
    FloatDelta::Write(w, 20.01f, 20.0f);
    // Floats between 16 and 32 lie 2^-19 apart, so 0.01 is about 5243 steps, or about 10486 once
    // folded. That is below 16384, where a varint needs a third byte; the check still allows
    // three.
    EXPECT_LE(w.size(), 3u);
    // Any difference on the wire decodes to some float (modulo 2^32), never an error.
    WireWriter far;
    // 2^32 - 1 is the same as -1 modulo 2^32, so a number this far outside int32 is still
    // accepted.
    far.PutSigned((int64_t(1) << 32) - 1);
    WireReader r(far.bytes());
    float v = 0;
    EXPECT_TRUE(FloatDelta::Read(r, 5.0f, v));
}

TEST(PoseBits, DifferencesAreZeroFlagSignAndExpGolombLowBitFirst) {
    // The bytes pin the code (bits listed first to last; the first is a byte's lowest): 0 is one bit; ±1 with
    // order 0 is "1 s 1"; 5 with order 2 is "1 0", then v = 4 + 4 = 0b1000 as one zero and its four bits.
    struct Case {
        int64_t d;
        int k;
        std::vector<uint8_t> bytes;
    };
    // For a non-zero d of order k, v = |d| - 1 + 2^k is written highest bit first, after one zero
    // for each bit it has beyond k + 1. For 300 and order 3, v = 307 has nine bits, so five zeros
    // precede it: 2 + 5 + 9 = 16 bits, exactly two bytes.
    const Case cases[] = {
        {0, 0, {0x00}},          // 0
        {1, 0, {0x05}},          // 1 0 1
        {-1, 0, {0x07}},         // 1 1 1
        {2, 0, {0x09}},          // 1 0 0 1 0
        {5, 2, {0x09}},          // 1 0 0 1 0 0 0
        {-9, 3, {0x0B}},         // 1 1 0 1 0 0 0 0 (v = 8 + 8 = 0b10000: one zero, then its five bits)
        {300, 3, {0x81, 0xCC}},  // 1 0, five zeros, then v = 299 + 8 = 0b100110011
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        BitWriter w(out);
        w.Difference(c.d, c.k);
        // The bytes are in `out` as soon as the bits are written; no closing call is needed.
        EXPECT_EQ(out, c.bytes) << c.d << " order " << c.k;
    }
    // Every size of difference comes back, one after the other in one stream.
    const std::vector<int64_t> values = {0, 1, -1, 7, -8, 1000, -65536, int64_t(1) << 40, -(int64_t(1) << 45), 3};
    for (int k : {0, 2, 3}) {
        std::vector<uint8_t> out;
        BitWriter w(out);
        for (int64_t v : values) w.Difference(v, k);
        // The raw bits start wherever the last difference ended, which need not be a byte
        // boundary.
        w.Bits(0xC0080200u, 32);
        BitReader r(out);
        for (int64_t v : values) {
            int64_t got = 0;
            ASSERT_TRUE(r.Difference(k, got));
            EXPECT_EQ(got, v) << "order " << k;
        }
        uint64_t packed = 0;
        ASSERT_TRUE(r.Bits(32, packed));
        EXPECT_EQ(packed, 0xC0080200u);
        size_t bytes = 0;
        // Besides checking the padding, `EndByte` reports how many bytes were used, so a caller
        // can find what comes after the bit stream.
        EXPECT_TRUE(r.EndByte(bytes));
        EXPECT_EQ(bytes, out.size());
    }
}

TEST(PoseBits, RefusesEndlessZerosTruncationAndPaddingThatIsNotZero) {
    int64_t d = 0;
    const std::vector<uint8_t> zeros(16, 0x00);
    std::vector<uint8_t> endless = {0x01};  // non-zero, positive, then zeros for ever
    endless.insert(endless.end(), zeros.begin(), zeros.end());
    BitReader a(endless);
    // No 64-bit value needs this many leading zeros, so the reader must give up rather than count
    // on or shift too far.
    EXPECT_FALSE(a.Difference(0, d));
    const std::vector<uint8_t> cut = {0x0D};  // "1 0 1" for 1, then a difference cut short: "1 0 0 0 0"
    BitReader b(cut);
    ASSERT_TRUE(b.Difference(0, d));
    EXPECT_EQ(d, 1);
    EXPECT_FALSE(b.Difference(2, d));  // "1 0 0 0 0": its zeros run past the byte
    const std::vector<uint8_t> padded = {0x85};  // 1, then padding with a bit set
    BitReader c(padded);
    ASSERT_TRUE(c.Difference(0, d));
    size_t bytes = 0;
    // The set bit lies past the only value, in the rest of its byte. Refusing it means stray bits
    // can't pass unnoticed.
    EXPECT_FALSE(c.EndByte(bytes));
}
