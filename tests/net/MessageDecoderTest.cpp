/*
 * Feeds hand-built wire messages to MessageDecoder and checks the error code and the decoded
 * fields, with no network running. A small in-memory lookup supplies the object schemas, and the
 * sender's id decides what a client may do to those objects. The request, variable and hello
 * checks use a helper that builds a fresh lookup for each call, while the spawn and delta pose
 * tests call the decoder directly because they change the schemas first. Spawn messages go through
 * two stages: decoded without any schema, then compared with one.
 */
#include <gtest/gtest.h>

#include <map>

#include "engine/net/MessageDecoder.h"
#include "engine/net/PoseBits.h"
#include "engine/net/ValueShapes.h"
#include "engine/net/WireWriter.h"
#include "tests/support/WireMessage.h"

using namespace engine;

namespace {

constexpr uint32_t kSpawnPlayer = 3411413528u;

// One vehicle-like object: id 7 owned by client 2, two components, four variables.
struct Objects : SchemaLookup {
    std::map<uint64_t, ObjectSchema> map;
    Objects() {
        ObjectSchema s;
        s.owner = 2;
        // Slots are numbered across the whole object: component 0 has 0 and 1, component 1 has 2
        // and 3. These shapes read the changes in a Variables message, where the float travels as
        // a difference.
        s.slots = {&ValueShapes::Bool, &ValueShapes::FloatChange, &ValueShapes::Text<32>, &ValueShapes::RagdollValues};
        // These read the full values of a spawn state, in slot order. The float is whole here
        // because a new copy has no earlier value to add a difference to.
        s.values = {&ValueShapes::Bool, &ValueShapes::Float, &ValueShapes::Text<32>, &ValueShapes::RagdollValues};
        ComponentSchema c0;
        c0.slotCount = 2;
        // Each entry gives the request id, whether the sender must own the object, and the
        // argument shapes in order.
        c0.requests.push_back({kSpawnPlayer, true, {&ValueShapes::UInt64, &ValueShapes::Int32, &ValueShapes::Int32}});
        c0.requests.push_back({99, false, {}});
        ComponentSchema c1;
        c1.slotCount = 2;
        c1.animatorParams = {Protocol::ParamFloat, Protocol::ParamBool};
        c1.animatorOwnerWrites = true;
        s.components = {c0, c1};
        s.hasPose = true;
        map[7] = s;
    }
    // The pointer leads into the map, so it holds only while the entry stays there; an unknown id
    // gives null.
    const ObjectSchema* FindObject(uint64_t id) const override {
        auto it = map.find(id);
        return it == map.end() ? nullptr : &it->second;
    }
    std::map<uint64_t, int> gone;  // despawned objects and their per-tick value counts
    // -1 means the object was never known here, which differs from 0, an object that left and had
    // no per-tick values.
    int GoneTickValues(uint64_t id) const override {
        auto it = gone.find(id);
        return it == gone.end() ? -1 : it->second;
    }
};

using Msg = support::WireMessage;

// The arguments go in as a length-prefixed blob, so a test can make them wrong while the message
// around them stays well formed.
std::vector<uint8_t> SpawnRequest(uint64_t object, uint64_t component, uint32_t id, std::vector<uint8_t> args) {
    return Msg(MessageKind::Request).v(object).v(component).u32(id).blob(args).bytes();
}

// Decodes as the host would on hearing from this client: the false in the context marks the sender
// as not the host. The message is copied out even on failure, and whatever it points to still
// belongs to the caller's bytes.
DecodeError FromClient(const std::vector<uint8_t>& bytes, uint64_t sender, DecodedMessage* out = nullptr) {
    Objects objects;
    DecodedMessage m;
    const DecodeError e = MessageDecoder::Decode(bytes, objects, {false, sender}, m);
    if (out) *out = m;
    return e;
}

}  // namespace

TEST(MessageDecoder, AcceptsWellFormedClientMessages) {
    DecodedMessage m;
    // Signed arguments are zigzag coded, so 0x05, 0x04, 0x01 read as 5, 2 and -1. The byte vector
    // is a temporary that is gone after this statement, so only the payload's size is checked
    // below, not its contents.
    ASSERT_EQ(FromClient(SpawnRequest(7, 0, kSpawnPlayer, {0x05, 0x04, 0x01}), 2, &m), DecodeError::None);
    EXPECT_EQ(m.requestId, kSpawnPlayer);
    EXPECT_EQ(m.payload.size(), 3u);

    // Two changes: slot 1 (float) then slot 3 (ragdoll, active) as gaps 1 and 1.
    auto vars = Msg(MessageKind::Variables).v(1).v(7).v(4).v(1).s(-300).v(1).u8(1).f(1).f(2).f(3).bytes();
    // The header 4 is the change count 2 shifted left by one; an even header means a list with
    // gaps. A gap counts the slots passed over, so the first lands on slot 1 and the second skips
    // slot 2 to reach 3.
    ASSERT_EQ(FromClient(vars, 2, &m), DecodeError::None);
    ASSERT_EQ(m.changes.size(), 2u);
    EXPECT_EQ(m.changes[0].slot, 1u);
    EXPECT_EQ(m.changes[1].slot, 3u);
    // One byte for the active flag and three floats of four bytes each.
    EXPECT_EQ(m.changes[1].value.size(), 13u);

    auto hello = Msg(MessageKind::ConnectRequest).v(Protocol::Version).str("1.2.3").str("player-abc").bytes();
    ASSERT_EQ(FromClient(hello, 0, &m), DecodeError::None);
    EXPECT_EQ(m.gameVersion, "1.2.3");
    EXPECT_EQ(m.playerId, "player-abc");
}

TEST(MessageDecoder, RefusesMalformedOrForbiddenClientMessages) {
    struct Case { const char* what; std::vector<uint8_t> bytes; uint64_t sender; DecodeError expected; };
    const std::vector<uint8_t> good = SpawnRequest(7, 0, kSpawnPlayer, {0x05, 0x04, 0x01});
    // The blob still claims three argument bytes but only two follow. The "argument missing" case
    // differs: its length is honest, and the shapes are what run out of bytes.
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    // Just one byte over the limit, so the case also pins the limit itself.
    std::vector<uint8_t> huge(Protocol::MaxMessageBytes + 1, 0x06);
    // In the Variables cases an odd header is a bit mask of slots: (0b101 << 1) | 1 is 11 and
    // names slots 0 and 2, whose values follow with no gaps between them. An even one is a count,
    // so 18 claims nine changes on an object with four slots. In the int32 case the five varint
    // bytes make 2^33, which zigzag turns into 2^32. The unknown request case uses an id that
    // component 0 does have, which shows that ids are looked up per component.
    const Case cases[] = {
        {"empty", {}, 2, DecodeError::Empty},
        {"oversized", huge, 2, DecodeError::Oversized},
        {"unknown kind", {0xEE, 1, 2}, 2, DecodeError::UnknownKind},
        {"host-only kind from a client", Msg(MessageKind::Spawn).v(1).bytes(), 2, DecodeError::UnknownKind},
        {"truncated request", truncated, 2, DecodeError::Truncated},
        {"trailing byte", trailing, 2, DecodeError::TrailingBytes},
        {"request from non-owner", good, 3, DecodeError::NotOwner},
        {"request not requiring ownership", SpawnRequest(7, 0, 99, {}), 3, DecodeError::None},
        {"unknown object", SpawnRequest(8, 0, kSpawnPlayer, {5, 4, 1}), 2, DecodeError::UnknownObject},
        {"unknown component", SpawnRequest(7, 5, kSpawnPlayer, {5, 4, 1}), 2, DecodeError::UnknownComponent},
        {"unknown request id", SpawnRequest(7, 1, kSpawnPlayer, {5, 4, 1}), 2, DecodeError::UnknownRequest},
        {"argument out of int32 range", SpawnRequest(7, 0, kSpawnPlayer, {5, 0x80, 0x80, 0x80, 0x80, 0x20, 1}), 2,
         DecodeError::BadValue},
        {"argument missing", SpawnRequest(7, 0, kSpawnPlayer, {5, 4}), 2, DecodeError::Truncated},
        {"argument extra", SpawnRequest(7, 0, kSpawnPlayer, {5, 4, 1, 1}), 2, DecodeError::TrailingBytes},
        {"payload length past end", Msg(MessageKind::Request).v(7).v(0).u32(kSpawnPlayer).v(1000).u8(5).bytes(), 2,
         DecodeError::Truncated},
        {"write by non-owner", Msg(MessageKind::Variables).v(1).v(7).v(2).v(0).u8(1).bytes(), 3, DecodeError::NotOwner},
        {"variable index past end", Msg(MessageKind::Variables).v(1).v(7).v(2).v(4).u8(1).bytes(), 2,
         DecodeError::UnknownVariable},
        {"gap running past end", Msg(MessageKind::Variables).v(1).v(7).v(4).v(3).u8(0).v(0).u8(0).bytes(), 2,
         DecodeError::UnknownVariable},
        {"more changes than variables", Msg(MessageKind::Variables).v(1).v(7).v(18).bytes(), 2, DecodeError::UnknownVariable},
        {"bool not 0 or 1", Msg(MessageKind::Variables).v(1).v(7).v(2).v(0).u8(2).bytes(), 2, DecodeError::BadValue},
        {"text too long", Msg(MessageKind::Variables).v(1).v(7).v(2).v(2).str(std::string(30, 'a')).bytes(), 2,
         DecodeError::BadValue},
        {"text not utf-8", Msg(MessageKind::Variables).v(1).v(7).v(2).v(2).v(1).u8(0xFF).bytes(), 2, DecodeError::BadValue},
        {"mask of slot 0 and 2", Msg(MessageKind::Variables).v(1).v(7).v((0b101 << 1) | 1).u8(1).str("Li").bytes(), 2,
         DecodeError::None},
        {"mask naming a slot past the end", Msg(MessageKind::Variables).v(1).v(7).v((0b10000 << 1) | 1).u8(1).bytes(), 2,
         DecodeError::UnknownVariable},
        {"empty mask", Msg(MessageKind::Variables).v(1).v(7).v(1).bytes(), 2, DecodeError::UnknownVariable},
        {"object count lies", Msg(MessageKind::Variables).v(1000000).bytes(), 2, DecodeError::Truncated},
        // Poses: id, bases, fields (1 time, 2 whole rotation, 4.. coordinates, 256.. per-tick values), then the fields.
        {"pose of someone else's object", Msg(MessageKind::Poses).v(5).v(2).v(7).u8(0).v(3).v(1).u32(0).bytes(), 3,
         DecodeError::NotOwner},
        {"pose beyond range", Msg(MessageKind::Poses).v(5).v(2).v(7).u8(0).v(7).v(1).s(int64_t(1) << 40).u32(0).bytes(), 2,
         DecodeError::BadValue},
        {"pose delta base in the future", Msg(MessageKind::Poses).v(5).v(2).v(7).u8(9).v(0).bytes(), 2, DecodeError::BadValue},
        {"absolute pose without its time", Msg(MessageKind::Poses).v(5).v(2).v(7).u8(0).v(2).u32(0).bytes(), 2,
         DecodeError::BadValue},
        {"pose with a per-tick value the object lacks", Msg(MessageKind::Poses).v(5).v(2).v(7).u8(0).v(3 | 256).v(1).u32(0).s(4).bytes(),
         2, DecodeError::UnknownVariable},
        {"pose of an unknown object is skipped", Msg(MessageKind::Poses).v(5).v(2).v(70).u8(0).v(3 | 4).v(1).s(1).u32(0).bytes(),
         9, DecodeError::None},
        {"animator NaN", Msg(MessageKind::Animator).v(7).v(1).v(1).v(0).f(std::numeric_limits<float>::quiet_NaN()).bytes(), 2,
         DecodeError::BadValue},
        {"animator on a component without one", Msg(MessageKind::Animator).v(7).v(0).v(1).v(0).f(1).bytes(), 2,
         DecodeError::UnknownComponent},
        {"hello with overlong version", Msg(MessageKind::ConnectRequest).v(Protocol::Version).str(std::string(65, '1')).str("p").bytes(),
         0, DecodeError::BadValue},
    };
    for (const Case& c : cases) EXPECT_EQ(FromClient(c.bytes, c.sender), c.expected) << c.what;
}

TEST(MessageDecoder, HelloOfAnotherProtocolVersionIsReadOnlyAsFarAsTheVersion) {
    DecodedMessage m;
    // The two 0xFF bytes could not be read as the texts that normally follow, so a result of None
    // proves that reading stops once the version differs.
    auto hello = Msg(MessageKind::ConnectRequest).v(Protocol::Version + 1).u8(0xFF).u8(0xFF).bytes();
    ASSERT_EQ(FromClient(hello, 0, &m), DecodeError::None);
    EXPECT_EQ(m.protocolVersion, Protocol::Version + 1);
}

TEST(MessageDecoder, SpawnStateIsCheckedAgainstTheObjectMadeFromTheTemplate) {
    Objects objects;
    ObjectSchema& schema = objects.map[7];
    schema.layoutHash = 0xABCD;
    auto spawn = [](std::vector<std::vector<uint8_t>> states) {
        Msg m(MessageKind::Spawn);
        // The second u32 is the layout hash, which has to equal the schema's for the state check
        // to pass.
        m.v(40).u32(1234).u32(0xABCD).v(2).u8(Protocol::SpawnPlayerObject);
        for (int i = 0; i < 7; ++i) m.f(i == 6 ? 1.0f : 0.0f);
        m.v(states.size());
        for (auto& s : states) m.blob(s);
        return m.bytes();
    };
    // One blob per component, holding full values in slot order: a bool and a float, then a text
    // and an inactive ragdoll, which is a single zero byte.
    WireWriter c0, c1;
    c0.PutBool(true);
    c0.PutFloat(1);
    c1.PutString("Ana");
    c1.PutU8(0);
    DecodedMessage m;
    Objects none;
    // With the lookup empty, a decode that succeeds cannot have leaned on a schema; comparing with
    // one is left to CheckSpawnState.
    none.map.clear();
    // The decoded message points into its bytes, so each is kept while it is checked.
    const auto good = spawn({c0.bytes(), c1.bytes()});
    ASSERT_EQ(MessageDecoder::Decode(good, none, {true, 0}, m), DecodeError::None);
    EXPECT_EQ(MessageDecoder::CheckSpawnState(m, schema), DecodeError::None);
    const auto missing = spawn({c0.bytes()});
    ASSERT_EQ(MessageDecoder::Decode(missing, none, {true, 0}, m), DecodeError::None);
    EXPECT_EQ(MessageDecoder::CheckSpawnState(m, schema), DecodeError::UnknownComponent);
    // The blob count is right but each is read with the other's shapes: the text's length byte 3
    // is no valid bool. Any error will do, so the test does not fix which one comes back.
    const auto swapped = spawn({c1.bytes(), c0.bytes()});
    ASSERT_EQ(MessageDecoder::Decode(swapped, none, {true, 0}, m), DecodeError::None);
    EXPECT_NE(MessageDecoder::CheckSpawnState(m, schema), DecodeError::None);
    schema.layoutHash = 0xABCE;  // built from other code: same shapes, other names
    ASSERT_EQ(MessageDecoder::Decode(good, none, {true, 0}, m), DecodeError::None);
    EXPECT_EQ(MessageDecoder::CheckSpawnState(m, schema), DecodeError::UnknownComponent);
}

// A delta pose entry's bits: its time, position and rotation-field differences, then one per per-tick value.
std::vector<uint8_t> DeltaBits(int64_t stamp, std::vector<int64_t> position, std::vector<int64_t> rotation, std::vector<int64_t> values) {
    std::vector<uint8_t> out;
    BitWriter b(out);
    b.Difference(stamp, Protocol::PoseStampCode);
    for (int64_t d : position) b.Difference(d, Protocol::PosePositionCode);
    // This bit sits between position and rotation; when it is zero, the rotation follows as three
    // field differences.
    b.Bit(false);
    for (int64_t d : rotation) b.Difference(d, Protocol::PoseRotationCode);
    for (int64_t d : values) b.Difference(d, Protocol::PoseValueCode);
    return out;
}

TEST(MessageDecoder, DeltaPosesAreBitCodedAndPosesOfObjectsThatLeftAreReadPast) {
    Objects objects;
    objects.map[7].tickValues = 2;
    // Object 9 is known only by its count of 2, which is just enough to find where its entry ends.
    objects.gone[9] = 2;
    const auto bits = DeltaBits(-1, {4, 0, -300}, {1, 0, 0}, {3, 0});
    auto poses = [&](std::vector<uint64_t> ids) {
        Msg m(MessageKind::Poses);
        m.v(20).v(ids.size() << 1);
        // The bits go in without a length, so a reader must know the object's per-tick value count
        // to find the next entry. The byte 3 | 1 << 4 gives base1 as 3 in its low half, and its
        // high half is added to that for base2, 4.
        for (uint64_t id : ids) m.v(id).u8(3 | 1 << 4).raw(bits);
        return m.bytes();
    };
    DecodedMessage m;
    const auto one = poses({7});
    ASSERT_EQ(MessageDecoder::Decode(one, objects, {false, 2}, m), DecodeError::None);
    ASSERT_EQ(m.poses.size(), 1u);
    const PoseEntry& e = m.poses[0];
    EXPECT_EQ(e.base1, 3u);
    EXPECT_EQ(e.base2, 4u);
    EXPECT_EQ(e.stamp, -1);
    EXPECT_EQ(e.fields, Protocol::PoseStamp);
    EXPECT_EQ(std::vector<int64_t>(e.position, e.position + 3), (std::vector<int64_t>{4, 0, -300}));
    EXPECT_EQ(std::vector<int64_t>(e.rotationFields, e.rotationFields + 3), (std::vector<int64_t>{1, 0, 0}));
    EXPECT_EQ(e.values, (std::vector<int64_t>{3, 0}));

    // An object that has just left: its entry is read past, the next one is kept.
    const auto afterGone = poses({9, 7});
    ASSERT_EQ(MessageDecoder::Decode(afterGone, objects, {false, 2}, m), DecodeError::None);
    EXPECT_EQ(m.poses.size(), 1u);
    EXPECT_EQ(m.skippedPoses, 1u);
    EXPECT_FALSE(m.posesUnreadable);
    // One this side never had: nothing after it can be read, and none of the message's poses is used.
    const auto afterUnknown = poses({7, 70, 7});
    // Even the first entry for object 7, which was readable, is dropped. The decode still returns
    // None, so callers have to look at posesUnreadable as well as the error.
    ASSERT_EQ(MessageDecoder::Decode(afterUnknown, objects, {false, 2}, m), DecodeError::None);
    EXPECT_TRUE(m.poses.empty());
    EXPECT_TRUE(m.posesUnreadable);
    EXPECT_EQ(m.highestSkippedId, 70u);

    // Bits that do not fit the object: cut inside a value, a value too many, padding that is not zero. (Zero padding
    // reads as differences of 0, so a value too few within the last byte cannot be told apart.)
    struct Case {
        const char* what;
        std::vector<uint8_t> bits;
    };
    std::vector<uint8_t> dirty = DeltaBits(0, {4, 0, -300}, {1, 0, 0}, {3, 0});  // 38 bits: two of padding
    // Bits fill each byte from the lowest up: 38 bits leave the top two of the fifth byte as
    // padding, and 0x80 sets the last of them.
    dirty.back() |= 0x80;
    // The extra values are fives because extra zeros could pass for padding. The object takes two
    // values, so eight of the ten are left over.
    const Case bad[] = {
        {"cut inside a value", std::vector<uint8_t>(bits.begin(), bits.end() - 1)},
        {"a value too many", DeltaBits(0, {0, 0, 0}, {0, 0, 0}, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5})},
        {"padding not zero", dirty},
    };
    for (const Case& c : bad) {
        const auto msg = Msg(MessageKind::Poses).v(20).v(2).v(7).u8(3).raw(c.bits).bytes();
        EXPECT_NE(MessageDecoder::Decode(msg, objects, {false, 2}, m), DecodeError::None) << c.what;
    }
}
