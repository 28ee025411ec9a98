// In-process pieces of the services: encodings, tokens, the secret file, rate limits and options.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "ServerProcess.h"
#include "StorageFixture.h"
#include "net/relay-protocol/Crypto.h"
#include "services/LobbyJson.h"
#include "services/LobbyService.h"
#include "services/MemoryStorage.h"
#include "services/RateLimiter.h"
#include "services/ServerOptions.h"
#include "services/SigningSecret.h"
#include "services/TokenSigner.h"

using namespace services;

// Exercises the services' building blocks inside the test process, using temporary folders,
// in-memory storage and, for the name search, Redis as well. Times are passed in as plain numbers
// or come from a fixed clock, so expiry and refill are checked to the exact unit without sleeping.
// The signing-secret test is one sequence in which later steps rewrite the file that earlier ones
// left, so its order matters. The lobby tests create rooms through LobbyService and compare its
// answers with a plain scan or a table of verdicts, while the JSON test compares two writers on
// one record.
TEST(Base64Url, RoundTripsAndRejectsWhatItNeverProduces) {
    // Lengths 1, 2 and 3 cover every remainder of the 3-byte groups. The last string needs its
    // explicit length, because it starts with a zero byte that would otherwise end it.
    for (const std::string& s : std::vector<std::string>{"", "f", "fo", "foo", "foob", std::string("\0\xff\x10", 3)})
        EXPECT_EQ(crypto::Base64UrlDecode(crypto::Base64UrlEncode(s)), s);
    // In order: an impossible length, padding in the middle, the standard alphabet, correct
    // padding, and spare bits that are not zero. "Zh" would decode to "f" just as "Zg" does, so
    // accepting it would give one value two spellings.
    for (const char* bad : {"a", "ab=c", "a+b/", "Zm9vYg==", "Zh"})
        EXPECT_FALSE(crypto::Base64UrlDecode(bad)) << bad;
}

TEST(TokenSigner, TokensExpireAndAnyChangeBreaksTheSignature) {
    TokenSigner signer(crypto::RandomBytes(32));
    const std::string id = TokenSigner::NewPlayerId();
    const std::string token = signer.IssueToken(id, 1000, 60);
    ASSERT_TRUE(signer.VerifyToken(token, 1059));
    EXPECT_EQ(signer.VerifyToken(token, 1059)->playerId, id);
    EXPECT_FALSE(signer.VerifyToken(token, 1060)) << "valid until, not including, the expiry second";
    // Each position is changed in turn, and swapping to 'b' where the character is already 'a'
    // ensures that the token really differs. The time is 1000, well before expiry, so a refusal
    // cannot come from age.
    for (size_t i = 0; i < token.size(); ++i) {
        std::string changed = token;
        changed[i] = changed[i] == 'a' ? 'b' : 'a';
        EXPECT_FALSE(signer.VerifyToken(changed, 1000)) << "changed at " << i;
    }
    // Credentials and tokens come from the same signer, so each must be refused where the other is
    // expected, or one could stand in for the other.
    EXPECT_FALSE(signer.VerifyToken(signer.Credential(id), 1000));
    EXPECT_FALSE(signer.VerifyCredential(token));
    EXPECT_EQ(signer.VerifyCredential(signer.Credential(id)), id);
}

TEST(SigningSecret, IsMadeOwnerOnlyKeptAcrossStartsAndADamagedFileIsAnError) {
    // The nested folder does not exist yet, so LoadOrCreate has to make the folder as well as the
    // file.
    std::string dir = servicestest::TempDir("secret") + "/nested";
    std::string made;
    auto first = SigningSecret::LoadOrCreate(dir, &made);
    ASSERT_TRUE(first.ok()) << first.error;
    EXPECT_EQ(made, "") << "a folder made now is owner-only from the start: nothing to warn about";
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/signing-secret").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // Only the group and other bits are tested here; the owner's bits may be anything.
    EXPECT_EQ(st.st_mode & 077, 0u);

    ::chmod((dir + "/signing-secret").c_str(), 0644);
    std::string warning;
    // Loading a file that others can read still succeeds with the same secret, but it reports a
    // warning and puts the mode back to 0600.
    auto again = SigningSecret::LoadOrCreate(dir, &warning);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), first.value());
    EXPECT_FALSE(warning.empty());
    ::stat((dir + "/signing-secret").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The same secret written by hand in the forms base64 takes: padded, standard alphabet, without a newline.
    const std::string url = crypto::Base64UrlEncode(first.value());
    std::string standard = url;
    // The two alphabets differ in just two characters, so this mapping turns the URL form into the
    // standard one.
    for (char& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;
    for (const std::string& text : {url + "=\n", standard + "=", url + "\r\n"}) {
        // The stream is a temporary, destroyed at the end of this statement, so the text is
        // flushed and closed before LoadOrCreate reads it.
        std::ofstream(dir + "/signing-secret", std::ios::trunc) << text;
        auto read = SigningSecret::LoadOrCreate(dir, nullptr);
        ASSERT_TRUE(read.ok()) << text << ": " << read.error;
        EXPECT_EQ(read.value(), first.value()) << text;
    }

    struct Case {
        const char* text;
        const char* says;
    };
    // An empty file gets its own message, while a lone newline counts as damaged content. In each
    // case the load must fail rather than replace the file with a new secret.
    for (const Case& c : {Case{"short", "damaged"}, Case{"", "is empty"}, Case{"\n", "damaged"}}) {
        std::ofstream(dir + "/signing-secret", std::ios::trunc) << c.text;
        auto refused = SigningSecret::LoadOrCreate(dir, nullptr);
        ASSERT_FALSE(refused.ok()) << c.text;
        EXPECT_NE(refused.error.find(c.says), std::string::npos) << refused.error;
        // "File exists" is the system's text for a failed exclusive create; showing it would hide
        // the real cause, which is the content of the file.
        EXPECT_EQ(refused.error.find("File exists"), std::string::npos) << refused.error;
    }

    // A folder someone made open to others is tightened; a temporary file left by a killed start changes nothing.
    std::string open = servicestest::TempDir("secret-open");
    ::chmod(open.c_str(), 0755);
    std::ofstream(open + "/signing-secret.tmp-1-0badf00d") << "half";
    // The string still holds the message from the earlier load, which would otherwise blur the
    // check for "folder" below.
    warning.clear();
    auto tightened = SigningSecret::LoadOrCreate(open, &warning);
    ASSERT_TRUE(tightened.ok()) << tightened.error;
    EXPECT_NE(warning.find("folder"), std::string::npos) << warning;
    ASSERT_EQ(::stat(open.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::filesystem::remove_all(std::filesystem::path(dir).parent_path());
}

TEST(RateLimiter, SpendsTheBurstThenRefillsPerKey) {
    MemoryStorage storage;
    // A burst of 3 refilled at 2 tokens a second: after three takes at 0, 400 ms earns 0.8 of a
    // token and is refused, and 500 ms earns exactly 1. The refused call at 400 must not throw
    // away what was already earned.
    RateLimiter limiter(storage, "test", 3, 2);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.Allow("a", 0));
    EXPECT_FALSE(limiter.Allow("a", 0));
    EXPECT_TRUE(limiter.Allow("b", 0));
    EXPECT_FALSE(limiter.Allow("a", 400));
    EXPECT_TRUE(limiter.Allow("a", 500));
    EXPECT_FALSE(limiter.Allow("a", 500));
    // A burst and rate of zero turn the limit off instead of refusing everything, so a thousand
    // calls at the same instant pass.
    RateLimiter off(storage, "off", 0, 0);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(off.Allow("a", 0));
}

TEST(ServerOptions, ReadsEveryFormAndRefusesBadValuesClearly) {
    // Covers a value as the next argument and after '=', an IPv6 host whose brackets are dropped,
    // and fractional seconds: 2.5 becomes 2500 ms.
    auto o = ServerOptions::Parse({"--http", "0.0.0.0:8000", "--relay=[::1]:9000", "--lobby-hide-after", "2.5",
                                   "--relay-public", "rl.example:9100"});
    ASSERT_TRUE(o.ok()) << o.error;
    EXPECT_EQ(o.value().httpHost, "0.0.0.0");
    EXPECT_EQ(o.value().httpPort, 8000);
    EXPECT_EQ(o.value().relayServer.host, "::1");
    EXPECT_EQ(o.value().lobby.hideAfterMs, 2500);
    EXPECT_EQ(o.value().relay.publicHost, "rl.example");
    EXPECT_EQ(o.value().relay.publicPort, 9100);
    auto defaults = ServerOptions::Parse({});
    ASSERT_TRUE(defaults.ok());
    EXPECT_EQ(defaults.value().httpHost, "127.0.0.1");
    EXPECT_EQ(defaults.value().httpPort, 7350);
    EXPECT_EQ(defaults.value().relay.publicPort, 7351);

    // Each entry starts with the option its error must name. In the pair of lobby times both
    // values are valid alone, and only their order is wrong: deletion at 10 would come before
    // hiding at 60.
    const std::vector<std::vector<std::string>> bad = {
        {"--http", "7350"}, {"--http", "h:99999"}, {"--lobby-hide-after", "-1"}, {"--cert", "c.pem"},
        {"--max-body", "12.5"}, {"--log-level", "loud"}, {"--token-ttl"}, {"--whatever", "1"},
        {"--lobby-hide-after", "60", "--lobby-delete-after", "10"}, {"--storage", "mysql://db:3306"},
        {"--storage", "redis://:hunter2@db:6379"}};
    for (const auto& args : bad) {
        auto r = ServerOptions::Parse(args);
        EXPECT_FALSE(r.ok()) << args[0];
        if (!r.ok()) {
            // With no '=' in the argument, find gives npos and substr keeps the whole name.
            EXPECT_NE(r.error.find(args[0].substr(0, args[0].find('='))), std::string::npos);
            EXPECT_EQ(r.error.find("hunter2"), std::string::npos) << "a password is never repeated back";
        }
    }
}

// The name index (texts of one, two and more bytes) must give exactly what a plain scan gives, in order, across pages
// and after deletions; so must pages cut short by a small scan budget.
class LobbyQuery : public servicestest::StorageTest {};

TEST_P(LobbyQuery, NameSearchMatchesAPlainScanAcrossPagesAndDeletions) {
    services::Storage& storage = store();
    // All 300 rooms belong to host "p", so the limit per host is raised out of the way. The fixed
    // clock keeps rooms from ageing out of the results during the test.
    services::LobbyService lobby(storage, {.maxRoomsPerHost = 1 << 30}, [] { return int64_t{1}; });
    // Works on the same storage, but each query may examine only a small number of rooms, so pages
    // can end before they are full.
    services::LobbyService budgeted(storage, {.maxRoomsPerHost = 1 << 30, .scanBudget = 40}, [] { return int64_t{1}; });
    const char* words[] = {"Sala", "Grau", "sala do Zé", "RUA", "ab", "Pista 12", "Moto", "Açaí"};
    std::vector<std::string> ids;
    for (int i = 0; i < 300; ++i) {
        services::CreateLobbyRequest r;
        // The suffix is an invisible character of three bytes in UTF-8, which lets needles end in
        // or consist of multi-byte text.
        r.name = std::string(words[i % 8]) + " " + std::to_string(i) + "\u200B";
        // The cycles of 8 words, 5 sizes and 11 for privacy share no factor, so the properties mix
        // across the rooms.
        r.maxPlayers = 1 + i % 5;
        r.isPrivate = i % 11 == 0;
        auto l = lobby.Create("p", r);
        ASSERT_TRUE(l.ok());
        ids.push_back(l.value().id);
    }
    // Removes 43 rooms, 0 to 294 in steps of 7, leaving 257 and gaps that the name index must
    // follow.
    for (int i = 0; i < 300; i += 7) ASSERT_TRUE(lobby.Delete("p", ids[i]).ok());

    for (std::string needle : {"sala", "SALA 1", "a 1", "\u200B", "7\u200B", "zé", "açaí 2", "ab", "x", "1", "zq", "nada aqui"}) {
        SCOPED_TRACE(needle);
        std::vector<std::string> expected;
        // The reference answer reads every stored room, newest first, and passes no hints, so the
        // name index has no part in it.
        storage.ScanLobbies(0, false, [](const services::LobbySummary&) { return true; },
                            [&](const services::LobbyRecord& l) {
                                // Mirrors by hand what the query should apply: private rooms are
                                // left out, and both the name and the size filter must hold.
                                if (!l.isPrivate && l.nameFolded.find(services::LobbyService::Fold(needle)) != std::string::npos &&
                                    l.maxPlayers > 1)
                                    expected.push_back(l.id);
                                return true;
                            });
        services::QueryRequest q;
        q.count = 7;
        services::QueryFilter name;
        name.field = services::QueryField::Name;
        name.op = services::QueryOp::Contains;
        name.text = needle;
        // The filter is built directly here, so the test has to supply the folded text itself;
        // case-insensitive matching depends on it.
        name.folded = services::LobbyService::Fold(needle);
        services::QueryFilter slots;
        slots.field = services::QueryField::MaxPlayers;
        slots.op = services::QueryOp::Gt;
        slots.number = 1;
        q.filters = {name, slots};
        for (services::LobbyService* service : {&lobby, &budgeted}) {
            std::vector<std::string> got;
            // The request is shared by both services, so a token left from the first walk must not
            // start the second.
            q.continuationToken.clear();
            // At 7 a page, 257 rooms need 37 full pages; the cap only stops a token that never
            // becomes empty from hanging the test.
            for (int page = 0; page < 100; ++page) {
                auto p = service->Query("p", q);
                ASSERT_TRUE(p.ok());
                for (const auto& l : p.value().results) got.push_back(l.id);
                // Only an empty token ends the walk. A page with few or no results may just mean
                // that the scan budget ran out.
                if (p.value().continuationToken.empty()) break;
                q.continuationToken = p.value().continuationToken;
            }
            EXPECT_EQ(got, expected) << (service == &budgeted ? "budgeted" : "unbounded");
        }
    }
}

// Runs the suite once for each store, with StoreName giving the readable suffix to each run.
INSTANTIATE_TEST_SUITE_P(BothStores, LobbyQuery, testing::Values(servicestest::Store::Memory, servicestest::Store::Redis),
                         servicestest::StoreName);

// Room names, data keys and values are well-formed UTF-8 without control characters, or the room is refused.
TEST(LobbyText, OnlyWellFormedUtf8WithoutControlsIsAccepted) {
    struct Case { std::string text; bool ok; };
    const Case cases[] = {
        {"Sala do Zé", true},
        {"Pista \xF0\x9F\x8F\x8D", true},        // a four-byte character
        {"\xEF\xBF\xBD", true},                    // U+FFFD
        {"linha\nnova", false},
        {"apagar\x7F", false},
        {"\xC0\x8A", false},                        // an overlong line feed
        {"\xE0\x80\xAF", false},                   // an overlong slash
        {"\xED\xA0\x80", false},                   // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", false},              // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", false},         // no five-byte forms
        {"corte \xC3", false},                       // cut inside a character
        {"\xC3\x28", false},                        // a lead byte without its continuation
    };
    MemoryStorage storage;
    // The raised limit leaves the text as the only reason for a room to be refused.
    LobbyService lobby(storage, {.maxRoomsPerHost = 1 << 30}, [] { return int64_t{1}; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CreateLobbyRequest named;
        named.name = c.text;
        named.maxPlayers = 2;
        EXPECT_EQ(lobby.Create("p", named).ok(), c.ok);
        CreateLobbyRequest withData;
        // The name is valid here, so the verdict depends on the data value alone.
        withData.name = "Sala";
        withData.maxPlayers = 2;
        withData.data["VERSION"].value = c.text;
        EXPECT_EQ(lobby.Create("p", withData).ok(), c.ok);
    }
}

TEST(LobbyJson, TheDirectWriterMatchesTheJsonLibrary) {
    services::LobbyRecord l;
    l.id = "abc";
    l.code = "XYZ234";
    // Quotes, a backslash, a tab, an accented letter and a zero-width character exercise the
    // escaping, as does the line feed in START_KEY.
    l.name = "Sala \"do\" \\ Zé\u200B\t";
    l.hostId = "h";
    l.maxPlayers = 5;
    l.players = {{"h", 1}, {"p", 2}};
    l.data["START_KEY"] = {true, "JOIN\n"};
    l.data["VERSION"] = {false, "1.2"};
    l.createdMs = 123;
    l.updatedMs = 456;
    // START_KEY is marked member-only and VERSION is not, so the views for members and for others
    // are both compared.
    for (bool member : {false, true}) {
        std::string direct;
        services::AppendLobbyJson(direct, l, member);
        // Compares text, not parsed values, so key order, spacing and escapes must match the
        // library's output byte for byte.
        EXPECT_EQ(direct, services::LobbyJson(l, member).dump()) << member;
    }
}
